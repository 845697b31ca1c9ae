// The look for lone LF line ends that the subcommands which read sets take before they warn:
// on 60 000 images of 28 x 28 (a 50 MB file of CR LF lines), the look alone, the read alone,
// and the read with the look on a thread beside it, as the subcommands run them.

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

#include "batch/LineEnds.h"
#include "bench/BatchSupport.h"
#include "imgsets/PackedSet.h"

namespace {

struct Fashion {
    TBenchFolder folder{"morvex-bench-lineends"};
    std::string file = folder.File("learn.img");

    Fashion() {
        std::mt19937 rng(7);
        std::string text = "60000 28 28\r\n";
        for (int n = 1; n <= 60000; ++n) {
            text += std::to_string(n % 10) + "\r\n";
            for (int r = 0; r < 28; ++r) {
                for (int c = 0; c < 28; ++c)
                    text += rng() % 3 == 0 ? '1' : '0';
                text += "\r\n";
            }
        }
        std::ofstream(file, std::ios::binary) << text;
    }
};

Fashion& Set() {
    static Fashion set;
    return set;
}

void BM_Look(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(HoldsLoneLineFeed(Set().file));
}
BENCHMARK(BM_Look)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Read(benchmark::State& state) {
    for (auto _ : state) {
        TPackedSet set;
        LoadPackedSet(set, Set().file);
        benchmark::DoNotOptimize(set.Count());
    }
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadWithTheLookBeside(benchmark::State& state) {
    for (auto _ : state) {
        TLineEndWarning warning(Set().file);
        TPackedSet set;
        LoadPackedSet(set, Set().file);
        warning.Warn();
        benchmark::DoNotOptimize(set.Count());
    }
}
BENCHMARK(BM_ReadWithTheLookBeside)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
