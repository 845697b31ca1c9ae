// morvex-batch classify on a data set of the MNIST size: 60 000 learning and 10 000 test images
// of 28 x 28 cells, generated (each cell figure with probability one half; every 997th test
// image a copy of a learning image and every 1013th learning image a copy of an earlier one, so
// that equal best values occur). Each figure beside its reference in the same run:
//
//   BM_PlainLoop      the reference: 64-bit words and popcount, one pair after another, the
//                     first fewest differing cells kept (over the first 1 000 test images);
//   BM_Bound          the bound of the search: one xor, one popcount and one add a word on
//                     AVX-512, eight pairs a register, measured on one core and on every
//                     core, in the runs BM_BestMatches takes;
//   BM_Search         the whole-table search alone on one core (eight learning images a
//                     register, test images in runs against L2-sized tiles), widest code,
//                     AVX2 code and portable code;
//   BM_BestMatches    the program's path on one core and on every core: the search and the
//                     best value of each test image, for each measure (with moments over the
//                     first 500 test images);
//   BM_Nearest        the k nearest of every test image and the ties at the k-th, as the
//                     program now searches them, at k = 1 and k = 10 on one core and on
//                     every core (Hamming, Minkowski M = 2, Tanimoto), beside BM_BestMatches,
//                     the search of the best alone without its ties; and on one core for
//                     each code;
//   BM_CalculateLines one test image a call, the best alone or every line asked for;
//   BM_ProgramRun     the program from start to exit on the two files, on every core and on
//                     one job, beside
//   BM_TunedLoopRun   a tuned packed loop's whole process (bench_tunedloop: read, pack,
//                     search, print), and
//   BM_Cat            cat of the same two files;
//   BM_ProgramReadOnly the program on the two files with one test image: reading and packing;
//   BM_EvaluateRun    evaluate's hold-one-out of the 60 000 learning images, labelled (the
//                     label of image n is n % 10), on every processor and on one job.
//
// bench/speed_figures.sh runs the ones the README's figures come from and prints each figure
// beside its reference.
//
// Each reports the time per pair of images ("pair") beside the time of the whole table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BatchSupport.h"
#include "classify/Calculation.h"
#include "classify/Neighbours.h"
#include "classify/TableSearch.h"
#include "imgsets/PackedSet.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint16_t kLearn = 60000, kTests = 10000;
constexpr uint8_t kSide = 28;

struct Choice {
    const char* name;
    TMeasureChoice choice;
    const char* options;  // the same measure on the command line
};
const Choice kChoices[] = {
    {"Hamming", {TMeasure::Hamming, 1, false}, "--measure hamming"},
    {"Minkowski1", {TMeasure::Minkowski, 1, false}, "--order 1"},
    {"Minkowski2", {TMeasure::Minkowski, 2, false}, "--order 2"},
    {"Minkowski3", {TMeasure::Minkowski, 3, false}, "--order 3"},
    {"Tanimoto", {TMeasure::Tanimoto, 1, false}, "--measure tanimoto"},
    {"Moments1", {TMeasure::Minkowski, 1, true}, "--moments"},
    {"Moments2", {TMeasure::Minkowski, 2, true}, "--moments --order 2"},
};
constexpr int kChoiceCount = sizeof kChoices / sizeof kChoices[0];

// The two sets in memory, packed as the program keeps them, and as files for the program.
struct Data {
    TPackedSet learn, tests;
    std::unique_ptr<TLearningSet> learnSet = std::make_unique<TLearningSet>();
    TBenchFolder folder{"morvex-search"};
    std::string learnFile = folder.File("learn.img"), testFile = folder.File("test.img");

