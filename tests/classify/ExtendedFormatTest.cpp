// The numbers hold only where long double is the x87 extended format; configuring refuses any
// other platform, and this pins the format, and the arithmetic that uses it, where it builds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

static_assert(std::numeric_limits<long double>::digits == 64, "64-bit significand");
static_assert(std::numeric_limits<long double>::max_exponent == 16384, "15-bit exponent");
static_assert(std::numeric_limits<long double>::is_iec559, "IEEE rounding and infinities");

TEST(ExtendedFormatTest, ArithmeticRunsAtTheFullSignificand) {
    // Worked out at run time, not by the compiler: the precision the unit is set to counts (a
    // precision control of 53 bits would keep the format's size and lose these bits).
    volatile long double one = 1.0L;
    volatile long double lastBit = std::ldexp(1.0L, -63);  // one unit in the last place of 1
    volatile long double halfOfIt = std::ldexp(1.0L, -64);
    const long double kept = one + lastBit;
    const long double tie = one + halfOfIt;  // halfway: to even, back to 1
    EXPECT_NE(kept, 1.0L);
    EXPECT_EQ(kept - one, lastBit);
    EXPECT_EQ(tie, 1.0L);
    // The same sum stored into a double loses the bit, as the rounding points expect.
    const double stored = static_cast<double>(kept);
    EXPECT_EQ(stored, 1.0);
}

}  // namespace
