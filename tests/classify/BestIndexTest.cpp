/*
 * Checks the searches that pick the best entry of a list. Positions count from 1; a tie for
 * smallest goes to the first entry, a tie for largest to the last. A list of fewer than two values
 * gives 1.
 */
#include "classify/BestIndex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RealCase {
    std::vector<double> v;
    // Expected positions, not values: {3.0, 1.0, 1.0} has its first 1.0 at 2 and its largest at 1.
    uint16_t min, max;
};

TEST(BestIndex, RealListsFirstSmallestLastLargest) {
    const RealCase cases[] = {
        {{3.0, 1.0, 1.0}, 2, 1},
        {{0.5, 0.7, 0.7}, 1, 3},
        {{2.0, 2.0, 2.0, 2.0}, 1, 4},
        {{1.0, 0.0, 5.0, 0.0, 5.0}, 2, 5},
        {{7.0}, 1, 1},
        // Exact comparison: one ulp apart is apart.
        {{1.0, 0x1.fffffffffffffp-1, 1.0}, 2, 3},
        {{0x1.0000000000001p+0, 1.0}, 2, 1},
    };
    for (const RealCase& c : cases) {
        const auto n = static_cast<uint16_t>(c.v.size());
        EXPECT_EQ(IndexOfMinReal(c.v.data(), n), c.min);
        EXPECT_EQ(IndexOfMaxReal(c.v.data(), n), c.max);
    }
}

TEST(BestIndex, WordListsFirstSmallestUnsigned) {
    const uint16_t a[] = {4, 2, 2};
    // Read as signed 16-bit words, 40000 would be -25536 and win at position 2; unsigned, 7 wins
    // at 3.
    const uint16_t b[] = {65535, 40000, 7, 65535};
    const uint16_t c[] = {0, 0};
    EXPECT_EQ(IndexOfMinWord(a, 3), 2);
    EXPECT_EQ(IndexOfMinWord(b, 4), 3);
    EXPECT_EQ(IndexOfMinWord(c, 2), 1);
}

TEST(BestIndex, FewerThanTwoValuesGiveOneWithoutReading) {
    const double one[] = {9.0};
    const uint16_t word[] = {9};
    for (uint16_t n : {0, 1}) {
        EXPECT_EQ(IndexOfMinReal(one, n), 1);
        EXPECT_EQ(IndexOfMaxReal(one, n), 1);
        EXPECT_EQ(IndexOfMinWord(word, n), 1);
    }
    // With a null pointer, reading an element before testing the length would crash here.
    EXPECT_EQ(IndexOfMinReal(nullptr, 0), 1);
    EXPECT_EQ(IndexOfMinWord(nullptr, 0), 1);
    EXPECT_EQ(IndexOfMaxReal(nullptr, 0), 1);
}

TEST(BestIndex, HundredValues) {
    std::vector<double> v(100, 3.0);
    // Equal smallest at offsets 41 and 77: the first wins, so 41 + 1 = 42.
    v[41] = 1.0;
    v[77] = 1.0;
    // Equal largest at offsets 10 and 90: the last wins, so 90 + 1 = 91.
    v[10] = 9.0;
    v[90] = 9.0;
    EXPECT_EQ(IndexOfMinReal(v.data(), 100), 42);
    EXPECT_EQ(IndexOfMaxReal(v.data(), 100), 91);
}

}  // namespace
