#pragma once
// Which of the learning images is the best, and which of equal values wins: the one rule every
// calculation, best-index routine and search follows. The images are met in order; a value
// replaces the best so far when Better says so.

#include <cstdint>

enum class TBestRule : uint8_t {
    FirstSmallest,  // distances: the first of the smallest
    LastLargest,    // similarities: the last of the largest
};

// Whether value, met after best, replaces it under rule: a strict "less" keeps the first of
// equal values, a "greater or equal" the last.
template <typename T>
constexpr bool Better(TBestRule rule, T value, T best) {
    return rule == TBestRule::FirstSmallest ? value < best : value >= best;
}

// Whether image a (value, number) ranks before image b under rule, as the best is chosen: the
// better value first; of equal values the one the rule keeps, which is the later one where a
// later equal value replaces the best.
template <typename T>
constexpr bool RanksBefore(TBestRule rule, T aValue, uint32_t aN, T bValue, uint32_t bN) {
    if (aValue != bValue)
        return Better(rule, aValue, bValue);
    return Better(rule, aValue, aValue) ? aN > bN : aN < bN;
}
