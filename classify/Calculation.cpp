#include "classify/Calculation.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Errors.h"
#include "classify/Measures.h"
#include "classify/ValueText.h"

namespace {

// Bit c - 1 of bits[r - 1] is set where cell (r, c) is not zero, for the top-left rows x cols
// cells; the other bits and rows are 0.
void RowFigureBits(const TBinImg& img, uint8_t rows, uint8_t cols, uint64_t (&bits)[kMaxRows]) {
    const int nr = std::min<int>(rows, kMaxRows);
    const int nc = std::min<int>(cols, kMaxCols);
    const uint64_t colMask = (uint64_t{1} << nc) - 1;  // nc is at most 50
    for (int r = 0; r < kMaxRows; ++r)
        bits[r] = 0;
    for (int r = 0; r < nr; ++r) {
        const uint8_t* row = &img.Cells[kImgStride * r];
#if defined(__SSE2__)
        // Four loads inside the row's 50 bytes: 0-15, 16-31, 32-47 and 34-49.
        static_assert(kMaxCols == 50);
        const __m128i zero = _mm_setzero_si128();
        auto figure = [&](int at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
            return static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & 0xFFFF);
        };
        bits[r] = (figure(0) | figure(16) << 16 | figure(32) << 32 | figure(34) << 34) & colMask;
#else
        for (int c = 0; c < nc; ++c)
            bits[r] |= static_cast<uint64_t>(row[c] != 0) << c;
#endif
    }
}

// Learning images compared at once by one kernel call: the call's choice of code is paid once
// per block, and the counts stay in the cache.
constexpr uint32_t kCountBlock = 512;

// The pixel lines: one value per learning image, in order, handed to deliver(n, value).
template <class Deliver>
void DeliverPixels(const TTestVector& test, const TLearningSet& learn, const TMeasureRow& row,
                   uint8_t m, const Deliver& deliver) {
    const uint16_t count = learn.Count();
    const uint16_t len = learn.VecLen();
    if (!test.Binary() || !learn.Binary()) {
        for (uint32_t n = 1; n <= count; ++n)
            deliver(n, row.FromBytes(test.Vec().Elems, learn.Vec(n).Elems, len, m));
        return;
    }
    // On 0/1 pixels the packed counts give the byte measures' results to the bit. They cannot
    // fail, so a block of them is taken at once; the values that can fail are formed image by
    // image.
    uint32_t counts[kCountBlock];
    for (uint32_t first = 1; first <= count; first += kCountBlock) {
        const uint32_t k = std::min<uint32_t>(kCountBlock, count - first + 1);
        const auto n0 = static_cast<uint16_t>(first);
        if (row.Counts == TBitCount::Common)
            CountCommonBits(test.Bits().Words, learn.Bits(n0), learn.Stride(), k, PixelWords(len),
                            counts);
        else
            CountDifferingBits(test.Bits().Words, learn.Bits(n0), learn.Stride(), k,
                               PixelWords(len), counts);
        for (uint32_t i = 0; i < k; ++i) {
            const auto n = static_cast<uint16_t>(first + i);
            deliver(n, row.FromCounts(counts[i], test.SetCount(), learn.SetCount(n), m));
        }
    }
}

}  // namespace

void FlattenImg(const TBinImg& img, uint8_t rows, uint8_t cols, TImgVec& vec) {
    const int r = std::min<int>(rows, kMaxRows);
    const int c = std::min<int>(cols, kMaxCols);
    for (int i = 0; i < r; ++i)
        std::memcpy(&vec.Elems[i * c], &img.Cells[kImgStride * i], static_cast<size_t>(c));
}

void TTestVector::Set(const TBinImg& img, uint8_t rows, uint8_t cols) {
    rows_ = rows;
    cols_ = cols;
    FlattenImg(img, rows, cols, vec_);
    binary_ = PackPixels(vec_.Elems, VecLen(), bits_);
    setCount_ = CountSetBits(bits_, PixelWords(VecLen()));
    img_ = img;
}

TLearningSet::TLearningSet() {
    // The window's sets never outgrow this: its calculations allocate nothing.
    bits_.reserve(std::size_t{kMaxImages} * kPixelWords);
    setCounts_.reserve(kMaxImages);
    vecs_.reserve(kMaxImages);
    feats_.reserve(kMaxImages);
    figures_.reserve(kMaxImages);
}

void TLearningSet::Resize(uint16_t count, uint8_t rows, uint8_t cols) {
    count_ = count;
    rows_ = rows;
    cols_ = cols;
    words_ = PixelWords(VecLen());
    binary_ = true;
    bits_.assign(std::size_t{count} * words_, 0);
    setCounts_.assign(count, 0);
    feats_.assign(count, TFeatureEntry{});
}

void TLearningSet::SetImages(const TImgBank& bank, uint16_t count, uint8_t rows, uint8_t cols) {
    Resize(std::min<uint16_t>(count, kMaxImages), rows, cols);
    vecs_.resize(count_);
    figures_.resize(count_);
    TPixelBits bits;
    for (uint32_t n = 1; n <= count_; ++n) {
        FlattenImg(bank[n], rows, cols, vecs_[n - 1]);
        binary_ &= PackPixels(vecs_[n - 1].Elems, VecLen(), bits);
        std::memcpy(bits_.data() + (n - 1) * std::size_t{words_}, bits.Words,
                    words_ * sizeof(uint64_t));
        setCounts_[n - 1] = CountSetBits(bits, words_);
    }
}

void TTestVector::Set(const TPackedSet& set, uint16_t n) {
    TBinImg img;
    set.Unpack(n, img);
    Set(img, set.Rows(), set.Cols());
}

