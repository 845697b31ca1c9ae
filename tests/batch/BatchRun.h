#pragma once
// Runs the morvex-batch program the way a shell does, arguments as bytes, and gives back what
// it printed and how it ended.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

struct BatchRun {
    int exitCode = -1;     // -1 when the program did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    std::string out, err;  // standard output and standard error, byte for byte
};

// Runs program with args (program is also its argv[0]) as a shell would, standard input from
// /dev/null.
inline BatchRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
    TempDir scratch;
    const std::string outFile = scratch.File("out"), errFile = scratch.File("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    BatchRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    run.out = TempDir::Read(outFile);
    run.err = TempDir::Read(errFile);
    return run;
}

inline BatchRun RunBatch(const std::vector<std::string>& args) {
    return RunProgram(MORVEX_BATCH, args);
}

// Runs script with bash, which finds morvex-batch as "$B"; for what only a shell sets up
// (a size limit, a closed descriptor, a pipe).
inline BatchRun RunShell(const std::string& script) {
    return RunProgram("/bin/bash", {"-c", "B=" MORVEX_BATCH "; " + script});
}
