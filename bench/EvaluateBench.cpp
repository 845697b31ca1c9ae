// morvex-batch evaluate's hold-one-out beside classify of the same pairs: 10 000 labelled
// images of 28 x 28 cells (half the cells figure, at random, with a few exact copies so that
// ties occur) under Hamming, each image against all the others, on one core and on every core.
// classify of the set against itself compares the same 10 000 x 10 000 pairs (and the 10 000
// that hold-one-out leaves out), so the difference is what evaluate adds. Both are whole
// program runs, reading the file included, output to /dev/null. Beside them, evaluate of the
// k nearest: at k = 9 alone, and at k = 1, 3, 5, 7 and 9 from the one search.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/BatchSupport.h"
#include "imgsets/ImgSets.h"

namespace {

constexpr int kImages = 10000, kSide = 28;

// The labelled set as a file in the temporary folder, removed at exit.
struct LabelledSet {
    TBenchFolder folder{"morvex-bench-labelled"};
    std::string file = folder.File("labelled.img");
    LabelledSet() {
        std::mt19937_64 rng(23);
        std::vector<TBinImg> images;
        TSetText text(kImages, kSide, kSide);
        for (int n = 0; n < kImages; ++n) {
            TBinImg img{};
            if (n > 0 && rng() % 50 == 0) {
                img = images[rng() % images.size()];
            } else {
                RandomCells(img, kSide, kSide, rng);
            }
            images.push_back(img);
            text.Add(img, std::to_string(rng() % 10));
        }
        text.Write(file);
    }
};

const LabelledSet& Set() {
    static const LabelledSet set;
    return set;
}

void Run(benchmark::State& state, std::vector<std::string> args) {
    const uint32_t jobs = state.range(0) ? Cores() : 1;
    args.insert(args.end(), {"--measure", "hamming", "--jobs", std::to_string(jobs), "--quiet"});
    state.SetLabel("jobs " + std::to_string(jobs));
    TimeRuns(state, BatchArgs(args));
    state.counters["pairs"] = benchmark::Counter(double(kImages) * kImages,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EvaluateHoldOneOut(benchmark::State& state) {
    Run(state, {"evaluate", Set().file});
}
void BM_ClassifySamePairs(benchmark::State& state) {
    Run(state, {"classify", Set().file, Set().file});
}

void BM_EvaluateK9(benchmark::State& state) {
    Run(state, {"evaluate", Set().file, "--k", "9"});
}
void BM_EvaluateK13579(benchmark::State& state) {
    Run(state, {"evaluate", Set().file, "--k", "1,3,5,7,9"});
}

// 0: one core, 1: every core.
BENCHMARK(BM_EvaluateK9)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EvaluateK13579)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EvaluateHoldOneOut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClassifySamePairs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
