#include "classify/Measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/Errors.h"
#include "classify/PixelBits.h"
#include "classify/Vectors.h"
#include "tests/classify/ReferenceMeasures.h"

// Expected values written as hex floats were derived outside this code, by exact rational
// arithmetic that rounds to 64 and to 53 significant bits at the stated points
// (derive_expected.py beside this file), or by hand where the comment says so.

namespace {

struct PixelPair {
    TImgVec a{};
    TImgVec b{};
    TRealVec x{};
    TRealVec w{};
};

// Two 50 x 50 pixel vectors differing in exactly k positions spread over the vector, plus
// the same vectors converted to doubles the way the classification window does.
void MakePairDifferingIn(int k, PixelPair& p) {
    std::mt19937 rng(12345u + k);
    for (int i = 0; i < kMaxVecLen; ++i)
        p.a.Elems[i] = p.b.Elems[i] = rng() & 1;
    std::vector<int> pos(kMaxVecLen);
    for (int i = 0; i < kMaxVecLen; ++i)
        pos[i] = i;
    std::shuffle(pos.begin(), pos.end(), rng);
    for (int i = 0; i < k; ++i)
        p.b.Elems[pos[i]] ^= 1;
    for (int i = 0; i < kMaxVecLen; ++i) {
        p.x.Elems[i] = p.a.Elems[i];
        p.w.Elems[i] = p.b.Elems[i];
    }
}

uint64_t Bits(double v) {
    return std::bit_cast<uint64_t>(v);
}

// The packed path's counts for two 0/1 vectors of n pixels (at most 2500): the pixels where
// they differ, and the Tanimoto similarity from the pixels set in both and in either.
uint32_t PackedDiffering(const uint8_t* a, const uint8_t* b, uint16_t n) {
    TPixelBits pa, pb;
    PackPixels(a, n, pa);
    PackPixels(b, n, pb);
    uint32_t differing = 0;
    CountDifferingBits(pa, &pb, 1, PixelWords(n), &differing);
    return differing;
}
double PackedTanimoto(const uint8_t* a, const uint8_t* b, uint16_t n) {
    TPixelBits pa, pb;
    PackPixels(a, n, pa);
    PackPixels(b, n, pb);
    uint32_t both = 0;
    CountCommonBits(pa, &pb, 1, PixelWords(n), &both);
    const uint16_t words = PixelWords(n);
    return TanimotoFromCounts(both, CountSetBits(pa, words) + CountSetBits(pb, words) - both);
}

struct KCase {
    int k;
    double m1, m2, m3;
};

TEST(MinkowskiDist, PixelsDifferingInKPositions) {
    // Cube roots of exact cubes are within a few 1e-19 of an integer before the final
    // rounding, far inside half an ulp, so they come out exact. Square roots: for every k up
    // to 2500 but one, the extended root rounded to double is the correctly rounded double
    // root. The exception is 2435: 0x1.8ac40868f92c2p+5, one ulp above sqrt(2435.0).
    const KCase cases[] = {
        {0, 0.0, 0.0, 0.0},
        {1, 1.0, 1.0, 1.0},
        {8, 8.0, std::sqrt(8.0), 2.0},
        {9, 9.0, 3.0, std::cbrt(9.0)},
        {27, 27.0, std::sqrt(27.0), 3.0},
        {1000, 1000.0, std::sqrt(1000.0), 10.0},
        {2197, 2197.0, std::sqrt(2197.0), 13.0},
        {2435, 2435.0, 0x1.8ac40868f92c2p+5, std::cbrt(2435.0)},
        {2500, 2500.0, 50.0, std::cbrt(2500.0)},
    };
    static PixelPair p;
    for (const KCase& c : cases) {
        SCOPED_TRACE(c.k);
        MakePairDifferingIn(c.k, p);
        EXPECT_EQ(MinkowskiDist(p.x.Elems, p.w.Elems, kMaxVecLen, 1), c.m1);
        EXPECT_EQ(MinkowskiDist(p.x.Elems, p.w.Elems, kMaxVecLen, 2), c.m2);
        if (c.k == 9 || c.k == 2435 || c.k == 2500) {
            // No exact cube: only that it is the cube root to within an ulp or so.
            EXPECT_NEAR(MinkowskiDist(p.x.Elems, p.w.Elems, kMaxVecLen, 3), c.m3, 4e-15 * c.m3);
        } else {
            EXPECT_EQ(MinkowskiDist(p.x.Elems, p.w.Elems, kMaxVecLen, 3), c.m3);
        }
        const uint32_t differing = PackedDiffering(p.a.Elems, p.b.Elems, kMaxVecLen);
        EXPECT_EQ(differing, uint32_t(c.k));
        for (uint8_t m = 1; m <= 3; ++m) {
            EXPECT_EQ(Bits(MinkowskiFromDifferences(differing, m)),
                      Bits(MinkowskiDist(p.x.Elems, p.w.Elems, kMaxVecLen, m)));
        }
    }
}

TEST(MinkowskiDist, EqualVectorsAndEmptyVectorsGiveZero) {
    const double f[5] = {0.5, 0.5, 10.0 / 9.0, 2.0, 0x1p-55};
    const uint8_t px[5] = {1, 0, 1, 1, 0};
    for (uint8_t m = 1; m <= 3; ++m) {
        EXPECT_EQ(MinkowskiDist(f, f, 5, m), 0.0);
        EXPECT_EQ(MinkowskiDist(f, f, 0, m), 0.0);
        EXPECT_EQ(MinkowskiFromDifferences(PackedDiffering(px, px, 5), m), 0.0);
        EXPECT_EQ(MinkowskiFromDifferences(PackedDiffering(px, px, 0), m), 0.0);
    }
}

TEST(MinkowskiDist, OrdersOutsideOneToThreeGiveZero) {
    const double a[2] = {1.0, 4.0};
    const double b[2] = {0.0, 0.0};
    for (uint8_t m : {0, 4, 255}) {
        EXPECT_EQ(MinkowskiDist(a, b, 2, m), 0.0);
        EXPECT_EQ(MinkowskiFromDifferences(2, m), 0.0);
    }
}

struct RoundingCase {
    const char* what;
    std::vector<double> a, b;
    uint8_t m;
    double expected;
};

TEST(MinkowskiDist, RoundsExactlyWhereStated) {
    const RoundingCase cases[] = {
        // By hand: 2 - (2^-53 + 2^-70) needs 71 bits. Extended rounds it to 2 - 2^-53, the
        // midpoint of two doubles, which goes to the even 2.0; a plain double subtraction
        // gives 2 - 2^-52.
        {"difference rounded via extended", {2.0}, {0x1p-53 + 0x1p-70}, 1, 2.0},
        // By hand: 2 + (2^-52 + 2^-70) in extended is 2 + 2^-52, again a midpoint: 2.0, where
        // a double sum gives 2 + 2^-51.
        {"sum rounded via extended", {2.0, 0x1p-52 + 0x1p-70}, {0.0, 0.0}, 1, 2.0},
        // The square of 0x1.9e61f81285292p+0 lies just above a double midpoint; extended
        // rounds it onto the midpoint and then to the even 0x1.4f6081ecea8eep+1 (a double
        // product gives ...8efp+1); adding 0.75^2 and the root then end at ...7f6p+0.
        {"square rounded via extended",
         {0x1.9e61f81285292p+0, 0.75},
         {0.0, 0.0},
         2,
         0x1.c8b3cbab9d7f6p+0},
        // The double nearest 1e-6 is 0x1.0c6f7a0b5ed8dp-20, below 1e-6 and so below the
        // extended threshold. 0x1.47ae147ae147ap-7 cubed comes to that double less 2 ulps;
        // each (2^-24)^3 = 2^-72 adds exactly one ulp.
        {"sum below 1e-6", {0x1.47ae147ae147ap-7}, {0.0}, 3, 0.0},
        {"sum equal to the double nearest 1e-6",
         {0x1.47ae147ae147ap-7, 0x1p-24, 0x1p-24},
         {0.0, 0.0, 0.0},
         3,
         0.0},
        // One ulp more is above 1e-6: its cube root, 0.01000000000000000055..., is nearest
        // 0x1.47ae147ae147bp-7 (0.0100000000000000002) by far more than logl/expl can miss.
        {"sum just above 1e-6",
         {0x1.47ae147ae147ap-7, 0x1p-24, 0x1p-24, 0x1p-24},
         {0.0, 0.0, 0.0, 0.0},
         3,
         0x1.47ae147ae147bp-7},
        {"cube of a double 0.01", {0.01}, {0.0}, 3, 0x1.47ae147ae147bp-7},
        // Feature vectors: the 3 x 10 moments example against a 2 x 2 block.
        {"features, order 1",
         {0.5, 0.5, 10.0 / 9.0, 2.0, 0x1p-55},
         {0.5, 0.5, 1.0, 1.0, 0.0},
         1,
         0x1.1c71c71c71c72p+0},
    };
    for (const RoundingCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            Bits(MinkowskiDist(c.a.data(), c.b.data(), static_cast<uint16_t>(c.a.size()), c.m)),
            Bits(c.expected));
    }
}

