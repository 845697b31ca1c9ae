/*
 * Gives the benchmarks temporary files, random images, set file text and a way to run a program as
 * a child process. TSetText gathers a whole set in memory and writes it in one go, to a path that
 * TBenchFolder::File has noted for removal. BatchArgs makes the argument list that TimeRuns hands
 * to RunQuiet once an iteration, so each measured time covers the start, the run and the wait for
 * the exit.
 */
#include "bench/BatchSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

TBenchFolder::TBenchFolder(const std::string& stem) {
    const char* tmp = std::getenv("TMPDIR");
    Dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-" + std::to_string(::getpid());
    ::mkdir(Dir.c_str(), 0700);
}

TBenchFolder::~TBenchFolder() {
    // rmdir removes only an empty folder, so the files go first; one created here without File()
    // would keep the folder in place.
    for (const std::string& f : Files)
        ::unlink(f.c_str());
    ::rmdir(Dir.c_str());
}

void RandomCells(TBinImg& img, int rows, int cols, std::mt19937_64& rng) {
    img = TBinImg{};
    for (int r = 1; r <= rows; ++r) {
        const uint64_t bits = rng();
        // Bit 0 of the draw is unused, and column 63 takes the last bit: a shift by 64 would be
        // undefined.
        for (int c = 1; c <= cols; ++c)
            img(r, c) = static_cast<uint8_t>(bits >> c & 1);
    }
}

uint32_t Cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<uint32_t>(CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string TBenchFolder::File(const std::string& name) {
    Files.push_back(Dir + "/" + name);
    return Files.back();
}

TSetText::TSetText(int count, int rows, int cols)
    : Rows(rows),
      Cols(cols),
      Text(std::to_string(count) + " " + std::to_string(rows) + " " + std::to_string(cols) +
           "\r\n") {}

void TSetText::Add(const TBinImg& img, const std::string& label) {
    Text += label + "\r\n";
    for (int r = 1; r <= Rows; ++r) {
        for (int c = 1; c <= Cols; ++c)
            Text += img(r, c) ? '1' : '0';
        Text += "\r\n";
    }
}

void TSetText::Write(const std::string& path) const {
    // The temporary stream is closed at the end of this statement, so the file can be opened by
    // another process on return. Binary mode leaves the CR LF as built.
    std::ofstream(path, std::ios::binary) << Text;
}

std::vector<std::string> BatchArgs(std::vector<std::string> args, const std::string& options) {
    args.insert(args.begin(), MORVEX_BATCH);
    // "--order 2" gives "--order", then "2", whose missing blank empties rest and ends the loop.
    // Two blanks in a row would give an empty argument.
    for (std::string rest = options; !rest.empty();) {
        const auto blank = rest.find(' ');
        args.push_back(rest.substr(0, blank));
        rest = blank == std::string::npos ? "" : rest.substr(blank + 1);
    }
    return args;
}

bool RunQuiet(const std::vector<std::string>& args) {
    // posix_spawnp takes pointers to non-const char, so argv points into this copy, which must
    // outlive the call.
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& a : words)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const bool ran = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

void TimeRuns(benchmark::State& state, const std::vector<std::string>& args) {
    std::string what = args.front() == MORVEX_BATCH ? "morvex-batch" : args.front();
    if (args.front() == MORVEX_BATCH && args.size() > 1)
        what += " " + args[1];
    what += " did not run";
    for (auto _ : state)
        if (!RunQuiet(args)) {
            // The library wants the loop left after SkipWithError, hence the break.
            state.SkipWithError(what.c_str());
            break;
        }
}
