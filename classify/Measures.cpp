#include "classify/Measures.h"

#include <cmath>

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

double MinkowskiFromDifferences(uint32_t k, uint8_t M) {
    if (k > kMaxVecLen || M < 2 || M > 3)
        return FinishFromIntegerSum(k, M);
    return M == 2 ? Finishes().Root2[k] : Finishes().Root3[k];
}
