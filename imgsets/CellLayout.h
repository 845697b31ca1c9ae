#pragma once
// How an image's cells are packed a bit each, in the shell program's store and in the
// classification's vectors alike: cell k of the image flattened row by row (from 0,
// k = (r - 1) * cols + (c - 1)) is bit k % 64 of word k / 64, and the bits past the last cell
// are 0, so that whole words can be compared without a mask.

#include <cstddef>
#include <cstdint>

constexpr std::size_t kCellsPerWord = 64;

// Words needed for cells cells.
constexpr std::size_t CellWords(std::size_t cells) {
    return (cells + kCellsPerWord - 1) / kCellsPerWord;
}
// The word of cell k, and the place of its bit in that word.
constexpr std::size_t CellWord(std::size_t k) {
    return k / kCellsPerWord;
}
constexpr unsigned CellShift(std::size_t k) {
    return static_cast<unsigned>(k % kCellsPerWord);
}
// Cell k of the packed cells bits: 0 or 1.
constexpr uint8_t CellBit(const uint64_t* bits, std::size_t k) {
    return static_cast<uint8_t>(bits[CellWord(k)] >> CellShift(k) & 1);
}
