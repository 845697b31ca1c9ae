#include "classify/ValueText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The value text with its digits from printf, as it was first written: the reference for the
// digits that std::to_chars now gives.
std::string Framed(std::string text) {
    if (text.size() < kValueFieldWidth)
        text.insert(0, kValueFieldWidth - text.size(), ' ');
    if (text.size() > kValueKeptChars)
        text.resize(kValueKeptChars);
    return text;
}

// The magnitude a (finite, >= 0) as a decimal of 18 significant digits with at most 17 after
// the point, correctly rounded from its binary value, split into integer and fraction digits.
void PrintfShortDecimal(double a, std::string& intDigits, std::string& fracDigits) {
    char buf[64];
    // d.ddddddddddddddddde+XX: the 18 significant digits and the decimal exponent.
    std::snprintf(buf, sizeof buf, "%.*e", kValueSignificantDigits - 1, a);
    const char* e = std::strchr(buf, 'e');
    const int exp10 = std::atoi(e + 1);
    if (exp10 >= 0) {
        std::string digits(1, buf[0]);
        digits.append(buf + 2, static_cast<size_t>(e - (buf + 2)));
        const size_t intLen = static_cast<size_t>(exp10) + 1;
        if (digits.size() < intLen)
            digits.append(intLen - digits.size(), '0');
        intDigits = digits.substr(0, intLen);
        fracDigits = digits.substr(intLen);
    } else {
        // Below 1 the 18th significant digit lies beyond the 17th decimal: round at the 17th.
        std::snprintf(buf, sizeof buf, "%.*f", kValueMaxDecimals, a);
        const char* point = std::strchr(buf, '.');
        intDigits.assign(buf, static_cast<size_t>(point - buf));
        fracDigits.assign(point + 1);
    }
}

std::string PrintfValueText(double v) {
    if (std::isnan(v))
        return Framed("NAN");
    if (std::isinf(v))
        return Framed(v < 0 ? "-INF" : "INF");

    std::string intDigits;
    std::string fracDigits;
    PrintfShortDecimal(std::fabs(v), intDigits, fracDigits);

    // Round the decimal to 4 places: a 5th decimal of 5 or more is a half or more of the last
    // place, which goes up in magnitude, i.e. away from zero.
    const bool roundUp = fracDigits.size() > kValueDecimals && fracDigits[kValueDecimals] >= '5';
    fracDigits.resize(kValueDecimals, '0');
    std::string digits = intDigits + fracDigits;
    if (roundUp) {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0) {
            digits.insert(0, 1, '1');
        } else {
            ++digits[i - 1];
        }
    }
    size_t intLen = digits.size() - kValueDecimals;
    size_t lead = 0;
    while (lead + 1 < intLen && digits[lead] == '0')
        ++lead;

    std::string text;
    if (v < 0)
        text += '-';
    text.append(digits, lead, intLen - lead);
    text += '.';
    text.append(digits, intLen, kValueDecimals);
    return Framed(text);
}

// Random doubles of every magnitude the lines meet and beyond, halves at the 5th decimal and
// values near 18-digit ties: the texts equal the printf-based ones byte for byte.
TEST(ValueText, DigitsEqualPrintfsOnRandomValues) {
    std::mt19937_64 rng(2718);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 100000; ++i) {
        double v = 0;
        switch (i % 4) {
            case 0:  // any bit pattern that is a finite double
                do {
                    v = std::bit_cast<double>(rng());
                } while (!std::isfinite(v));
                break;
            case 1:  // the range of distances and features
                v = std::ldexp(unit(rng), static_cast<int>(rng() % 40) - 20);
                break;
            case 2:  // halves and near-halves at the 5th decimal
                v = (static_cast<double>(rng() % 100000000) + 0.5) / 100000.0;
                v = std::nextafter(v, (rng() & 1) ? 1e9 : -1e9);
                break;
            case 3:  // quotients of small counts, as Tanimoto gives
                v = static_cast<double>(rng() % 2501) / static_cast<double>(1 + rng() % 2500);
                break;
        }
        if (rng() & 1)
            v = -v;
        ASSERT_EQ(ValueText(v), PrintfValueText(v)) << std::hexfloat << v;
    }
}

