// One full Calculate of the classification window: the test image against 100 learning images
// of 50 x 50 pixels under each measure, and the moments of 101 images for a run with moments.
// The *ByElement benchmarks run the measures as defined, one element at a time (for Minkowski
// on pixels including the conversion of both byte vectors to doubles); *Bytes are the byte
// paths (sixteen bytes at a time) a set with bytes other than 0 and 1 takes; *Packed are the
// paths of a prepared set, the test image packed anew each time as at every Calculate.
// BM_CalculateLines* run the whole routine the window and the shell program use, lines
// included.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "bench/Variants.h"
#include "classify/BestIndex.h"
#include "classify/Calculation.h"
#include "classify/Measures.h"
#include "classify/Moments.h"
#include "classify/PixelBits.h"
#include "classify/ValueText.h"
#include "classify/Vectors.h"
#include "imgsets/ImgSets.h"
#include "tests/classify/ReferenceMeasures.h"

namespace {

constexpr int kLearn = 100;
constexpr uint16_t kLen = 2500;

struct Sets {
    TImgVec vecs[kLearn + 1];  // slot 0 the test image
    TBinImg imgs[kLearn + 1];
    TRealVec x;
    TRealVec w;
    TRealVec feats[kLearn + 1];
    double dists[kLearn];
    uint16_t hams[kLearn];
    uint32_t counts[kLearn];
    TPixelBits bits[kLearn + 1];
    uint32_t setCounts[kLearn + 1];
    TImgBank bank;
    TLearningSet learn;
    TTestVector test;

    Sets() {
        std::mt19937 rng(42);
        for (int n = 0; n <= kLearn; ++n) {
            const unsigned density = 20 + rng() % 60;
            for (int k = 1; k <= kLen; ++k)
                vecs[n][k] = (rng() % 100) < density;
            for (int r = 1; r <= kMaxRows; ++r) {
                for (int c = 1; c <= kMaxCols; ++c)
                    imgs[n](r, c) = vecs[n][(r - 1) * 50 + c];
            }
            PackPixels(vecs[n].Elems, kLen, bits[n]);
            setCounts[n] = CountSetBits(bits[n], PixelWords(kLen));
            if (n > 0)
                bank[n] = imgs[n];
        }
        learn.SetImages(bank, kLearn, 50, 50);
        test.Set(imgs[0], 50, 50);
    }
};

Sets& Data() {
    static Sets* sets = new Sets;
    return *sets;
}

void BM_MinkowskiPixelsByElement(benchmark::State& state) {
    Sets& s = Data();
    const auto m = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        for (int n = 1; n <= kLearn; ++n) {
            for (int k = 1; k <= kLen; ++k) {
                s.x[k] = s.vecs[0][k];
                s.w[k] = s.vecs[n][k];
            }
            s.dists[n - 1] = MinkowskiDist(s.x.Elems, s.w.Elems, kLen, m);
        }
        benchmark::DoNotOptimize(IndexOfMinReal(s.dists, kLearn));
    }
}
BENCHMARK(BM_MinkowskiPixelsByElement)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

constexpr uint16_t kWords = PixelWords(kLen);

void BM_MinkowskiPacked(benchmark::State& state) {
    Sets& s = Data();
    const auto m = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        PackPixels(s.vecs[0].Elems, kLen, s.bits[0]);
        CountDifferingBits(s.bits[0], &s.bits[1], kLearn, kWords, s.counts);
        for (int n = 1; n <= kLearn; ++n)
            s.dists[n - 1] = MinkowskiFromDifferences(s.counts[n - 1], m);
        benchmark::DoNotOptimize(IndexOfMinReal(s.dists, kLearn));
    }
}
BENCHMARK(BM_MinkowskiPacked)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// A measure of two byte vectors of kLen pixels.
template <class Value>
using TByteMeasure = Value (*)(const uint8_t*, const uint8_t*, uint16_t);

// The test image against every learning image by measure into out, and the best of them as best
// finds it.
template <class Value>
void ByPairs(benchmark::State& state, TByteMeasure<Value> measure, Value* out,
             uint16_t (*best)(const Value*, uint16_t)) {
    Sets& s = Data();
    for (auto _ : state) {
        for (int n = 1; n <= kLearn; ++n)
            out[n - 1] = measure(s.vecs[0].Elems, s.vecs[n].Elems, kLen);
        benchmark::DoNotOptimize(best(out, kLearn));
    }
}
void HammingByPairs(benchmark::State& state, TByteMeasure<uint16_t> measure) {
    ByPairs(state, measure, Data().hams, IndexOfMinWord);
}
void MicrosecondUnit(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond);
}
[[maybe_unused]] const int kHammingVariants = RegisterVariants(
    HammingByPairs, {{"BM_HammingByElement", HammingDistByElement}}, MicrosecondUnit);

