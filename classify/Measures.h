#pragma once
// Distance and similarity measures between two vectors of N elements (N at most 2500 in use).
// A and B point at element 1 of the caller's vectors; nothing is kept between calls.
//
// The results are fixed to the last bit: differences, products and sums are formed in extended
// precision (long double, the x87 80-bit format) and rounded to double exactly where noted.

#include <cstdint>

#include "base/Errors.h"

// Minkowski distance of order M (1, 2 or 3) between two real vectors, element by element:
//   M = 1: S += |A_i - B_i|, each difference and each sum rounded to double; result S.
//   M = 2: S += (A_i - B_i)^2, the square formed in extended and rounded to double, each sum
//          rounded to double; result sqrt(S) taken in extended, rounded to double.
//   M = 3: S += d * d * d with d = |A_i - B_i| rounded to double, the product and the sum
//          formed in extended, the sum rounded to double; then 0.0 when S is below 1e-6 (the
//          extended value nearest it), else exp(ln(S) * c) with c the extended value nearest
//          1/3, rounded to double only at the end.
// Any other order accumulates nothing and yields 0.0. N = 0 yields 0.0.
double MinkowskiDist(const double* A, const double* B, uint16_t N, uint8_t M);

// MinkowskiDist of two 0/1 pixel vectors that differ in k positions. Every difference and
// every partial sum is then an exact integer, so the distance depends on k alone: k itself for
// order 1; for k up to 2500 the orders 2 and 3 are looked up in a table that the final step
// above fills once with every possible value, so they are its results to the bit.
double MinkowskiFromDifferences(uint32_t k, uint8_t M);

// The Tanimoto similarity of two 0/1 pixel vectors from its two counts: Both / Either, the
// quotient formed in extended and rounded to double, where Both counts the pixels set in both
// and Either those set in at least one. Either = 0 is 0 / 0: throws InvalidFloatOpError.
// Inline: it is the whole per-image work of a Tanimoto calculation on packed pixels.
inline double TanimotoFromCounts(uint32_t Both, uint32_t Either) {
    if (Either == 0)
        throw InvalidFloatOpError();  // 0 / 0
    return static_cast<double>(static_cast<long double>(Both) / Either);
}
