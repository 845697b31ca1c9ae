#include "classify/ValueText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

__extension__ using TWide = unsigned __int128;
static_assert(std::endian::native == std::endian::little, "a word's low byte is the first");

// Room for a value text: the direct path stores a whole 16-byte word.
constexpr size_t kTextRoom = 16;
static_assert(kTextRoom >= kValueKeptChars);
constexpr uint64_t kSpaces = 0x2020202020202020;  // eight of them
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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

// Below this magnitude the 18-digit decimal stays below 0.00001000000000000 and the text is
// 0.0000 with the value's sign. From the upper one on, the margin below grows past what the
// fraction can show, and the decimal path takes every value.
constexpr double kBelowAnyDecimal = 1e-5;
constexpr double kFastPathEnd = 1e12;

// The value text of v (finite, below kFastPathEnd in magnitude) from its binary value directly,
// into out (at least kTextRoom long):
// the magnitude a = m / 2^k times 10^4 split exactly into its integer part and a fraction. The
// 18-digit decimal the text is defined by lies within max(1, a) * 0.5e-13 of a in units of
// the 4th decimal, and the units themselves are multiples of its last place, so unless the
// fraction lies near a half, rounding it up or down is the same decision on the decimal as on
// the binary value. Near a half (about one value in a thousand billion) it gives up and
// returns false, and the decimal path decides.
bool WriteValueTextFast(double v, char* out, size_t& len) {
    const double a = std::fabs(v);
    uint64_t units = 0;  // a * 10^4, rounded by the rule
    if (a >= kBelowAnyDecimal) {
        const uint64_t bits = std::bit_cast<uint64_t>(a);
        const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
        // a >= 1e-5 is a normal double with k between 1 and 69 here.
        const int k = 1075 - static_cast<int>(bits >> 52);
        const TWide p = static_cast<TWide>(m) * 10000u;
        const auto intPart = static_cast<uint64_t>(p >> k);  // below 10^16
        const TWide rest = p - (static_cast<TWide>(intPart) << k);
        // The fraction's first 64 bits, and its distance from a half in the same units: the
        // bits dropped are far below the margin.
        const auto top = static_cast<uint64_t>(k >= 64 ? rest >> (k - 64) : rest << (64 - k));
        const uint64_t half = uint64_t{1} << 63;
        const uint64_t fromHalf = top >= half ? top - half : half - top;
        const auto margin =
            static_cast<uint64_t>(static_cast<int64_t>(std::max(1.0, a) * (2e-13 * 0x1p64)));
        if (fromHalf <= margin)
            return false;
        units = intPart + (top > half ? 1 : 0);
    }
    // The text is built in a 16-byte word and stored at once: written byte by byte and then
    // copied, it made the processor wait for the bytes to reach the copy.
    const uint64_t whole = units / 10000;
    const auto decimals = static_cast<uint32_t>(units % 10000);
    size_t digits = 1;
    for (uint64_t w = whole; w >= 10; w /= 10)
        ++digits;
    const size_t n = (v < 0 ? 1 : 0) + digits + 1 + kValueDecimals;
    if (n > kValueKeptChars)
        return false;  // only the decimal path cuts a text short
    // The characters from the right: each new one goes in front, i.e. at the word's low end,
    // which is the first byte in memory.
    // Two digits at a time from a table of 00 to 99, the decimals first.
    TWide field = 0;
    const auto put = [&field](uint32_t c) { field = field << 8 | c; };
    const auto putPair = [&field](uint32_t pair) {
        field = field << 16 | (static_cast<uint32_t>(kDigitPairs[2 * pair + 1]) << 8 |
                               static_cast<uint32_t>(kDigitPairs[2 * pair]));
    };
    putPair(decimals % 100);
    putPair(decimals / 100);
    put('.');
    uint64_t w = whole;
    while (w >= 100) {
        putPair(static_cast<uint32_t>(w % 100));
        w /= 100;
    }
    if (w >= 10)
        putPair(static_cast<uint32_t>(w));
    else
        put('0' + static_cast<uint32_t>(w));
    if (v < 0)
        put('-');
    const size_t width = std::max(n, kValueFieldWidth);
    if (const size_t pad = width - n; pad > 0)
        field = field << (8 * pad) | kSpaces >> (8 * (sizeof(uint64_t) - pad));
    std::memcpy(out, &field, sizeof field);
    len = width;
    return true;
}

