#include "classify/ValueText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// text padded on the left to the field width and cut to the kept characters, into out (at
// least kValueKeptChars long); returns the length written.
size_t Framed(const char* text, size_t len, char* out) {
    const size_t pad = len < kValueFieldWidth ? kValueFieldWidth - len : 0;
    std::memset(out, ' ', pad);
    const size_t kept = std::min(len, kValueKeptChars - pad);
    std::memcpy(out + pad, text, kept);
    return pad + kept;
}

// The digits of the magnitude a (finite, >= 0) as a decimal of 18 significant digits with at
// most 17 after the point, correctly rounded from its binary value: written to digits, the
// integer part first (intLen digits, at least 1); returns the count of all digits.
// std::to_chars gives the same correctly rounded digits as printf, several times faster.
size_t ShortDecimal(double a, char* digits, size_t& intLen) {
    char buf[64];
    // d.ddddddddddddddddde+XX: the 18 significant digits and the decimal exponent.
    const char* end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific,
                                    kValueSignificantDigits - 1)
                          .ptr;
    const char* e = std::find(static_cast<const char*>(buf), end, 'e');
    int exp10 = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exp10);
    size_t n = 0;
    if (exp10 >= 0) {
        digits[n++] = buf[0];
        for (const char* p = buf + 2; p < e; ++p)
            digits[n++] = *p;
        intLen = static_cast<size_t>(exp10) + 1;
        while (n < intLen)
            digits[n++] = '0';
    } else {
        // Below 1 the 18th significant digit lies beyond the 17th decimal: round at the 17th.
        end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, kValueMaxDecimals)
                  .ptr;
        const char* point = std::find(static_cast<const char*>(buf), end, '.');
        for (const char* p = buf; p < end; ++p) {
            if (p != point)
                digits[n++] = *p;
        }
        intLen = static_cast<size_t>(point - buf);
    }
    return n;
}

// A double has at most 309 integer digits; room for them, the decimals, a carry and a sign.
constexpr size_t kMaxTextLen = 320;

// The value text of v into out (at least kValueKeptChars long); returns its length.
size_t WriteValueText(double v, char* out) {
    if (std::isnan(v))
        return Framed("NAN", 3, out);
    if (std::isinf(v))
        return v < 0 ? Framed("-INF", 4, out) : Framed("INF", 3, out);

    char buf[kMaxTextLen];
    char* digits = buf + 1;  // buf[0] takes a carry out of the first digit
    size_t intLen = 0;
    const size_t count = ShortDecimal(std::fabs(v), digits, intLen);

    // Round the decimal to 4 places: a 5th decimal of 5 or more is a half or more of the last
    // place, which goes up in magnitude, i.e. away from zero.
    const bool roundUp = count > intLen + kValueDecimals && digits[intLen + kValueDecimals] >= '5';
    for (size_t i = count; i < intLen + kValueDecimals; ++i)
        digits[i] = '0';
    if (roundUp) {
        size_t i = intLen + kValueDecimals;
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0) {
            *--digits = '1';
            ++intLen;
        } else {
            ++digits[i - 1];
        }
    }
    size_t lead = 0;
    while (lead + 1 < intLen && digits[lead] == '0')
        ++lead;

    char text[kMaxTextLen];
    size_t len = 0;
    if (v < 0)
        text[len++] = '-';
    std::memcpy(text + len, digits + lead, intLen - lead);
    len += intLen - lead;
    text[len++] = '.';
    std::memcpy(text + len, digits + intLen, kValueDecimals);
    len += kValueDecimals;
    return Framed(text, len, out);
}

void AppendInt(std::string& line, uint32_t v) {
    char buf[16];
    line.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

std::string ValueText(double v) {
    char out[kValueKeptChars];
    return std::string(out, WriteValueText(v, out));
}

void AppendDtLine(std::string& line, uint16_t n, double value) {
    line += "Dt[";
    AppendInt(line, n);
    line += "] = ";
    char text[kValueKeptChars];
    line.append(text, WriteValueText(value, text));
}

void AppendDhLine(std::string& line, uint16_t n, uint16_t count) {
    line += "Dh[";
    AppendInt(line, n);
    line += "] = ";
    AppendInt(line, count);
}

std::string DtLine(uint16_t n, double value) {
    std::string line;
    AppendDtLine(line, n, value);
    return line;
}

std::string DhLine(uint16_t n, uint16_t count) {
    std::string line;
    AppendDhLine(line, n, count);
    return line;
}

std::array<std::string, kMomentLineCount> MomentLines(const TMoments& m) {
    return {
        "Dots = " + std::to_string(m.Dots),
        "Xmin = " + std::to_string(m.Xmin),
        "Xmax = " + std::to_string(m.Xmax),
        "Ymin = " + std::to_string(m.Ymin),
        "Ymax = " + std::to_string(m.Ymax),
        "Xrange = " + std::to_string(m.Xrange),
        "Yrange = " + std::to_string(m.Yrange),
        "X_int_mean = " + std::to_string(m.X_int_mean),
        "Y_int_mean = " + std::to_string(m.Y_int_mean),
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
