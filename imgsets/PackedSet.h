#pragma once
// An image set of any count a file's header can hold (up to 65 535 images of up to 50 x 50
// cells), each image packed a bit per cell: the shell program's store. Cell (r, c) of an image
// of the set's size is bit k % 64 of word k / 64 of that image, k = (r - 1) * Cols + (c - 1),
// so an image is one flattened pixel vector packed; the bits past the last cell are 0.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/TextFile.h"
#include "imgsets/ImgReader.h"
#include "imgsets/ImgSets.h"

class TPackedSet {
public:
    uint16_t Count() const { return count_; }
    uint8_t Rows() const { return rows_; }
    uint8_t Cols() const { return cols_; }
    // Words an image takes, and from one image to the next.
    std::size_t Words() const { return words_; }
    // The packed cells of image n, from 1.
    const uint64_t* Bits(uint16_t n) const { return bits_.data() + (n - 1u) * words_; }
    // Cell (r, c) of image n: 0 or 1.
    uint8_t Cell(uint16_t n, int r, int c) const {
        const std::size_t k = std::size_t(r - 1) * cols_ + std::size_t(c - 1);
        return static_cast<uint8_t>(Bits(n)[k / 64] >> (k % 64) & 1);
    }
    // Image n as a grid: its cells at the set's size, every other cell 0.
    void Unpack(uint16_t n, TBinImg& img) const;

    // The set emptied, sized for count images of rows x cols cells.
    void Reset(uint16_t count, uint8_t rows, uint8_t cols);
    // Packs the top-left Rows() x Cols() cells of img as image n.
    void Pack(uint16_t n, const TBinImg& img);
    // The same images at another size, as a store of that size would compare them: cells the
    // new size adds are 0, cells it drops are gone.
    TPackedSet Resized(uint8_t rows, uint8_t cols) const;

private:
    uint16_t count_ = 0;
    uint8_t rows_ = 0;
    uint8_t cols_ = 0;
    std::size_t words_ = 0;
    std::vector<uint64_t> bits_;
};

// Reads a whole image set file of any count into set. A header of more than 50 rows or
// columns (after the truncation to 8 bits) is refused with CellCapacityError. Throws what
// the reader throws; on failure set is unchanged.
void LoadPackedSet(TPackedSet& set, const std::string& fileName,
                   const TFileProgress& progress = {});
