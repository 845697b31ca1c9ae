#include "classify/BestIndex.h"

namespace {

// A value replaces the best when better(value, best) holds: a strict "less" keeps the first of
// equal values, a "greater or equal" the last. V[0] is value 1.
template <typename T, typename Better>
uint16_t BestIndex(const T* V, uint16_t N, Better better) {
    if (N < 2)
        return 1;
    T best = V[0];
    uint16_t bestPos = 1;
    for (int i = 1; i < N; ++i) {
        if (better(V[i], best)) {
            best = V[i];
            bestPos = static_cast<uint16_t>(i + 1);
        }
    }
    return bestPos;
}

}  // namespace

uint16_t IndexOfMinReal(const double* V, uint16_t N) {
    return BestIndex(V, N, [](double v, double best) { return v < best; });
}

uint16_t IndexOfMinWord(const uint16_t* V, uint16_t N) {
    return BestIndex(V, N, [](uint16_t v, uint16_t best) { return v < best; });
}

uint16_t IndexOfMaxReal(const double* V, uint16_t N) {
    return BestIndex(V, N, [](double v, double best) { return v >= best; });
}
