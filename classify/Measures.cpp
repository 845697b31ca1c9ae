#include "classify/Measures.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Errors.h"
#include "classify/Vectors.h"

namespace {

// Sums of cubes below this are reported as distance 0 and never reach the logarithm.
constexpr long double kCubeThreshold = 1e-6L;
constexpr long double kOneThird = 1.0L / 3.0L;

// The last step of the order-3 distance, from the double sum of cubes.
double CubeRootOrZero(double s) {
    if (static_cast<long double>(s) < kCubeThreshold)
        return 0.0;
    return static_cast<double>(expl(logl(s) * kOneThird));
}

// The last step of every order, from an exact integer sum of |A_i - B_i|^M.
double FinishFromIntegerSum(uint64_t sum, uint8_t m) {
    const double s = static_cast<double>(sum);  // exact: sum < 2^53
    switch (m) {
        case 1:
            return s;
        case 2:
            return static_cast<double>(sqrtl(s));
        case 3:
            return CubeRootOrZero(s);
        default:
            return 0.0;
    }
}

// Every final step of orders 2 and 3 for a 0/1 vector of up to 2500 elements.
struct FinishTable {
    double Root2[kMaxVecLen + 1];
    double Root3[kMaxVecLen + 1];

    FinishTable() {
        for (uint32_t k = 0; k <= kMaxVecLen; ++k) {
            Root2[k] = FinishFromIntegerSum(k, 2);
            Root3[k] = FinishFromIntegerSum(k, 3);
        }
    }
};

const FinishTable& Finishes() {
    static const FinishTable table;
    return table;
}

// Integer power |a - b|^m of two bytes.
uint64_t BytePower(uint8_t a, uint8_t b, uint8_t m) {
    const uint64_t d = a > b ? a - b : b - a;
    switch (m) {
        case 1:
            return d;
        case 2:
            return d * d;
        case 3:
            return d * d * d;
        default:
            return 0;
    }
}

uint64_t PowerSumByElement(const uint8_t* a, const uint8_t* b, int n, uint8_t m) {
    uint64_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum += BytePower(a[i], b[i], m);
    return sum;
}

#if defined(__SSE2__)
// Sixteen bytes at a time. A compare gives 0xFF (-1) in each lane where it holds; subtracting
// it counts one in that lane. A lane counts at most once per block, so the byte counters are
// summed (psadbw) before 255 blocks have passed.
constexpr int kBlock = 16;
constexpr int kBlocksPerFold = 255;

uint32_t FoldCounts(__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) +
                                 _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

__m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Positions where the bytes differ, and the OR of every byte of both vectors.
uint32_t CountDiffering(const uint8_t* a, const uint8_t* b, int n, uint8_t& orAll) {
    uint32_t equal = 0;
    __m128i ors = _mm_setzero_si128();
    int i = 0;
    while (i + kBlock <= n) {
        __m128i counts = _mm_setzero_si128();
        for (int k = 0; k < kBlocksPerFold && i + kBlock <= n; ++k, i += kBlock) {
            const __m128i va = Load(a + i);
            const __m128i vb = Load(b + i);
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(va, vb));
            ors = _mm_or_si128(ors, _mm_or_si128(va, vb));
        }
        equal += FoldCounts(counts);
    }
    alignas(16) uint8_t lanes[kBlock];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), ors);
    orAll = 0;
    for (uint8_t lane : lanes)
        orAll |= lane;
    uint32_t differing = static_cast<uint32_t>(i) - equal;
    for (; i < n; ++i) {
        differing += a[i] != b[i];
        orAll |= a[i] | b[i];
    }
    return differing;
}

