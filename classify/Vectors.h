#pragma once
// The vectors the classification compares: one image flattened row by row, as pixel bytes or as
// doubles. Elements are numbered 1 to 2500; storage is 0-based, so element k lives at
// Elems[k - 1]. The measures take a pointer to element 1 (`.Elems`) and a length.

#include <cstdint>

constexpr int kMaxVecLen = 2500;  // 50 rows x 50 columns

// Pixel bytes: element (r - 1) * Cols + c holds the pixel (0 or 1) at row r, column c.
struct TImgVec {
    uint8_t Elems[kMaxVecLen];

    uint8_t& operator[](int k) { return Elems[k - 1]; }
    uint8_t operator[](int k) const { return Elems[k - 1]; }
};

// Doubles: converted pixels (0.0 / 1.0) or, in its first five elements, a feature vector.
struct TRealVec {
    double Elems[kMaxVecLen];

    double& operator[](int k) { return Elems[k - 1]; }
    double operator[](int k) const { return Elems[k - 1]; }
};
