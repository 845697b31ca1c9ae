#pragma once
// Best-index rules over a list of N values. V points at value 1; the result is a 1-based
// position, and 1 when N is below 2 (nothing is compared then). Values compare exactly.

#include <cstdint>

// Position of the first smallest value.
uint16_t IndexOfMinReal(const double* V, uint16_t N);
uint16_t IndexOfMinWord(const uint16_t* V, uint16_t N);

// Position of the last largest value.
uint16_t IndexOfMaxReal(const double* V, uint16_t N);