// The two digits of 0 to 99 as a 16-bit word, the tens first in memory.
constexpr auto kPairWords = [] {
    std::array<uint16_t, 100> t{};
    for (uint32_t i = 0; i < 100; ++i)
        t[i] = static_cast<uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
    return t;
}();

// The whole numbers 0 to 999 right-aligned in 3 characters, then the point: "  7.", " 42.".
constexpr auto kWholeHeads = [] {
    std::array<uint32_t, 1000> t{};
    for (uint32_t i = 0; i < 1000; ++i) {
        const uint32_t c0 = i >= 100 ? '0' + i / 100 : ' ';
        const uint32_t c1 = i >= 10 ? '0' + i / 10 % 10 : ' ';
        t[i] = c0 | c1 << 8 | ('0' + i % 10) << 16 | uint32_t{'.'} << 24;
    }
    return t;
}();

// The values the lines nearly always show: not negative and below 10000 once rounded, whose
// text fills the field's 8 characters or, with 4 integer digits, one more. Those are made in a
// handful of operations, as words.
constexpr double kShortEnd = 10000.0;
constexpr uint32_t kShortUnitsEnd = 100000000;  // 10000.0000 in units of the 4th decimal
constexpr uint32_t kWholeHeadsEnd = 1000;

// The text of a short value: its first 8 characters as a word, the first in the low byte, and
// with 4 integer digits the 9th.
struct TShortText {
    uint64_t First8;
    char Ninth;
};

// The text of v when it is in that range, returning its length; 0 for any other value, NaN
// included.
//
// y = v * 10^4 + 0.5 takes two rounded steps, each within y * 2^-53 of the exact result (or
// 2^-1075 below the normal range), and the 18-digit decimal the text is defined by lies within
// max(1, v) * 0.5e-13 of v in units of the 4th decimal. u = trunc(y) and the fraction
// g = y - u are exact. So when g is farther than y * 2^-50 + 1e-12 from 0 and from 1, which
// covers all three with room, the decimal's units plus a half lie between u and u + 1 as y's
// do, and u is the text's units with the half going up; the other values (below one in five
// million near 10000, far fewer for smaller values) are left to the exact paths. u is taken
// before the test, which the processor guesses: the digits need not wait for it. Made in line,
// the words stay in registers. -0.0 passes the first test and gets "  0.0000", as it does on
// the exact paths (it is not below zero).
[[gnu::always_inline]] inline size_t ShortValueText(double v, TShortText& text) {
    if (!(v >= 0.0 && v < kShortEnd))
        return 0;
    const double y = v * 1e4 + 0.5;
    const auto units = static_cast<uint32_t>(static_cast<int32_t>(y));
    const double g = y - static_cast<double>(units);
    if (!(std::fabs(g - 0.5) < 0.5 - (y * 0x1p-50 + 1e-12)))
        return 0;
    if (units >= kShortUnitsEnd)
        return 0;  // 9999.99995 and up round to 10000.0000, a character longer
    // Both divisions from units itself, side by side.
    const uint32_t whole = units / 10000;
    const uint32_t hundreds = units / 100;
    const uint32_t decimalChars = kPairWords[hundreds - 100 * whole] |
                                  static_cast<uint32_t>(kPairWords[units - 100 * hundreds]) << 16;
    if (whole < kWholeHeadsEnd) {
        text.First8 = kWholeHeads[whole] | static_cast<uint64_t>(decimalChars) << 32;
        return kValueFieldWidth;
    }
    text.First8 = kPairWords[whole / 100] | static_cast<uint64_t>(kPairWords[whole % 100]) << 16 |
                  uint64_t{'.'} << 32 | static_cast<uint64_t>(decimalChars) << 40;
    text.Ninth = static_cast<char>(decimalChars >> 24);
    return kValueFieldWidth + 1;
}