// Positions where both bytes are non-zero, and where at least one is.
void CountSet(const uint8_t* a, const uint8_t* b, int n, uint32_t& both, uint32_t& either) {
    uint32_t anyZero = 0;   // positions where at least one byte is zero
    uint32_t bothZero = 0;  // positions where both are
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    while (i + kBlock <= n) {
        __m128i anyZeroCounts = _mm_setzero_si128();
        __m128i bothZeroCounts = _mm_setzero_si128();
        for (int k = 0; k < kBlocksPerFold && i + kBlock <= n; ++k, i += kBlock) {
            const __m128i za = _mm_cmpeq_epi8(Load(a + i), zero);
            const __m128i zb = _mm_cmpeq_epi8(Load(b + i), zero);
            anyZeroCounts = _mm_sub_epi8(anyZeroCounts, _mm_or_si128(za, zb));
            bothZeroCounts = _mm_sub_epi8(bothZeroCounts, _mm_and_si128(za, zb));
        }
        anyZero += FoldCounts(anyZeroCounts);
        bothZero += FoldCounts(bothZeroCounts);
    }
    both = static_cast<uint32_t>(i) - anyZero;
    either = static_cast<uint32_t>(i) - bothZero;
    for (; i < n; ++i) {
        both += a[i] != 0 && b[i] != 0;
        either += a[i] != 0 || b[i] != 0;
    }
}
#else
// Without SSE2 the counts are taken one element at a time.
uint32_t CountDiffering(const uint8_t* a, const uint8_t* b, int n, uint8_t& orAll) {
    uint32_t differing = 0;
    orAll = 0;
    for (int i = 0; i < n; ++i) {
        differing += a[i] != b[i];
        orAll |= a[i] | b[i];
    }
    return differing;
}

void CountSet(const uint8_t* a, const uint8_t* b, int n, uint32_t& both, uint32_t& either) {
    both = either = 0;
    for (int i = 0; i < n; ++i) {
        both += a[i] != 0 && b[i] != 0;
        either += a[i] != 0 || b[i] != 0;
    }
}
#endif

}  // namespace

double MinkowskiDist(const double* A, const double* B, uint16_t N, uint8_t M) {
    double s = 0.0;
    switch (M) {
        case 1:
            for (int i = 0; i < N; ++i) {
                const double d = fabsl(static_cast<long double>(A[i]) - B[i]);
                s = static_cast<long double>(s) + d;
            }
            return s;
        case 2:
            for (int i = 0; i < N; ++i) {
                const long double diff = static_cast<long double>(A[i]) - B[i];
                const double t = diff * diff;
                s = static_cast<long double>(s) + t;
            }
            return static_cast<double>(sqrtl(s));
        case 3:
            for (int i = 0; i < N; ++i) {
                const double d = fabsl(static_cast<long double>(A[i]) - B[i]);
                s = static_cast<long double>(d) * d * d + s;
            }
            return CubeRootOrZero(s);
        default:
            return 0.0;
    }
}

double MinkowskiDistPixels(const uint8_t* A, const uint8_t* B, uint16_t N, uint8_t M) {
    if (M < 1 || M > 3)
        return 0.0;
    // With only 0 and 1 in both vectors, |a - b|^M is 1 exactly where the bytes differ.
    uint8_t orAll = 0;
    const uint32_t differing = CountDiffering(A, B, N, orAll);
    if ((orAll & ~1u) == 0)
        return MinkowskiFromDifferences(differing, M);
    return FinishFromIntegerSum(PowerSumByElement(A, B, N, M), M);
}

double MinkowskiFromDifferences(uint32_t k, uint8_t M) {
    if (k > kMaxVecLen || M < 2 || M > 3)
        return FinishFromIntegerSum(k, M);
    return M == 2 ? Finishes().Root2[k] : Finishes().Root3[k];
}

uint16_t HammingDist(const uint8_t* A, const uint8_t* B, uint16_t N) {
    uint8_t orAll = 0;
    return static_cast<uint16_t>(CountDiffering(A, B, N, orAll));  // at most N
}

double TanimotoSim(const uint8_t* A, const uint8_t* B, uint16_t N) {
    uint32_t both = 0;
    uint32_t either = 0;
    CountSet(A, B, N, both, either);
    return TanimotoFromCounts(both, either);
}