TEST(TanimotoSim, WorkedCases) {
    const uint8_t fig3[6] = {1, 1, 1, 0, 0, 0};
    const uint8_t fig4[6] = {0, 1, 1, 1, 1, 0};
    const uint8_t other[6] = {0, 0, 0, 1, 1, 1};
    EXPECT_EQ(PackedTanimoto(fig3, fig3, 6), 1.0);
    EXPECT_EQ(PackedTanimoto(fig3, other, 6), 0.0);
    EXPECT_EQ(PackedTanimoto(fig3, fig4, 6), 0.4);  // 2 shared of 5
    EXPECT_EQ(PackedTanimoto(fig4, fig3, 6), 0.4);
}

TEST(TanimotoSim, QuotientRoundedViaExtended) {
    // 115 / 2051 rounded to extended and then to double is 0x1.cb53c097c7156p-5; the quotient
    // rounded straight to double would be ...155p-5. 115 shared pixels, 2051 set in either.
    static TImgVec a{};
    static TImgVec b{};
    for (int k = 1; k <= 115; ++k)
        a[k] = b[k] = 1;
    for (int k = 116; k <= 1000; ++k)
        a[k] = 1;
    for (int k = 1001; k <= 2051; ++k)
        b[k] = 1;
    EXPECT_EQ(Bits(PackedTanimoto(a.Elems, b.Elems, kMaxVecLen)), Bits(0x1.cb53c097c7156p-5));
    EXPECT_EQ(Bits(TanimotoSimByElement(a.Elems, b.Elems, kMaxVecLen)), Bits(0x1.cb53c097c7156p-5));
}