// Where the text is made two ways, from the binary value directly and, near a half or out of
// its range, from the 18-digit decimal: halves and their neighbours a few places away at every
// magnitude up to 10^13, the ends of the direct range, and values that round to zero.
TEST(ValueText, DigitsEqualPrintfsAtHalvesOfEveryMagnitude) {
    std::mt19937_64 rng(1618);
    std::vector<double> values = {1e-5,       0.99999e-5, 5e-5,   4.9999999999999e-5, 1e13,
                                  9.99999e12, 0x1p52,     0x1p53, 9007199254740993.0, 1e-300,
                                  0x1p-1074};
    for (int i = 0; i < 200000; ++i) {
        // A half at the 5th decimal, scaled to 10^e, then a few doubles either way.
        const int e = static_cast<int>(rng() % 18) - 5;
        const double units =
            std::floor(std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, e + 4));
        double v = (units + 0.5) / 10000.0;
        const int steps = static_cast<int>(rng() % 9) - 4;
        for (int s = 0; s < std::abs(steps); ++s)
            v = std::nextafter(v, steps < 0 ? 0.0 : 1e300);
        values.push_back(v);
    }
    for (const double v : values) {
        for (const double x : {v, -v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)})
            ASSERT_EQ(ValueText(x), PrintfValueText(x)) << std::hexfloat << x;
    }
    EXPECT_EQ(ValueText(-0.0), PrintfValueText(-0.0));
}

struct TextCase {
    double v;
    const char* text;
};

TEST(ValueText, FixedPointFourDecimalsInEightCharacters) {
    const TextCase cases[] = {
        {2.5, "  2.5000"},
        {17.0, " 17.0000"},
        {1234.5, "1234.5000"},
        {-0.5, " -0.5000"},
        {0.0, "  0.0000"},
        {1.0 / 3.0, "  0.3333"},
        {10.0 / 9.0, "  1.1111"},
        {99.99994, " 99.9999"},
        // Halves go away from zero, where printf would round the exact binary halves to even.
        {0.03125, "  0.0313"},  // 1/32, a Tanimoto value
        {0.40625, "  0.4063"},  // 13/32
        {-0.03125, " -0.0313"},
        {0.00005, "  0.0001"},
        {2.00015, "  2.0002"},
        // Carries through every digit.
        {0.99995, "  1.0000"},
        {9.99995, " 10.0000"},
        {-9.99995, "-10.0000"},
        {-99.99995, "-99.9999"},
        // Negative values keep their sign when they round to zero.
        {-0.00004, " -0.0000"},
        {-0x1p-55, " -0.0000"},
        {0x1p-55, "  0.0000"},
        // Only the first 12 characters are kept.
        {-999999.5, "-999999.5000"},
        {9999999.5, "9999999.5000"},
        {10000000.0, "10000000.000"},
        {12345678.98765, "12345678.987"},
        {-1000000.0, "-1000000.000"},
        {-123456789.0, "-123456789.0"},
        {1e22, "100000000000"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(ValueText(c.v), c.text) << "value " << c.v;
    }
}

TEST(ValueText, HalvesJudgedOnEighteenDigitsAtMostSeventeenDecimals) {
    // Decimal expansions of the doubles (exact), and what the rule makes of them:
    const TextCase cases[] = {
        // 1.00104999999999999538...: 18 significant digits give 1.00105000000000000, a half,
        // which goes up; rounding the exact binary value would give 1.0010.
        {1.00105, "  1.0011"},
        {-1.00105, " -1.0011"},
        // 0.000149999999999999986859...: 18 significant digits would reach the 21st decimal
        // and stay below the half, but only 17 decimals count: 0.00015000000000000, up.
        {0.00015, "  0.0002"},
        {-0.00015, " -0.0002"},
        // 1.00144999999999995132...: 18 digits keep it below the half, where 17 would not.
        {1.00145, "  1.0014"},
        // 9999999.99994999915...: 18 digits keep it below the half.
        {9999999.99995, "9999999.9999"},
        // 0.40624999999999994449 (the double below 13/32): 0.40624999999999994, down.
        {0x1.9ffffffffffffp-2, "  0.4062"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(ValueText(c.v), c.text) << "value " << c.v;
    }
}

TEST(ResultLines, CalculationLines) {
    EXPECT_EQ(DtLine(3, 2.5), "Dt[3] =   2.5000");
    EXPECT_EQ(DtLine(1, 17.0), "Dt[1] =  17.0000");
    EXPECT_EQ(DtLine(100, 0.03125), "Dt[100] =   0.0313");
    EXPECT_EQ(DtLine(7, 12345678.98765), "Dt[7] = 12345678.987");
    EXPECT_EQ(DhLine(12, 40), "Dh[12] = 40");
    EXPECT_EQ(DhLine(1, 0), "Dh[1] = 0");
}

// The lines are put together from words stored into the line, for learning images and counts
// below 10000 and short values, and from the value text otherwise: every length of the number,
// the ends of the short values (999.99995 and 9999.99995 grow by a character), values out of
// their range, and random values at halves, each line appended to a line that already holds text.
TEST(ResultLines, LinesEqualTheirPartsAtEveryLength) {
    const uint16_t numbers[] = {1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535};
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0x1p-1074,
                                  0.00005,
                                  0.03125,
                                  999.99994999,
                                  999.99995,
                                  std::nextafter(999.99995, 0.0),
                                  1000.0,
                                  1234.56785,
                                  9999.99994999,
                                  9999.99995,
                                  std::nextafter(9999.99995, 0.0),
                                  std::nextafter(10000.0, 0.0),
                                  10000.0,
                                  -2.5,
                                  2500.0,
                                  std::sqrt(2500.0 - 1),
                                  std::cbrt(2500.0 - 1),
                                  1e13,
                                  std::nan("")};
    std::mt19937_64 rng(3141);
    for (int i = 0; i < 20000; ++i) {
        // A half at the 5th decimal below 10^4, a few doubles either way.
        double v = (static_cast<double>(rng() % 100000000) + 0.5) / 10000.0;
        const int steps = static_cast<int>(rng() % 5) - 2;
        for (int s = 0; s < std::abs(steps); ++s)
            v = std::nextafter(v, steps < 0 ? 0.0 : 1e300);
        values.push_back(v);
    }
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
        const uint16_t n = numbers[i % std::size(numbers)];
        const std::string head = "Dt[" + std::to_string(n) + "] = ";
        line.assign("x");
        AppendDtLine(line, n, values[i]);
        ASSERT_EQ(line, "x" + head + PrintfValueText(values[i])) << std::hexfloat << values[i];
    }
    for (const uint16_t n : numbers) {
        for (const uint16_t count : numbers) {
            line.assign("Dt[1] =   0.0000");
            AppendDhLine(line, n, count);
            EXPECT_EQ(line,
                      "Dt[1] =   0.0000Dh[" + std::to_string(n) + "] = " + std::to_string(count));
        }
        EXPECT_EQ(DhLine(n, 0), "Dh[" + std::to_string(n) + "] = 0");
    }
}

