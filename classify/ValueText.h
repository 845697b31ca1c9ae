#pragma once
// The texts of the classification window's result lines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "classify/Moments.h"

// A real value in fixed point with exactly 4 decimals, right-aligned in 8 characters, of which
// only the first 12 characters are kept (longer texts are not padded). The value is first
// taken to 18 significant digits, correctly rounded and with at most 17 digits after the
// point; that decimal is rounded to 4 decimals with a half going away from zero (0.03125 gives
// 0.0313). Every negative value keeps its minus sign, also when it rounds to zero ("-0.0000").
std::string ValueText(double v);
// Those numbers, for the code that forms the text.
constexpr int kValueSignificantDigits = 18;
constexpr int kValueMaxDecimals = 17;
constexpr int kValueDecimals = 4;
constexpr std::size_t kValueFieldWidth = 8;
constexpr std::size_t kValueKeptChars = 12;

// "Dt[n] = " and the value text: the line of a Minkowski distance or a Tanimoto similarity.
std::string DtLine(uint16_t n, double value);
// "Dh[n] = " and the count: the line of a Hamming distance.
std::string DhLine(uint16_t n, uint16_t count);
// The same lines appended to line, which can be reused from one line to the next.
void AppendDtLine(std::string& line, uint16_t n, double value);
void AppendDhLine(std::string& line, uint16_t n, uint16_t count);

// The 18 labelled lines of a moments record, in the order they are listed.
constexpr int kMomentLineCount = 18;
std::array<std::string, kMomentLineCount> MomentLines(const TMoments& m);
