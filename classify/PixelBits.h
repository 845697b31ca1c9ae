#pragma once
// Pixel vectors packed one bit a pixel, for the measures on images whose bytes are all 0 or 1,
// laid out as the cells of a packed image (imgsets/CellLayout.h): pixel k (from 1) is cell
// k - 1 there.
//
// On such vectors the Hamming distance is the number of bits that differ, the Tanimoto
// similarity's Both the bits set in both and Either the bits set in either, and the Minkowski
// distance on pixels depends only on the number of differing positions. The counts run on the
// processor's popcount instruction where it has one, chosen when the program starts; the plain
// x86-64 baseline has none.

#include <cstddef>
#include <cstdint>

#include "classify/Vectors.h"
#include "imgsets/CellLayout.h"

constexpr int kPixelWords = static_cast<int>(CellWords(kMaxVecLen));

struct TPixelBits {
    uint64_t Words[kPixelWords];
};

// Words needed for n pixels.
constexpr uint16_t PixelWords(uint16_t n) {
    return static_cast<uint16_t>(CellWords(n));
}

// Packs bytes 1 to n (at most the first 2500): a bit is set where its byte is not 0. Returns true
// when every byte is 0 or 1, i.e. when the bits stand for the bytes exactly.
bool PackPixels(const uint8_t* bytes, uint16_t n, TPixelBits& bits);

// For learning vectors 1 to count of w, the positions among the first `words` words where
// that vector and x differ (out[n - 1]), or where both are set. One call per calculation, so
// the choice of code made at start is paid once.
void CountDifferingBits(const TPixelBits& x, const TPixelBits* w, uint16_t count, uint16_t words,
                        uint32_t* out);
void CountCommonBits(const TPixelBits& x, const TPixelBits* w, uint16_t count, uint16_t words,
                     uint32_t* out);
// The same for vectors that lie stride words apart from w on, as a packed set holds them.
void CountDifferingBits(const uint64_t* x, const uint64_t* w, std::size_t stride, uint32_t count,
                        uint16_t words, uint32_t* out);
void CountCommonBits(const uint64_t* x, const uint64_t* w, std::size_t stride, uint32_t count,
                     uint16_t words, uint32_t* out);
// The set bits among the first `words` words.
uint32_t CountSetBits(const TPixelBits& x, uint16_t words);
