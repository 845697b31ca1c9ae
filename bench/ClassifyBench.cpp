// One full Calculate of the classification window: the test image against 100 learning images
// of 50 x 50 pixels under each measure, and the moments of 101 images for a run with moments.
// The *ByElement benchmarks run the measures as defined, one element at a time (for Minkowski
// on pixels including the conversion of both byte vectors to doubles, as the window does it);
// the others are the paths the window uses.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "classify/BestIndex.h"
#include "classify/Measures.h"
#include "classify/Moments.h"
#include "classify/ValueText.h"
#include "classify/Vectors.h"
#include "imgsets/ImgSets.h"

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
        }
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

void BM_MinkowskiPixels(benchmark::State& state) {
    Sets& s = Data();
    const auto m = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        for (int n = 1; n <= kLearn; ++n) {
            s.dists[n - 1] = MinkowskiDistPixels(s.vecs[0].Elems, s.vecs[n].Elems, kLen, m);
        }
        benchmark::DoNotOptimize(IndexOfMinReal(s.dists, kLearn));
    }
}
BENCHMARK(BM_MinkowskiPixels)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_HammingByElement(benchmark::State& state) {
    Sets& s = Data();
    for (auto _ : state) {
        for (int n = 1; n <= kLearn; ++n) {
            s.hams[n - 1] = HammingDistByElement(s.vecs[0].Elems, s.vecs[n].Elems, kLen);
        }
        benchmark::DoNotOptimize(IndexOfMinWord(s.hams, kLearn));
    }
}
BENCHMARK(BM_HammingByElement)->Unit(benchmark::kMicrosecond);

void BM_Hamming(benchmark::State& state) {
    Sets& s = Data();
    for (auto _ : state) {
        for (int n = 1; n <= kLearn; ++n) {
            s.hams[n - 1] = HammingDist(s.vecs[0].Elems, s.vecs[n].Elems, kLen);
        }
        benchmark::DoNotOptimize(IndexOfMinWord(s.hams, kLearn));
    }
}
BENCHMARK(BM_Hamming)->Unit(benchmark::kMicrosecond);

void BM_TanimotoByElement(benchmark::State& state) {
    Sets& s = Data();
    for (auto _ : state) {
        for (int n = 1; n <= kLearn; ++n) {
            s.dists[n - 1] = TanimotoSimByElement(s.vecs[0].Elems, s.vecs[n].Elems, kLen);
        }
        benchmark::DoNotOptimize(IndexOfMaxReal(s.dists, kLearn));
    }
}
BENCHMARK(BM_TanimotoByElement)->Unit(benchmark::kMicrosecond);

void BM_Tanimoto(benchmark::State& state) {
    Sets& s = Data();
    for (auto _ : state) {
        for (int n = 1; n <= kLearn; ++n) {
            s.dists[n - 1] = TanimotoSim(s.vecs[0].Elems, s.vecs[n].Elems, kLen);
        }
        benchmark::DoNotOptimize(IndexOfMaxReal(s.dists, kLearn));
    }
}
BENCHMARK(BM_Tanimoto)->Unit(benchmark::kMicrosecond);

// A Calculate with moments: the features of 101 images, then 100 distances of 5 elements.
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
