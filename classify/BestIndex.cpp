#include "classify/BestIndex.h"

#include "classify/BestRule.h"

namespace {

// The best under rule, a value replacing the best so far where Better says so. V[0] is value 1.
template <typename T>
uint16_t BestIndex(const T* V, uint16_t N, TBestRule rule) {
    if (N < 2)
        return 1;
    T best = V[0];
    uint16_t bestPos = 1;
    for (int i = 1; i < N; ++i) {
        if (Better(rule, V[i], best)) {
            best = V[i];
            bestPos = static_cast<uint16_t>(i + 1);
        }
    }
    return bestPos;
}

}  // namespace

uint16_t IndexOfMinReal(const double* V, uint16_t N) {
    return BestIndex(V, N, TBestRule::FirstSmallest);
}

uint16_t IndexOfMinWord(const uint16_t* V, uint16_t N) {
    return BestIndex(V, N, TBestRule::FirstSmallest);
}

uint16_t IndexOfMaxReal(const double* V, uint16_t N) {
    return BestIndex(V, N, TBestRule::LastLargest);
}
