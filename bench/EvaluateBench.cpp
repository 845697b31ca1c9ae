// morvex-batch evaluate's hold-one-out beside classify of the same pairs: 10 000 labelled
// images of 28 x 28 cells (half the cells figure, at random, with a few exact copies so that
// ties occur) under Hamming, each image against all the others, on one core and on every core.
// classify of the set against itself compares the same 10 000 x 10 000 pairs (and the 10 000
// that hold-one-out leaves out), so the difference is what evaluate adds. Both are whole
// program runs, reading the file included, output to /dev/null.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kImages = 10000, kSide = 28;

// The labelled set as a file in the temporary folder, removed at exit.
struct LabelledSet {
    std::string file;
    LabelledSet() {
        const char* tmp = std::getenv("TMPDIR");
        file = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvex-bench-labelled-" +
               std::to_string(::getpid()) + ".img";
        std::mt19937 rng(23);
        std::vector<std::string> images;
        std::string text = std::to_string(kImages) + " " + std::to_string(kSide) + " " +
                           std::to_string(kSide) + "\r\n";
        for (int n = 0; n < kImages; ++n) {
            std::string cells;
            if (n > 0 && rng() % 50 == 0) {
                cells = images[rng() % images.size()];
            } else {
                for (int r = 0; r < kSide; ++r) {
                    for (int c = 0; c < kSide; ++c)
                        cells += rng() % 2 ? '1' : '0';
                    cells += "\r\n";
                }
            }
            images.push_back(cells);
            text += std::to_string(rng() % 10) + "\r\n" + cells;
        }
        std::ofstream(file, std::ios::binary) << text;
    }
    ~LabelledSet() { ::unlink(file.c_str()); }
};

const LabelledSet& Set() {
    static const LabelledSet set;
    return set;
}

void Run(benchmark::State& state, std::vector<std::string> args) {
    args.insert(args.begin(), MORVEX_BATCH);
    const int jobs = state.range(0) ? int(std::thread::hardware_concurrency()) : 1;
    args.insert(args.end(), {"--measure", "hamming", "--jobs", std::to_string(jobs), "--quiet"});
    state.SetLabel("jobs " + std::to_string(jobs));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("morvex-batch did not run");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["pairs"] = benchmark::Counter(double(kImages) * kImages,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EvaluateHoldOneOut(benchmark::State& state) {
    Run(state, {"evaluate", Set().file});
}
void BM_ClassifySamePairs(benchmark::State& state) {
    Run(state, {"classify", Set().file, Set().file});
}

// 0: one core, 1: every core.
BENCHMARK(BM_EvaluateHoldOneOut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClassifySamePairs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