void TLearningSet::SetImages(const TPackedSet& set) {
    Resize(set.Count(), set.Rows(), set.Cols());
    vecs_.clear();
    figures_.clear();
    if (bits_.empty())
        return;
    std::memcpy(bits_.data(), set.Bits(1), bits_.size() * sizeof(uint64_t));
    TPixelBits one{};
    for (uint32_t n = 1; n <= count_; ++n) {
        std::memcpy(one.Words, Bits(n), words_ * sizeof(uint64_t));
        setCounts_[n - 1] = CountSetBits(one, words_);
    }
}

void TLearningSet::TakeAllFeatures() const {
    for (uint32_t n = 1; n <= count_; ++n) {
        try {
            Features(n);
        } catch (const MorvexError&) {
        }
    }
}

void TLearningSet::RefreshFeatures(const TImgBank& bank) {
    // The images whose features are missing or stale have their moments taken together:
    // several side by side take less time than one after another.
    const TFigureRows* stale[kMaxImages];
    uint16_t staleN[kMaxImages];
    std::size_t count = 0;
    for (uint32_t n = 1; n <= count_; ++n) {
        TRowBits figure;
        RowFigureBits(bank[n], rows_, cols_, figure);
        if (!feats_[n - 1].Taken || std::memcmp(figure, figures_[n - 1].Rows, sizeof figure) != 0) {
            std::memcpy(figures_[n - 1].Rows, figure, sizeof figure);
            stale[count] = &figures_[n - 1].Rows;
            staleN[count++] = static_cast<uint16_t>(n);
        }
    }
    TMoments moments[kMaxImages];
    std::exception_ptr faults[kMaxImages];
    CalcFigureMoments(stale, count, rows_, cols_, moments, faults);
    // The moments are a function of the figure cells alone, so a failure is kept and raised
    // again wherever the features are asked for, exactly as computing them anew would.
    for (std::size_t i = 0; i < count; ++i) {
        TFeatureEntry& e = feats_[staleN[i] - 1];
        e.Taken = true;
        e.Fault = faults[i];
        if (!e.Fault)
            MomentsToFeatures(moments[i], e.Features);
    }
}

void TLearningSet::TakeFeatures(uint16_t n, const TBinImg& img) const {
    TFeatureEntry& e = feats_[n - 1];
    if (n <= figures_.size())
        RowFigureBits(img, rows_, cols_, figures_[n - 1].Rows);
    e.Taken = true;
    e.Fault = nullptr;
    // The moments are a function of the figure cells alone, so a failure is kept and raised
    // again wherever the features are asked for, exactly as computing them anew would.
    try {
        TMoments m{};
        CalcMoments(img, rows_, cols_, m);
        MomentsToFeatures(m, e.Features);
    } catch (const MorvexError&) {
        e.Fault = std::current_exception();
    }
}

const TFeatureVec& TLearningSet::Features(uint16_t n) const {
    const TFeatureEntry& e = feats_[n - 1];
    if (!e.Taken) {
        // The figure cells as packed: only the top-left rows x cols cells are read.
        TBinImg img{};
        const uint64_t* bits = Bits(n);
        int k = 0;
        for (int r = 1; r <= std::min<int>(rows_, kMaxRows); ++r)
            for (int c = 1; c <= std::min<int>(cols_, kMaxCols); ++c, ++k)
                img(r, c) = static_cast<uint8_t>(bits[k / 64] >> (k % 64) & 1);
        TakeFeatures(n, img);
    }
    if (e.Fault)
        std::rethrow_exception(e.Fault);
    return e.Features;
}

std::string ResultLineText(const TMeasureChoice& choice, uint16_t n, double value) {
    std::string line;
    MeasureRow(choice.Measure).AppendLine(line, n, value);
    return line;
}

uint16_t CalculateLines(const TTestVector& test, const TLearningSet& learn,
                        const TMeasureChoice& choice, const TLineSink& sink, TLineTexts texts,
                        double* bestValue) {
    if (test.Rows() != learn.Rows() || test.Cols() != learn.Cols())
        throw std::logic_error("test image and learning set of different sizes");
    const TMeasureRow& row = MeasureRow(choice.Measure);
    const uint16_t count = learn.Count();
    const bool made = texts == TLineTexts::Made;
    // One text reused for every line: it is handed on, never kept. The best is kept as the
    // lines go by, by the measure's rule; with fewer than two lines it is image 1.
    std::string text;
    double best = 0.0;
    uint16_t bestN = 1;
    auto deliver = [&](uint16_t n, double value) {
        if (made) {
            text.clear();
            row.AppendLine(text, n, value);
        }
        if (sink)
            sink({n, text, value});
        if (n == 1 || Better(row.Best, value, best)) {
            best = value;
            bestN = n;
        }
    };

    if (choice.WithMoments && row.TakesOrder) {
        TMoments moments{};
        CalcMoments(test.Img(), test.Rows(), test.Cols(), moments);
        TFeatureVec fx;
        const uint8_t flen = MomentsToFeatures(moments, fx);
        // Every feature before the first line: a fault leaves the list empty.
        for (uint32_t n = 1; n <= count; ++n)
            learn.Features(n);
        for (uint32_t n = 1; n <= count; ++n)
            deliver(n, MinkowskiDist(fx.Elems, learn.Features(n).Elems, flen, choice.M));
    } else {
        DeliverPixels(test, learn, row, choice.M, deliver);
    }
    if (bestValue != nullptr && count > 0)
        *bestValue = best;
    return bestN;
}
