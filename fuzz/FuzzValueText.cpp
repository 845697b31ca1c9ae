// Formats arbitrary doubles as result-line value texts and checks them against an independent
// rounding: never more than 12 characters, exactly 4 decimals, a minus sign for every negative
// value, and, where the 12-character cut leaves all decimals, the value rounded half away from
// zero at 4 decimals (near-ties, where the 18-digit judgement decides, are only checked to lie
// within one unit of the fourth decimal).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "classify/ValueText.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < sizeof(double))
        return -1;
    double v;
    std::memcpy(&v, data, sizeof v);
    // Values of the size results have most of the time: scale some inputs into that range.
    if (size > sizeof(double) && (data[sizeof(double)] & 1) && std::isfinite(v)) {
        v = std::fmod(v, 1e7);
    }

    const std::string text = ValueText(v);
    Check(text.size() <= 12);
    if (!std::isfinite(v))
        return 0;
    Check(text.size() >= 8);

    const bool negative = std::signbit(v) && v != 0;
    const std::size_t first = text.find_first_not_of(' ');
    Check(first != std::string::npos);
    Check((text[first] == '-') == negative);
    // Leading blanks only to fill the 8-character field.
    Check(first == 0 || text.size() == 8);

    // Texts the cut shortened keep their integer digits and the point only partly.
    if (text.size() == 12 && text.find('.') != std::string::npos &&
        text.size() - text.find('.') - 1 < 4)
        return 0;
    const std::size_t point = text.find('.');
    if (point == std::string::npos)
        return 0;  // 11 or more integer digits: all decimals cut
    Check(text.size() - point - 1 == 4);
    for (std::size_t i = first + negative; i < text.size(); ++i)
        Check(i == point || (text[i] >= '0' && text[i] <= '9'));

    // The independent rounding, in long double: |v| x 10^4, halves away from zero.
    const long double scaled = std::fabs(static_cast<long double>(v)) * 10000.0L;
    if (scaled > 1e15L)
        return 0;  // past the precision this check has
    const long double frac = scaled - std::floor(scaled);
    const std::string digits = text.substr(first + negative);
    const long double shown = std::strtold(digits.c_str(), nullptr) * 10000.0L;
    const long double expected = std::floor(scaled + 0.5L);
    if (std::fabs(frac - 0.5L) > 1e-9L) {
        Check(std::fabs(shown - expected) < 0.5L);
    } else {
        Check(std::fabs(shown - scaled) <= 1.0L);
    }
    return 0;
}
