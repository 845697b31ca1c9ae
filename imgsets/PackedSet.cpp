#include "imgsets/PackedSet.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bit c - 1 set where cell (r, c) is not 0, for the first cols cells of a grid's row.
uint64_t RowBits(const uint8_t* row, int cols) {
    const uint64_t colMask = (uint64_t{1} << cols) - 1;  // cols is at most 50
#if defined(__SSE2__)
    // Four loads inside the row's 50 bytes: 0-15, 16-31, 32-47 and 34-49.
    static_assert(kMaxCols == 50);
    const __m128i zero = _mm_setzero_si128();
    auto figure = [&](int at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
        // The compare marks background bytes, so the result is inverted. The 0xFFFF drops the
        // upper bits that the inversion sets in the int; they would otherwise spill into the later
        // loads' columns.
        return static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & 0xFFFF);
    };
    // The last load starts at 34, not 48, to stay inside the row. Cells 34 to 47 are read twice,
    // which OR makes harmless.
    return (figure(0) | figure(16) << 16 | figure(32) << 32 | figure(34) << 34) & colMask;
#else
    uint64_t bits = 0;
    for (int c = 0; c < cols; ++c)
        bits |= static_cast<uint64_t>(row[c] != 0) << c;
    return bits & colMask;
#endif
}

// The packed set's sink: each image is read into one grid and packed from there. Read side by
// side, each run's part has a grid of its own and packs into the set's own place of its images;
// a label too long to keep is put in the set only for the runs kept, in order, as the set
// remembers the first.
class TPackedPart final : public TImgSink {
public:
    explicit TPackedPart(TPackedSet& set) : set_(set) {}

    void Header(const TImgSetHeader&) override {}
    void Start(const TImgSetHeader&) override {}
    void Separator(uint16_t n, std::string_view label, uint64_t length) override {
        if (length <= kMaxLabel) {
            set_.SetLabel(n, label, length);
        } else {
            set_.SetLabel(n, {}, 0);
            long_.emplace_back(n, length);
        }
    }
    TBinImg& Cells(uint16_t) override { return grid_; }
    void Read(uint16_t n) override { set_.Pack(n, grid_); }
    void Finish(const TImgSetHeader&) override {}

    // The too long labels of images from to to, given to the set.
    void Keep(uint16_t from, uint16_t to) const {
        for (const auto& [n, length] : long_)
            if (n >= from && n <= to)
                set_.SetLabel(n, {}, length);
    }

private:
    TPackedSet& set_;
    TBinImg grid_{};
    std::vector<std::pair<uint16_t, uint64_t>> long_;
};

class TPackedSink final : public TSplitSink {
public:
    explicit TPackedSink(TPackedSet& set) : set_(set) {}

    void Header(const TImgSetHeader&) override {}
    void Start(const TImgSetHeader& h) override {
        if (h.Rows8() > kMaxRows || h.Cols8() > kMaxCols)
            throw CellCapacityError();
        set_.StartPacking(h.Count16(), h.Rows8(), h.Cols8());
    }
    void Separator(uint16_t n, std::string_view label, uint64_t length) override {
        set_.SetLabel(n, label, length);
    }
    TBinImg& Cells(uint16_t) override { return grid_; }
    void Read(uint16_t n) override { set_.Pack(n, grid_); }
    void Finish(const TImgSetHeader&) override {}

    std::unique_ptr<TImgSink> Part() override { return std::make_unique<TPackedPart>(set_); }
    void Keep(TImgSink& part, uint16_t from, uint16_t to) override {
        static_cast<TPackedPart&>(part).Keep(from, to);
    }

private:
    TPackedSet& set_;
    TBinImg grid_{};
};

}  // namespace

LabelLengthError::LabelLengthError(uint16_t n, uint64_t length)
    : MorvexError("image " + std::to_string(n) + ": its separator line holds " +
                  std::to_string(length) + " bytes, more than the " + std::to_string(kMaxLabel) +
                  " of a label") {}

void TPackedSet::SetLabel(uint16_t n, std::string_view label, uint64_t length) {
    if (length <= kMaxLabel) {
        labels_[n - 1u] = label;
        return;
    }
    labels_[n - 1u].clear();
    if (longLabel_ == 0) {
        longLabel_ = n;
        longLabelLength_ = length;
    }
}

void TPackedSet::CheckLabels() const {
    if (longLabel_ != 0)
        throw LabelLengthError(longLabel_, longLabelLength_);
}

bool TPackedSet::HasLabels() const {
    for (const std::string& label : labels_)
        if (!label.empty())
            return true;
    return false;
}

void TPackedSet::Reset(uint16_t count, uint8_t rows, uint8_t cols) {
    StartPacking(count, rows, cols);
    std::fill(bits_.begin(), bits_.end(), 0);
}

void TPackedSet::StartPacking(uint16_t count, uint8_t rows, uint8_t cols) {
    count_ = count;
    rows_ = rows;
    cols_ = cols;
    words_ = CellWords(std::size_t{rows} * cols);
    bits_ = TWords();
    bits_.resize(std::size_t{count} * words_);
    labels_.assign(count, std::string());
    longLabel_ = 0;
    longLabelLength_ = 0;
}

void TPackedSet::Pack(uint16_t n, const TBinImg& img) {
    uint64_t* bits = bits_.data() + (n - 1u) * words_;
    for (std::size_t w = 0; w < words_; ++w)
        bits[w] = 0;
    std::size_t k = 0;
    for (int r = 1; r <= rows_; ++r, k += cols_) {
        if (cols_ == 0)
            break;
        const uint64_t row = RowBits(&img.Cells[kImgStride * (r - 1)], cols_);
        const std::size_t word = CellWord(k), shift = CellShift(k);
        bits[word] |= row << shift;
        // A row that runs over the end of a word; shift is above 0 then, as rows are narrower
        // than a word.
        if (shift + cols_ > kCellsPerWord)
            bits[word + 1] |= row >> (kCellsPerWord - shift);
    }
}

void TPackedSet::Unpack(uint16_t n, TBinImg& img) const {
    img = TBinImg{};
    for (int r = 1; r <= rows_; ++r)
        for (int c = 1; c <= cols_; ++c)
            img(r, c) = Cell(n, r, c);
}

TPackedSet TPackedSet::Resized(uint8_t rows, uint8_t cols) const {
    TPackedSet resized;
    resized.Reset(count_, rows, cols);
    TBinImg img;
    // Wider than count_, since a 16-bit counter would wrap after 65535 and the loop would never
    // end.
    for (uint32_t n = 1; n <= count_; ++n) {
        Unpack(n, img);
        resized.Pack(n, img);
    }
    resized.labels_ = labels_;
    resized.longLabel_ = longLabel_;
    resized.longLabelLength_ = longLabelLength_;
    return resized;
}

void LoadPackedSet(TPackedSet& set, const std::string& fileName, const TFileProgress& progress) {
    TPackedSet loaded;
    TPackedSink sink(loaded);
    ReadImgSet(fileName, sink, progress);
    // Reached only when the whole file was read, so an exception leaves set as it was.
    set = std::move(loaded);
}

void LoadPackedSet(TPackedSet& set, const std::string& fileName, unsigned threads,
                   uint64_t fromBytes) {
    TPackedSet loaded;
    TPackedSink sink(loaded);
    ReadImgSet(fileName, static_cast<TSplitSink&>(sink), threads, fromBytes);
    set = std::move(loaded);
}

std::unique_ptr<TImgSink> PackedSetSink(TPackedSet& set) {
    return std::make_unique<TPackedSink>(set);
}