// The value text of v into out (at least kTextRoom long); returns its length.
size_t WriteValueText(double v, char* out) {
    if (TShortText shortText{}; const size_t len = ShortValueText(v, shortText)) {
        std::memcpy(out, &shortText.First8, sizeof shortText.First8);
        out[kValueFieldWidth] = shortText.Ninth;
        return len;
    }
    size_t fastLen = 0;
    if (std::fabs(v) < kFastPathEnd && WriteValueTextFast(v, out, fastLen))
        return fastLen;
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

// "Dt[" or "Dh[", n and "] = " into out (at least 16 long); returns the length written.
size_t WriteLineHead(char kind, uint16_t n, char* out) {
    out[0] = 'D';
    out[1] = kind;
    out[2] = '[';
    char* end = std::to_chars(out + 3, out + 8, n).ptr;  // at most 5 digits
    std::memcpy(end, "] = ", 4);
    return static_cast<size_t>(end + 4 - out);
}

// The lines of learning images below 10000 (every set the window loads) with a short value or a
// count below 10000 are put together in registers and stored straight into the line's own
// characters: copied from a buffer, the copy's loads waited for the stores that had just filled
// it, longer than making the text took.
constexpr uint32_t kSmallNumberEnd = 10000;
constexpr uint32_t kEqualsChars = ']' | ' ' << 8 | '=' << 16 | ' ' << 24;  // "] = "

// The digits of x (below kSmallNumberEnd) as a word, the first in the low byte; returns how many.
[[gnu::always_inline]] inline size_t SmallNumberChars(uint32_t x, uint32_t& chars) {
    if (x < 10) {
        chars = '0' + x;
        return 1;
    }
    if (x < 100) {
        chars = kPairWords[x];
        return 2;
    }
    if (x < 1000) {
        chars = ('0' + x / 100) | static_cast<uint32_t>(kPairWords[x % 100]) << 8;
        return 3;
    }
    chars = kPairWords[x / 100] | static_cast<uint32_t>(kPairWords[x % 100]) << 16;
    return 4;
}

// "Dt[" or "Dh[" and the digits of n (below kSmallNumberEnd) as a word, the first character in
// the low byte; "] = " follows at 3 + the count of digits.
uint64_t LineLead(char kind, uint32_t n, size_t& digitCount) {
    uint32_t digits = 0;
    digitCount = SmallNumberChars(n, digits);
    return uint32_t{'D'} | static_cast<uint32_t>(kind) << 8 | uint32_t{'['} << 16 |
           static_cast<uint64_t>(digits) << 24;
}

// size more characters at the end of line, to be written: their first.
char* Extend(std::string& line, size_t size) {
    const size_t old = line.size();
    line.resize(old + size);
    return line.data() + old;
}

}  // namespace

std::string ValueText(double v) {
    char out[kTextRoom];
    return std::string(out, WriteValueText(v, out));
}

void AppendDtLine(std::string& line, uint16_t n, double value) {
    TShortText text{};
    if (const size_t len = n < kSmallNumberEnd ? ShortValueText(value, text) : 0; len > 0) {
        // The lead's word, "] = " over its end and the value's word after it: each store
        // within the line, which is at least 16 long.
        size_t digitCount = 0;
        const uint64_t lead = LineLead('t', n, digitCount);
        char* out = Extend(line, 7 + digitCount + len);
        std::memcpy(out, &lead, sizeof lead);
        std::memcpy(out + 3 + digitCount, &kEqualsChars, sizeof kEqualsChars);
        std::memcpy(out + 7 + digitCount, &text.First8, sizeof text.First8);
        if (len > kValueFieldWidth)
            out[7 + digitCount + kValueFieldWidth] = text.Ninth;
        return;
    }
    char buf[16 + kTextRoom];
    const size_t head = WriteLineHead('t', n, buf);
    line.append(buf, head + WriteValueText(value, buf + head));
}

void AppendDhLine(std::string& line, uint16_t n, uint16_t count) {
    if (n < kSmallNumberEnd && count < kSmallNumberEnd) {
        size_t digitCount = 0;
        const uint64_t lead = LineLead('h', n, digitCount);
        uint32_t countChars = 0;
        const size_t countLen = SmallNumberChars(count, countChars);
        // The count's word may reach past the line (at most 15 long): stored in 16, then cut.
        const size_t old = line.size();
        char* out = Extend(line, 16);
        std::memcpy(out, &lead, sizeof lead);
        std::memcpy(out + 3 + digitCount, &kEqualsChars, sizeof kEqualsChars);
        std::memcpy(out + 7 + digitCount, &countChars, sizeof countChars);
        line.erase(old + 7 + digitCount + countLen);
        return;
    }
    char buf[24];
    const size_t head = WriteLineHead('h', n, buf);
    line.append(buf, std::to_chars(buf + head, buf + sizeof buf, count).ptr);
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
