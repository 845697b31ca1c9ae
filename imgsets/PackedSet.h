#pragma once
// An image set of any count a file's header can hold (up to 65 535 images of up to 50 x 50
// cells), each image packed a bit per cell as CellLayout.h says, at the set's size: the shell
// program's store. An image is one flattened pixel vector packed.
//
// Each image also keeps its label: the text of its separator line without leading and trailing
// blanks (bytes of code 32 or below), at most kMaxLabel bytes; empty for an image without one.
// A longer text is no label: the image keeps none, and the set remembers the first such image,
// so that whatever needs labels can refuse the set (cutting could make two labels one) while
// classifying it goes on as before labels were read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "base/NoFill.h"

#include "base/TextFile.h"
#include "imgsets/CellLayout.h"
#include "imgsets/ImgReader.h"
#include "imgsets/ImgSets.h"

// A separator line whose text, without its blanks, is longer than a label may be.
class LabelLengthError : public MorvexError {
public:
    LabelLengthError(uint16_t n, uint64_t length);
};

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
        return CellBit(Bits(n), k);
    }
    // The label of image n, from 1; empty when it has none.
    const std::string& Label(uint16_t n) const { return labels_[n - 1u]; }
    // Whether any image has a label.
    bool HasLabels() const;
    // The first image whose separator text is too long for a label, 0 when none is.
    uint16_t LongLabel() const { return longLabel_; }
    // Throws LabelLengthError for that image, when there is one.
    void CheckLabels() const;
    // The packed cells of every image, taken out of the set, which keeps its sizes and labels
    // but no cells (Bits may no longer be read).
    TWords TakeBits() && { return std::move(bits_); }
    // The labels of every image, image n's at n - 1, taken out of the set, which keeps its
    // sizes and cells but no labels (Label may no longer be read).
    std::vector<std::string> TakeLabels() && { return std::move(labels_); }
    // Image n as a grid: its cells at the set's size, every other cell 0.
    void Unpack(uint16_t n, TBinImg& img) const;

    // The set emptied, sized for count images of rows x cols cells.
    void Reset(uint16_t count, uint8_t rows, uint8_t cols);
    // The same for a reader that packs every image next, as the file reader does: the cells
    // are not cleared first, and the kernel gives each page to the thread that packs there.
    void StartPacking(uint16_t count, uint8_t rows, uint8_t cols);
    // Packs the top-left Rows() x Cols() cells of img as image n.
    void Pack(uint16_t n, const TBinImg& img);
    // Gives image n the label label (no blanks at either end); one longer than kMaxLabel leaves
    // it without one and is remembered. length, where given, is the length of the text without
    // its blanks when label holds none of it (the reader keeps no more of a longer text).
    void SetLabel(uint16_t n, std::string_view label) { SetLabel(n, label, label.size()); }
    void SetLabel(uint16_t n, std::string_view label, uint64_t length);
    // The same images at another size, as a store of that size would compare them: cells the
    // new size adds are 0, cells it drops are gone.
    TPackedSet Resized(uint8_t rows, uint8_t cols) const;

private:
    uint16_t count_ = 0;
    uint8_t rows_ = 0;
    uint8_t cols_ = 0;
    std::size_t words_ = 0;
    TWords bits_;
    std::vector<std::string> labels_;
    uint16_t longLabel_ = 0;
    uint64_t longLabelLength_ = 0;
};

// The sink LoadPackedSet reads into set through, for a caller that hands the reader's walk to
// it beside what it walks the file for itself: the header resets set, the images fill it.
std::unique_ptr<TImgSink> PackedSetSink(TPackedSet& set);

// Reads a whole image set file of any count into set. A header of more than 50 rows or
// columns (after the truncation to 8 bits) is refused with CellCapacityError. Throws what
// the reader throws; on failure set is unchanged.
void LoadPackedSet(TPackedSet& set, const std::string& fileName,
                   const TFileProgress& progress = {});
// The same read on up to threads threads side by side where the file has fromBytes bytes or
// more (ReadImgSet's reading of a split sink): the same set, the same errors.
void LoadPackedSet(TPackedSet& set, const std::string& fileName, unsigned threads,
                   uint64_t fromBytes = kSideBySideBytes);