    Data() {
        std::mt19937_64 rng(28);
        std::vector<TBinImg> learnImgs(kLearn), testImgs(kTests);
        auto random = [&](TBinImg& img) { RandomCells(img, kSide, kSide, rng); };
        for (uint32_t n = 0; n < kLearn; ++n) {
            if (n % 1013 == 7)
                learnImgs[n] = learnImgs[rng() % n];
            else
                random(learnImgs[n]);
        }
        for (uint32_t n = 0; n < kTests; ++n) {
            if (n % 997 == 5)
                testImgs[n] = learnImgs[rng() % kLearn];
            else
                random(testImgs[n]);
        }
        Write(learn, learnImgs, learnFile);
        Write(tests, testImgs, testFile);
        learnSet->SetImages(learn);
        learnSet->TakeAllFeatures();
    }
    static void Write(TPackedSet& set, const std::vector<TBinImg>& imgs, const std::string& file) {
        const auto count = static_cast<uint16_t>(imgs.size());
        set.Reset(count, kSide, kSide);
        TSetText text(count, kSide, kSide);
        for (uint32_t n = 1; n <= count; ++n) {
            set.Pack(static_cast<uint16_t>(n), imgs[n - 1]);
            text.Add(imgs[n - 1]);
        }
        text.Write(file);
    }
};

Data& TheData() {
    static Data data;
    return data;
}