void BM_HammingPacked(benchmark::State& state) {
    Sets& s = Data();
    for (auto _ : state) {
        PackPixels(s.vecs[0].Elems, kLen, s.bits[0]);
        CountDifferingBits(s.bits[0], &s.bits[1], kLearn, kWords, s.counts);
        for (int n = 1; n <= kLearn; ++n)
            s.hams[n - 1] = static_cast<uint16_t>(s.counts[n - 1]);
        benchmark::DoNotOptimize(IndexOfMinWord(s.hams, kLearn));
    }
}
BENCHMARK(BM_HammingPacked)->Unit(benchmark::kMicrosecond);

void TanimotoByPairs(benchmark::State& state, TByteMeasure<double> measure) {
    ByPairs(state, measure, Data().dists, IndexOfMaxReal);
}
[[maybe_unused]] const int kTanimotoVariants = RegisterVariants(
    TanimotoByPairs, {{"BM_TanimotoByElement", TanimotoSimByElement}}, MicrosecondUnit);

void BM_TanimotoPacked(benchmark::State& state) {
    Sets& s = Data();
    for (auto _ : state) {
        PackPixels(s.vecs[0].Elems, kLen, s.bits[0]);
        const uint32_t testSet = CountSetBits(s.bits[0], kWords);
        CountCommonBits(s.bits[0], &s.bits[1], kLearn, kWords, s.counts);
        for (int n = 1; n <= kLearn; ++n) {
            const uint32_t both = s.counts[n - 1];
            s.dists[n - 1] = TanimotoFromCounts(both, testSet + s.setCounts[n] - both);
        }
        benchmark::DoNotOptimize(IndexOfMaxReal(s.dists, kLearn));
    }
}
BENCHMARK(BM_TanimotoPacked)->Unit(benchmark::kMicrosecond);

// A Calculate with moments as every click once computed it: the features of 101 images, then
// 100 distances of 5 elements.
void BM_MinkowskiWithMoments(benchmark::State& state) {
    Sets& s = Data();
    const auto m = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        TMoments mom;
        uint16_t len = 0;
        for (int n = 0; n <= kLearn; ++n) {
            CalcMoments(s.imgs[n], 50, 50, mom);
            len = MomentsToFeatures(mom, s.feats[n]);
        }
        for (int n = 1; n <= kLearn; ++n) {
            s.dists[n - 1] = MinkowskiDist(s.feats[0].Elems, s.feats[n].Elems, len, m);
        }
        benchmark::DoNotOptimize(IndexOfMinReal(s.dists, kLearn));
    }
}
BENCHMARK(BM_MinkowskiWithMoments)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// What the first Calculate with moments after a set is opened adds to a repeated one: the
// learning images flattened and packed anew, and the features of all 100 taken from their
// figure cells.
void BM_LearningSetFirstFeatures(benchmark::State& state) {
    Sets& s = Data();
    for (auto _ : state) {
        s.learn.SetImages(s.bank, kLearn, 50, 50);
        s.learn.RefreshFeatures(s.bank);
        benchmark::DoNotOptimize(s.learn.Features(kLearn).Elems);
    }
}
BENCHMARK(BM_LearningSetFirstFeatures)->Unit(benchmark::kMicrosecond);

// The whole calculation of one click on a prepared set, with the test image prepared anew and
// each line made: arguments measure (0 Minkowski, 1 Hamming, 2 Tanimoto), M, with moments.
// With moments the learning features are checked against the bank first, as the window does.
void BM_CalculateLines(benchmark::State& state) {
    Sets& s = Data();
    const TMeasureChoice choice{static_cast<TMeasure>(state.range(0)),
                                static_cast<uint8_t>(state.range(1)), state.range(2) != 0};
    size_t chars = 0;
    const TLineSink sink = [&chars](const TResultLine& line) { chars += line.Text.size(); };
    for (auto _ : state) {
        s.test.Set(s.imgs[0], 50, 50);
        if (choice.WithMoments)
            s.learn.RefreshFeatures(s.bank);
        benchmark::DoNotOptimize(CalculateLines(s.test, s.learn, choice, sink));
    }
    benchmark::DoNotOptimize(chars);
}
BENCHMARK(BM_CalculateLines)
    ->ArgNames({"measure", "M", "moments"})
    ->Args({0, 1, 0})
    ->Args({0, 2, 0})
    ->Args({0, 3, 0})
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->Args({0, 1, 1})
    ->Args({0, 3, 1})
    ->Unit(benchmark::kMicrosecond);

// The 100 result lines of a calculation.
void BM_ResultLines(benchmark::State& state) {
    Sets& s = Data();
    for (int n = 0; n < kLearn; ++n)
        s.dists[n] = 1.0 / (n + 3) + n;
    for (auto _ : state) {
        size_t chars = 0;
        for (int n = 1; n <= kLearn; ++n)
            chars += DtLine(static_cast<uint16_t>(n), s.dists[n - 1]).size();
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_ResultLines)->Unit(benchmark::kMicrosecond);

}  // namespace