TEST(ResultLines, MomentLinesInOrder) {
    TMoments m{};
    m.Dots = 8;
    m.Xmin = 6;
    m.Xmax = 9;
    m.Ymin = 1;
    m.Ymax = 2;
    m.Xrange = 3;
    m.Yrange = 1;
    m.X_int_mean = 8;
    m.Y_int_mean = 2;
    m.Xmean = 7.5;
    m.Ymean = 1.5;
    m.X_rel_mean = 0.5;
    m.Y_rel_mean = 0.5;
    m.X_moment = 0.0;
    m.Y_moment = -0x1p-55;
    m.X2_moment = 10.0 / 9.0;
    m.Y2_moment = 2.0;
    m.XY_moment = 0x1p-55;
    const auto lines = MomentLines(m);
    const char* expected[kMomentLineCount] = {
        "Dots = 8",
        "Xmin = 6",
        "Xmax = 9",
        "Ymin = 1",
        "Ymax = 2",
        "Xrange = 3",
        "Yrange = 1",
        "X_int_mean = 8",
        "Y_int_mean = 2",
        "Xmean =   7.5000",
        "Ymean =   1.5000",
        "X_rel_mean =   0.5000",
        "Y_rel_mean =   0.5000",
        "X_moment =   0.0000",
        "Y_moment =  -0.0000",
        "X2_moment =   1.1111",
        "Y2_moment =   2.0000",
        "XY_moment =   0.0000",
    };
    for (int i = 0; i < kMomentLineCount; ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

}  // namespace
