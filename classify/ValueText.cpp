#include "classify/ValueText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr size_t kFieldWidth = 8;
constexpr size_t kKeptChars = 12;
constexpr int kSignificantDigits = 18;
constexpr int kMaxDecimals = 17;
constexpr int kDecimals = 4;

std::string Framed(std::string text) {
    if (text.size() < kFieldWidth)
        text.insert(0, kFieldWidth - text.size(), ' ');
    if (text.size() > kKeptChars)
        text.resize(kKeptChars);
    return text;
}

// The magnitude a (finite, >= 0) as a decimal of 18 significant digits with at most 17 after
// the point, correctly rounded from its binary value, split into integer and fraction digits.
// std::to_chars gives the same correctly rounded digits as printf, several times faster.
void ShortDecimal(double a, std::string& intDigits, std::string& fracDigits) {
    char buf[64];
    // d.ddddddddddddddddde+XX: the 18 significant digits and the decimal exponent.
    const char* end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific,
                                    kSignificantDigits - 1)
                          .ptr;
    const char* e = std::find(static_cast<const char*>(buf), end, 'e');
    int exp10 = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exp10);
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
        end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, kMaxDecimals).ptr;
        const char* point = std::find(static_cast<const char*>(buf), end, '.');
        intDigits.assign(buf, static_cast<size_t>(point - buf));
        fracDigits.assign(point + 1, end);
    }
}

}  // namespace

std::string ValueText(double v) {
    if (std::isnan(v))
        return Framed("NAN");
    if (std::isinf(v))
        return Framed(v < 0 ? "-INF" : "INF");

    std::string intDigits;
    std::string fracDigits;
    ShortDecimal(std::fabs(v), intDigits, fracDigits);

    // Round the decimal to 4 places: a 5th decimal of 5 or more is a half or more of the last
    // place, which goes up in magnitude, i.e. away from zero.
    const bool roundUp = fracDigits.size() > kDecimals && fracDigits[kDecimals] >= '5';
    fracDigits.resize(kDecimals, '0');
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
    size_t intLen = digits.size() - kDecimals;
    size_t lead = 0;
    while (lead + 1 < intLen && digits[lead] == '0')
        ++lead;

    std::string text;
    if (v < 0)
        text += '-';
    text.append(digits, lead, intLen - lead);
    text += '.';
    text.append(digits, intLen, kDecimals);
    return Framed(text);
}

std::string IntText(uint32_t v) {
    return std::to_string(v);
}

std::string DtLine(uint16_t n, double value) {
    return "Dt[" + IntText(n) + "] = " + ValueText(value);
}

std::string DhLine(uint16_t n, uint16_t count) {
    return "Dh[" + IntText(n) + "] = " + IntText(count);
}

std::array<std::string, kMomentLineCount> MomentLines(const TMoments& m) {
    return {
        "Dots = " + IntText(m.Dots),
        "Xmin = " + IntText(m.Xmin),
        "Xmax = " + IntText(m.Xmax),
        "Ymin = " + IntText(m.Ymin),
        "Ymax = " + IntText(m.Ymax),
        "Xrange = " + IntText(m.Xrange),
        "Yrange = " + IntText(m.Yrange),
        "X_int_mean = " + IntText(m.X_int_mean),
        "Y_int_mean = " + IntText(m.Y_int_mean),
        "Xmean = " + ValueText(m.Xmean),
        "Ymean = " + ValueText(m.Ymean),
        "X_rel_mean = " + ValueText(m.X_rel_mean),
        "Y_rel_mean = " + ValueText(m.Y_rel_mean),
        "X_moment = " + ValueText(m.X_moment),
        "Y_moment = " + ValueText(m.Y_moment),
        "X2_moment = " + ValueText(m.X2_moment),
        "Y2_moment = " + ValueText(m.Y2_moment),
        "XY_moment = " + ValueText(m.XY_moment),
    };
}
