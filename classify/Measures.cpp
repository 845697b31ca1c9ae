#include "classify/Measures.h"

#include <cmath>
#include <cstring>

#include "base/Errors.h"

namespace {

// Sums of cubes below this are reported as distance 0 and never reach the logarithm.
constexpr long double kCubeThreshold = 1e-6L;
constexpr long double kOneThird = 1.0L / 3.0L;

// The last step of the order-3 distance, from the double sum of cubes.
double CubeRootOrZero(double s) {
    if (static_cast<long double>(s) < kCubeThreshold) return 0.0;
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

// Eight bytes at a time. Each counting word holds eight byte lanes of 0 or 1; a lane gets at
// most 1 per word added, so an accumulator is folded before any lane could pass 255.
constexpr uint64_t kLaneOnes = 0x0101010101010101ULL;
constexpr uint64_t kLaneLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kLaneEven = 0x00FF00FF00FF00FFULL;
constexpr int kWordsPerFold = 255;

uint64_t LoadWord(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// 1 in each lane whose byte is non-zero, 0 elsewhere: bit 7 of (low 7 bits + 0x7F) is set when
// the low 7 bits are not all zero, and no lane carries into the next.
uint64_t NonZeroLanes(uint64_t x) { return ((((x & kLaneLow7) + kLaneLow7) | x) >> 7) & kLaneOnes; }

// Sum of the eight byte lanes (each at most 255).
uint32_t FoldLanes(uint64_t acc) {
    acc = (acc & kLaneEven) + ((acc >> 8) & kLaneEven);  // four 16-bit lanes, each <= 510
    return static_cast<uint32_t>((acc * 0x0001000100010001ULL) >> 48);
}

// Integer power |a - b|^m of two bytes, for the pixel path's odd bytes.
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
    if (M < 1 || M > 3) return 0.0;
    // For 0/1 pixels |a - b|^M is a XOR b; a word with any other byte is summed byte by byte.
    uint64_t sum = 0;
    int i = 0;
    while (i + 8 <= N) {
        uint64_t acc = 0;
        for (int w = 0; w < kWordsPerFold && i + 8 <= N; ++w, i += 8) {
            const uint64_t a = LoadWord(A + i);
            const uint64_t b = LoadWord(B + i);
            if (((a | b) & ~kLaneOnes) == 0) {
                acc += a ^ b;
            } else {
                for (int j = i; j < i + 8; ++j) sum += BytePower(A[j], B[j], M);
            }
        }
        sum += FoldLanes(acc);
    }
    for (; i < N; ++i) sum += BytePower(A[i], B[i], M);
    return FinishFromIntegerSum(sum, M);
}

uint16_t HammingDist(const uint8_t* A, const uint8_t* B, uint16_t N) {
    uint32_t count = 0;
    int i = 0;
    while (i + 8 <= N) {
        uint64_t acc = 0;
        for (int w = 0; w < kWordsPerFold && i + 8 <= N; ++w, i += 8) {
            acc += NonZeroLanes(LoadWord(A + i) ^ LoadWord(B + i));
        }
        count += FoldLanes(acc);
    }
    for (; i < N; ++i) count += A[i] != B[i];
    return static_cast<uint16_t>(count);  // at most N
}

double TanimotoSim(const uint8_t* A, const uint8_t* B, uint16_t N) {
    uint32_t both = 0;
    uint32_t either = 0;
    int i = 0;
    while (i + 8 <= N) {
        uint64_t accBoth = 0;
        uint64_t accEither = 0;
        for (int w = 0; w < kWordsPerFold && i + 8 <= N; ++w, i += 8) {
            const uint64_t a = NonZeroLanes(LoadWord(A + i));
            const uint64_t b = NonZeroLanes(LoadWord(B + i));
            accBoth += a & b;
            accEither += a | b;
        }
        both += FoldLanes(accBoth);
        either += FoldLanes(accEither);
    }
    for (; i < N; ++i) {
        both += A[i] != 0 && B[i] != 0;
        either += A[i] != 0 || B[i] != 0;
    }
    if (either == 0) throw InvalidFloatOpError();  // 0 / 0
    return static_cast<double>(static_cast<long double>(both) / either);
}

uint16_t HammingDistByElement(const uint8_t* A, const uint8_t* B, uint16_t N) {
    uint16_t count = 0;
    for (int i = 0; i < N; ++i) {
        if (A[i] != B[i]) ++count;
    }
    return count;
}

double TanimotoSimByElement(const uint8_t* A, const uint8_t* B, uint16_t N) {
    uint16_t both = 0;
    uint16_t either = 0;
    for (int i = 0; i < N; ++i) {
        if (A[i] != 0 && B[i] != 0) ++both;
        if (A[i] != 0 || B[i] != 0) ++either;
    }
    if (either == 0) throw InvalidFloatOpError();  // 0 / 0
    return static_cast<double>(static_cast<long double>(both) / either);
}