void PerPair(benchmark::State& state, double testImages) {
    state.counters["pair"] =
        benchmark::Counter(testImages * kLearn, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

// The reference: every pair in turn, 64-bit words, popcount, the first of the fewest kept.
__attribute__((target("popcnt"))) void BM_PlainLoop(benchmark::State& state) {
    Data& d = TheData();
    constexpr uint32_t kSome = 1000;
    const std::size_t words = d.learn.Words();
    std::vector<uint32_t> best(kSome);
    for (auto _ : state) {
        for (uint32_t t = 0; t < kSome; ++t) {
            const uint64_t* x = d.tests.Bits(static_cast<uint16_t>(t + 1));
            const uint64_t* w = d.learn.Bits(1);
            uint32_t fewest = UINT32_MAX, at = 0;
            for (uint32_t n = 0; n < kLearn; ++n, w += words) {
                uint32_t c = 0;
                for (std::size_t i = 0; i < words; ++i)
                    c += static_cast<uint32_t>(std::popcount(x[i] ^ w[i]));
                if (c < fewest) {
                    fewest = c;
                    at = n;
                }
            }
            best[t] = at;
        }
        benchmark::DoNotOptimize(best.data());
    }
    PerPair(state, kSome);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start some results from an undefined register, which its
// uninitialized-use warnings take for a fault of the caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The bound of the search on this processor, measured: one xor, one popcount and one add a
// word, and nothing else. Word w of eight learning images in one 512-bit register as the
// search lays them out, four test images against each load as the search takes them, the counts
// summed over the whole table instead of compared, the learning images in the search's L2 tiles. 28
// x 28 cells only (13 words, so that the test words fit the registers); AVX-512 with its popcount
// only.
__attribute__((target("avx512f,avx512vpopcntdq"), always_inline)) inline __m512i Counted(
    __m512i w, uint64_t x) {
    return _mm512_popcnt_epi64(_mm512_xor_epi64(w, _mm512_set1_epi64(static_cast<long long>(x))));
}

template <int kWords>
__attribute__((target("avx512f,avx512vpopcntdq"))) uint64_t BoundSums(const Data& d, uint32_t first,
                                                                      uint32_t last) {
    const TPixelLanes& lanes = d.learnSet->Lanes();
    const uint32_t blocks = lanes.Blocks();
    const uint32_t tile = 256 * 1024 / (kWords * 64);
    __m512i total = _mm512_setzero_si512();
    for (uint32_t k0 = 0; k0 < blocks; k0 += tile) {
        const uint32_t k1 = std::min(blocks, k0 + tile);
        for (uint32_t t = first; t + 4 <= last; t += 4) {
            const uint64_t* x0 = d.tests.Bits(static_cast<uint16_t>(t + 1));
            const std::size_t s = d.tests.Words();
            __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
            for (uint32_t k = k0; k < k1; ++k) {
                const uint64_t* block = lanes.Bits.data() + std::size_t{k} * kWords * 8;
                for (int i = 0; i < kWords; ++i) {
                    const __m512i w = _mm512_loadu_si512(block + i * 8);
                    a0 = _mm512_add_epi64(a0, Counted(w, x0[i]));
                    a1 = _mm512_add_epi64(a1, Counted(w, x0[s + i]));
                    a2 = _mm512_add_epi64(a2, Counted(w, x0[2 * s + i]));
                    a3 = _mm512_add_epi64(a3, Counted(w, x0[3 * s + i]));
                }
            }
            total = _mm512_add_epi64(
                total, _mm512_add_epi64(_mm512_add_epi64(a0, a1), _mm512_add_epi64(a2, a3)));
        }
    }
    return _mm512_reduce_add_epi64(total);
}
#pragma GCC diagnostic pop

void BM_Bound(benchmark::State& state) {
    Data& d = TheData();
    if (!WideSearchAvailable() || d.learn.Words() != 13) {
        state.SkipWithError("needs AVX-512 with its popcount");
        return;
    }
    const uint32_t threads = state.range(0) == 0 ? Cores() : static_cast<uint32_t>(state.range(0));
    state.SetLabel(std::to_string(threads) + " threads");
    const uint32_t run = std::clamp<uint32_t>(kTests / (threads * 4), 16, 256) / 4 * 4;
    std::vector<uint64_t> sums(threads);
    for (auto _ : state) {
        std::atomic<uint32_t> next{0};
        auto work = [&](uint32_t w) {
            for (uint32_t r; (r = next++ * run) < kTests;)
                sums[w] += BoundSums<13>(d, r, std::min(kTests + 0u, r + run));
        };
        std::vector<std::thread> pool;
        for (uint32_t t = 1; t < threads; ++t)
            pool.emplace_back(work, t);
        work(0);
        for (std::thread& t : pool)
            t.join();
        benchmark::DoNotOptimize(sums.data());
    }
    PerPair(state, kTests);
}
BENCHMARK(BM_Bound)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The search kernel alone over the whole table, on one core: the best alone (kind 0 Hamming,
// 1 Tanimoto), or the nearest with the ties at it as the k nearest take them (2, 3; k = 1).
void BM_Search(benchmark::State& state) {
    Data& d = TheData();
    const auto code = static_cast<TSearchCode>(state.range(0));
    const auto kind = state.range(1);
    const bool common = kind % 2 != 0;
    state.SetLabel(std::string(code == TSearchCode::Widest ? "widest=" : "") +
                   SearchCodeName(code) + (common ? " Tanimoto" : " Hamming") +
                   (kind >= 2 ? ", k = 1 with ties" : ""));
    std::vector<uint32_t> index(kTests), count(kTests), testSet(kTests);
    std::vector<TNearKeys> keys(kind >= 2 ? kTests : 0);
    for (uint32_t t = 0; t < kTests; ++t)
        for (std::size_t i = 0; i < d.tests.Words(); ++i)
            testSet[t] +=
                static_cast<uint32_t>(std::popcount(d.tests.Bits(static_cast<uint16_t>(t + 1))[i]));
    const TPixelLanes& lanes = d.learnSet->Lanes();
    for (auto _ : state) {
        if (kind == 3)
            NearestShares(d.tests.Bits(1), d.tests.Words(), testSet.data(), kTests, lanes, 1,
                          keys.data(), code);
        else if (kind == 2)
            NearestDiffering(d.tests.Bits(1), d.tests.Words(), kTests, lanes, 1, keys.data(), code);
        else if (common)
            MostCommonShare(d.tests.Bits(1), d.tests.Words(), testSet.data(), kTests, lanes,
                            index.data(), count.data(), code);
        else
            FewestDiffering(d.tests.Bits(1), d.tests.Words(), kTests, lanes, index.data(),
                            count.data(), code);
        benchmark::DoNotOptimize(index.data());
        benchmark::DoNotOptimize(keys.data());
    }
    PerPair(state, kTests);
}
BENCHMARK(BM_Search)
    ->ArgsProduct({{static_cast<int>(TSearchCode::Widest), static_cast<int>(TSearchCode::Avx2),
                    static_cast<int>(TSearchCode::Portable)},
                   {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// The k nearest and the ties at the k-th of every test image, in runs as BM_BestMatches takes
// them: choice, threads (0: every core the process may run on), k, and the code.
void BM_Nearest(benchmark::State& state) {
    Data& d = TheData();
    const Choice& c = kChoices[state.range(0)];
    const auto threads = static_cast<uint32_t>(state.range(1) == 0 ? Cores() : state.range(1));
    const auto k = static_cast<uint16_t>(state.range(2));
    const auto code = static_cast<TSearchCode>(state.range(3));
    state.SetLabel(std::string(c.name) + ", k = " + std::to_string(k) + ", " +
                   std::to_string(threads) + " threads, " + SearchCodeName(code));
    const uint32_t tests = kTests;
    const uint32_t run = std::clamp<uint32_t>(tests / (threads * 4), 16, 256);
    std::vector<TNearest> found(tests);
    std::vector<uint8_t> searched(tests);
    for (auto _ : state) {
        std::atomic<uint32_t> next{0};
        auto work = [&] {
            for (uint32_t r; (r = next++ * run) < tests;)
                NearestMatches(d.tests, static_cast<uint16_t>(r + 1),
                               static_cast<uint16_t>(std::min(run, tests - r)), *d.learnSet,
                               c.choice, k, {}, &found[r], &searched[r], code);
        };
        std::vector<std::thread> pool;
        for (uint32_t t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
        for (std::thread& t : pool)
            t.join();
        benchmark::DoNotOptimize(found.data());
    }
    PerPair(state, tests);
}
// Hamming, Minkowski 2 and Tanimoto at k = 1 and 10, on one core and on all, widest code; then
// each code on one core.
BENCHMARK(BM_Nearest)
    ->ArgsProduct({{0, 2, 4}, {1, 0}, {1, 10}, {static_cast<int>(TSearchCode::Widest)}})
    ->ArgsProduct({{0, 4},
                   {1},
                   {1, 10},
                   {static_cast<int>(TSearchCode::Avx2), static_cast<int>(TSearchCode::Portable)}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The program's path: the best image and its value of every test image, in runs of 256 test
// images a thread as the program takes them.
void BM_BestMatches(benchmark::State& state) {
    Data& d = TheData();
    const Choice& c = kChoices[state.range(0)];
    const auto threads = static_cast<uint32_t>(state.range(1) == 0 ? Cores() : state.range(1));
    state.SetLabel(std::string(c.name) + ", " + std::to_string(threads) + " threads");
    const uint32_t tests = c.choice.WithMoments ? 500 : kTests;
    const uint32_t run = std::clamp<uint32_t>(tests / (threads * 4), 16, 256);
    std::vector<TBestMatch> found(tests);
    for (auto _ : state) {
        std::atomic<uint32_t> next{0};
        auto work = [&] {
            for (uint32_t r; (r = next++ * run) < tests;)
                BestMatches(d.tests, static_cast<uint16_t>(r + 1),
                            static_cast<uint16_t>(std::min(run, tests - r)), *d.learnSet, c.choice,
                            &found[r]);
        };
        std::vector<std::thread> pool;
        for (uint32_t t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
        for (std::thread& t : pool)
            t.join();
        benchmark::DoNotOptimize(found.data());
    }
    PerPair(state, tests);
}
BENCHMARK(BM_BestMatches)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kChoiceCount - 1, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One test image at a time through CalculateLines, as a caller that wants only the best calls
// it (no sink, no texts), beside the same calls with a sink that asks for every line (the first
// 1 000 test images, one core).
void BM_CalculateLines(benchmark::State& state) {
    Data& d = TheData();
    const Choice& c = kChoices[state.range(0)];
    const bool lines = state.range(1) != 0;
    state.SetLabel(std::string(c.name) + (lines ? ", every line" : ", the best alone"));
    constexpr uint32_t kSome = 1000;
    const TLineSink sink = lines ? TLineSink([](const TResultLine&) {}) : TLineSink();
    TTestVector test;
    for (auto _ : state)
        for (uint32_t t = 1; t <= kSome; ++t) {
            test.Set(d.tests, static_cast<uint16_t>(t));
            benchmark::DoNotOptimize(
                CalculateLines(test, *d.learnSet, c.choice, sink, TLineTexts::Skipped));
        }
    PerPair(state, kSome);
}
BENCHMARK(BM_CalculateLines)->ArgsProduct({{0, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

// The whole program, on every processor (0) or on one job: --jobs 1 pinned to one processor
// by the caller's taskset runs the same as the program on one core.
void BM_ProgramRun(benchmark::State& state) {
    Data& d = TheData();
    const Choice& c = kChoices[state.range(0)];
    const bool one = state.range(1) == 1;
    state.SetLabel(std::string(c.name) + (one ? ", --jobs 1" : ", every processor"));
    std::vector<std::string> args = BatchArgs({"classify", d.learnFile, d.testFile}, c.options);
    if (one)
        args.insert(args.end(), {"--jobs", "1"});
    TimeRuns(state, args);
    PerPair(state, kTests);
}
BENCHMARK(BM_ProgramRun)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kChoiceCount - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The program reading and packing both files and comparing one test image: what the whole run
// pays before and beside its search.
void BM_ProgramReadOnly(benchmark::State& state) {
    Data& d = TheData();
    const bool one = state.range(0) == 1;
    state.SetLabel(one ? "--jobs 1" : "every processor");
    std::vector<std::string> args =
        BatchArgs({"classify", d.learnFile, d.testFile, "--measure", "hamming", "--test", "1"});
    if (one)
        args.insert(args.end(), {"--jobs", "1"});
    TimeRuns(state, args);
}
BENCHMARK(BM_ProgramReadOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference of the whole Hamming run: bench_tunedloop, a tuned packed loop as a program of
// its own that reads, packs, searches and prints, on every processor or on one thread.
void BM_TunedLoopRun(benchmark::State& state) {
    Data& d = TheData();
    const bool one = state.range(0) == 1;
    state.SetLabel(one ? "one thread" : "every processor");
    std::vector<std::string> args = {MORVEX_TUNED_LOOP, d.learnFile, d.testFile};
    if (one)
        args.push_back("1");
    TimeRuns(state, args);
    PerPair(state, kTests);
}
BENCHMARK(BM_TunedLoopRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The learning images again, each with a label, for evaluate: written when first asked for.
const std::string& LabelledLearnFile() {
    static const std::string file = [] {
        Data& d = TheData();
        const std::string name = d.folder.File("learn-labelled.img");
        TSetText text(kLearn, kSide, kSide);
        TBinImg img;
        for (uint32_t n = 1; n <= kLearn; ++n) {
            d.learn.Unpack(static_cast<uint16_t>(n), img);
            text.Add(img, std::to_string(n % 10));
        }
        text.Write(name);
        return name;
    }();
    return file;
}

// evaluate's hold-one-out of the 60 000 under Hamming: each image against the 59 999 others.
void BM_EvaluateRun(benchmark::State& state) {
    const std::string& file = LabelledLearnFile();
    const bool one = state.range(0) == 1;
    state.SetLabel(one ? "--jobs 1" : "every processor");
    std::vector<std::string> args = BatchArgs({"evaluate", file, "--measure", "hamming"});
    if (one)
        args.insert(args.end(), {"--jobs", "1"});
    TimeRuns(state, args);
    state.counters["pair"] = benchmark::Counter(
        double{kLearn} * (kLearn - 1),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvaluateRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cat(benchmark::State& state) {
    Data& d = TheData();
    TimeRuns(state, {"cat", d.learnFile, d.testFile});
}
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
