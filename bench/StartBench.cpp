// morvex-batch's start: whole program runs, each beside its reference in the same run.
//
// Help, classify of a tiny pair of sets and evaluate of a tiny set, beside a plain C++ program
// (bench_plainread) that reads the same files and prints a line: the sets are so small that
// the comparing takes no time, so what is left is starting, reading and ending, the cost a
// script pays for every call. Then export and import of a tiny set's pictures through
// morvex-batch, which starts morvex-batch-pictures in its own place, beside the picture
// program started directly: the difference is what that extra step costs.
//
// With MORVEX_BATCH_BEFORE naming another build of morvex-batch (an older one, say), each case
// is run with that program too, in the same run. Standard output goes to /dev/null; the figure
// to read is each case's ratio to its reference.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/morvex-bench-start-" +
           std::to_string(::getpid());
}

// Runs program with args; returns whether it ran and exited with status 0.
bool RunOnce(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const bool ran = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

// The files of every case, made once in a folder of their own: two labelled sets of 8 x 8
// cells at random (20 learning images, 10 test images) and the test set's pictures.
struct Files {
    std::string folder = TempFolder();
    std::string learn = folder + "/learn.img", test = folder + "/test.img";
    std::string pictures = folder + "/pictures", exported = folder + "/exported";

    Files() {
        std::filesystem::create_directories(folder);
        Write(learn, 20, 5);
        Write(test, 10, 6);
        if (!RunOnce(MORVEX_PICTURES, {"export", test, pictures}))
            std::abort();
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    static void Write(const std::string& file, int count, unsigned seed) {
        std::mt19937 rng(seed);
        std::string text = std::to_string(count) + " 8 8\r\n";
        for (int n = 0; n < count; ++n) {
            text += std::to_string(rng() % 3) + "\r\n";
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c)
                    text += rng() % 2 ? '1' : '0';
                text += "\r\n";
            }
        }
        std::ofstream(file, std::ios::binary) << text;
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

// Runs program with args once per iteration; a run that fails ends the benchmark.
void Run(benchmark::State& state, const std::string& program,
         const std::vector<std::string>& args) {
    for (auto _ : state)
        if (!RunOnce(program, args)) {
            state.SkipWithError((program + " did not run").c_str());
            break;
        }
}

struct Case {
    const char* name;
    // The command line after the program's name, and the reference: which program runs
    // what in its place.
    std::vector<std::string> (*args)(const Files&);
    const char* reference;
    std::vector<std::string> (*referenceArgs)(const Files&);
};

const Case kCases[] = {
    {"Help", [](const Files&) { return std::vector<std::string>{"--help"}; }, MORVEX_PLAIN_READ,
     [](const Files&) { return std::vector<std::string>{}; }},
    {"Classify",
     [](const Files& f) {
         return std::vector<std::string>{"classify", f.learn, f.test};
     },
     MORVEX_PLAIN_READ,
     [](const Files& f) {
         return std::vector<std::string>{f.learn, f.test};
     }},
    {"Evaluate",
     [](const Files& f) {
         return std::vector<std::string>{"evaluate", f.learn};
     },
     MORVEX_PLAIN_READ, [](const Files& f) { return std::vector<std::string>{f.learn}; }},
    {"Export",
     [](const Files& f) {
         return std::vector<std::string>{"export", f.test, f.exported, "--force"};
     },
     MORVEX_PICTURES, nullptr},
    {"Import",
     [](const Files& f) {
         return std::vector<std::string>{"import", "--rows", "8", "--cols", "8", f.pictures};
     },
     MORVEX_PICTURES, nullptr},
};

// Each case as morvex-batch runs it, then its reference, then the other build's run.
[[maybe_unused]] const bool kRegistered = [] {
    const char* before = std::getenv("MORVEX_BATCH_BEFORE");
    for (const Case& c : kCases) {
        const auto add = [&c](const std::string& name, std::string program, bool reference) {
            benchmark::RegisterBenchmark(
                name.c_str(),
                [&c, program, reference](benchmark::State& state) {
                    const Files& files = TheFiles();
                    Run(state, program,
                        reference && c.referenceArgs ? c.referenceArgs(files) : c.args(files));
                })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add(std::string(c.name) + "/morvex-batch", MORVEX_BATCH, false);
        add(std::string(c.name) +
                "/reference:" + std::filesystem::path(c.reference).filename().native(),
            c.reference, true);
        if (before && *before)
            add(std::string(c.name) + "/before", before, false);
    }
    return true;
}();

}  // namespace
