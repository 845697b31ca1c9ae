#pragma once
// The pixel measures written one element at a time, exactly as they are defined: the references
// that the program's packed and vectorised kernels are checked against, and measured beside.

#include <cstdint>

#include "base/Errors.h"

// Number of positions whose bytes differ as whole values (1 and 2 differ), in a 16-bit counter.
inline uint16_t HammingDistByElement(const uint8_t* A, const uint8_t* B, uint16_t N) {
    uint16_t count = 0;
    for (int i = 0; i < N; ++i) {
        if (A[i] != B[i])
            ++count;
    }
    return count;
}

// Both / Either in extended, rounded to double; 0 / 0 is an invalid operation.
inline double TanimotoSimByElement(const uint8_t* A, const uint8_t* B, uint16_t N) {
    uint16_t both = 0;
    uint16_t either = 0;
    for (int i = 0; i < N; ++i) {
        if (A[i] != 0 && B[i] != 0)
            ++both;
        if (A[i] != 0 || B[i] != 0)
            ++either;
    }
    if (either == 0)
        throw InvalidFloatOpError();
    return static_cast<double>(static_cast<long double>(both) / either);
}
