#pragma once
// Small images whose distances can be counted by hand, shared by the tests of the calculation,
// the classification window and morvex-batch, so that all three check the same numbers.

#include <vector>

#include "tests/support/FileTexts.h"

// 4 x 8 images. The test image is rows 1 and 2. Learning images 1 (row 1) and 2 (row 2) differ
// from it in 8 cells each and share 8 of 16; image 3 is the cell (1, 1), 15 cells off, 1 of 16
// shared; image 4 is all 32 cells, 16 off, 16 of 32 shared; image 5 is rows 3 and 4 with
// (1, 1), 31 off, 1 of 32 shared.
inline const TestImage kTest4x8 = {"11111111", "11111111", "00000000", "00000000"};
inline const std::vector<TestImage> kLearn4x8 = {
    {"11111111", "00000000", "00000000", "00000000"},
    {"00000000", "11111111", "00000000", "00000000"},
    {"10000000", "00000000", "00000000", "00000000"},
    {"11111111", "11111111", "11111111", "11111111"},
    {"10000000", "00000000", "11111111", "11111111"},
};
inline const TestImage kBlank4x8 = {"00000000", "00000000", "00000000", "00000000"};

// 4 x 4 images. The test image and learning image 3 are diagonals from the top left, one cell
// apart, so their shape features are the same; learning image 2 is the test image with one more
// cell, the nearest on pixels; learning image 1 is the other diagonal (XY moment -0.5).
inline const TestImage kDiag4x4 = {"1000", "0100", "0010", "0000"};
inline const std::vector<TestImage> kShapes4x4 = {
    {"0010", "0100", "1000", "0000"},
    {"1010", "0100", "0010", "0000"},
    {"0000", "0100", "0010", "0001"},
};