TEST(TanimotoSim, NothingSetIsAnInvalidOperation) {
    const uint8_t blank[9] = {};
    const uint8_t some[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_THROW(PackedTanimoto(blank, blank, 9), InvalidFloatOpError);
    EXPECT_THROW(PackedTanimoto(some, some, 0), InvalidFloatOpError);
    EXPECT_THROW(TanimotoSimByElement(blank, blank, 9), InvalidFloatOpError);
    try {
        PackedTanimoto(blank, blank, 9);
    } catch (const MorvexError& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
}

// The packed paths against the element-by-element definitions, on 0/1 vectors of random
// lengths and densities: packing, the three counts and the final steps built on them.
TEST(PackedPaths, BitIdenticalToElementByElement) {
    std::mt19937 rng(4242);
    static TImgVec a;
    static TImgVec b;
    static TRealVec x;
    static TRealVec w;
    TPixelBits pa;
    TPixelBits pb;
    for (int round = 0; round < 3000; ++round) {
        const uint16_t n = round < 2000 ? static_cast<uint16_t>(rng() % (kMaxVecLen + 1))
                                        : static_cast<uint16_t>(kMaxVecLen - rng() % 70);
        const unsigned density = rng() % 101;
        for (int i = 0; i < kMaxVecLen; ++i) {
            a.Elems[i] = (rng() % 100) < density;
            b.Elems[i] = (rng() % 100) < density;
            x.Elems[i] = a.Elems[i];
            w.Elems[i] = b.Elems[i];
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " n " << n);
        ASSERT_TRUE(PackPixels(a.Elems, n, pa));
        ASSERT_TRUE(PackPixels(b.Elems, n, pb));
        const uint16_t words = PixelWords(n);
        uint32_t differing = 0;
        CountDifferingBits(pa, &pb, 1, words, &differing);
        ASSERT_EQ(differing, HammingDistByElement(a.Elems, b.Elems, n));
        for (uint8_t m = 1; m <= 3; ++m) {
            ASSERT_EQ(Bits(MinkowskiFromDifferences(differing, m)),
                      Bits(MinkowskiDist(x.Elems, w.Elems, n, m)))
                << "order " << int(m);
        }
        uint32_t both = 0;
        CountCommonBits(pa, &pb, 1, words, &both);
        const uint32_t either = CountSetBits(pa, words) + CountSetBits(pb, words) - both;
        if (either > 0) {
            ASSERT_EQ(Bits(TanimotoFromCounts(both, either)),
                      Bits(TanimotoSimByElement(a.Elems, b.Elems, n)));
        } else {
            ASSERT_THROW(TanimotoSimByElement(a.Elems, b.Elems, n), InvalidFloatOpError);
            ASSERT_THROW(TanimotoFromCounts(both, either), InvalidFloatOpError);
        }
    }
}

// Every entry of the final-step table: k differing pixels out of 2500, every k, every order.
TEST(PackedPaths, EveryTabulatedFinalStepIsTheDefinitionsValue) {
    static TRealVec x;
    static TRealVec w;
    for (int i = 0; i < kMaxVecLen; ++i)
        x.Elems[i] = w.Elems[i] = 0.0;
    for (uint32_t k = 0; k <= kMaxVecLen; ++k) {
        if (k > 0)
            x.Elems[k - 1] = 1.0;
        for (uint8_t m = 1; m <= 3; ++m) {
            ASSERT_EQ(Bits(MinkowskiFromDifferences(k, m)),
                      Bits(MinkowskiDist(x.Elems, w.Elems, kMaxVecLen, m)))
                << "k " << k << " order " << int(m);
        }
    }
}

// A bit stands for a non-zero byte; only all-0/1 bytes make the packing exact. Bits beyond
// the length stay 0, whatever the bytes there hold.
TEST(PackedPaths, PackingSetsABitPerNonZeroByteAndTellsOddBytes) {
    std::mt19937 rng(5);
    static uint8_t bytes[kMaxVecLen];
    TPixelBits bits;
    for (int round = 0; round < 500; ++round) {
        const auto n = static_cast<uint16_t>(rng() % (kMaxVecLen + 1));
        const int kind = round % 3;  // 0: pixels, 1: one odd byte, 2: any bytes
        for (uint8_t& v : bytes)
            v = kind == 2 ? static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng()) : rng() & 1;
        bool binary = true;
        if (kind == 1 && n > 0) {
            bytes[rng() % n] = static_cast<uint8_t>(2 + rng() % 254);
            binary = false;
        }
        if (kind == 2) {
            for (int i = 0; i < n; ++i)
                binary &= bytes[i] <= 1;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " n " << n);
        ASSERT_EQ(PackPixels(bytes, n, bits), binary);
        for (int k = 0; k < kPixelWords * 64; ++k) {
            const bool set = (bits.Words[k / 64] >> (k % 64)) & 1;
            ASSERT_EQ(set, k < n && bytes[k] != 0) << "bit " << k;
        }
    }
}

}  // namespace
