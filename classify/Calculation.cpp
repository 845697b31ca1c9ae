#include "classify/Calculation.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Errors.h"
#include "classify/BestIndex.h"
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

// Learning images 1 to count in order: values[n - 1] := value(n), and its line, made by
// line(n, value), handed to sink at once. A value that throws ends the list there.
template <class T, class Line, class Value>
void ListValues(uint16_t count, T* values, const Line& line, const TLineSink& sink,
                const Value& value) {
    for (uint16_t n = 1; n <= count; ++n) {
        values[n - 1] = value(n);
        sink({n, line(n, values[n - 1]), static_cast<double>(values[n - 1])});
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

void TLearningSet::SetImages(const TImgBank& bank, uint16_t count, uint8_t rows, uint8_t cols) {
    count_ = std::min<uint16_t>(count, kMaxImages);
    rows_ = rows;
    cols_ = cols;
    binary_ = true;
    for (uint16_t n = 1; n <= count_; ++n) {
        FlattenImg(bank[n], rows, cols, vecs_[n - 1]);
        binary_ &= PackPixels(vecs_[n - 1].Elems, VecLen(), bits_[n - 1]);
        setCounts_[n - 1] = CountSetBits(bits_[n - 1], PixelWords(VecLen()));
        feats_[n - 1].Taken = false;
    }
}

void TLearningSet::RefreshFeatures(const TImgBank& bank) {
    for (uint16_t n = 1; n <= count_; ++n) {
        TRowBits figure;
        RowFigureBits(bank[n], rows_, cols_, figure);
        const TFeatureEntry& e = feats_[n - 1];
        if (!e.Taken || std::memcmp(figure, e.Figure, sizeof figure) != 0)
            TakeFeatures(n, bank[n]);
    }
}

void TLearningSet::TakeFeatures(uint16_t n, const TBinImg& img) const {
    TFeatureEntry& e = feats_[n - 1];
    RowFigureBits(img, rows_, cols_, e.Figure);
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
        // The image as flattened: only the top-left rows x cols cells are read.
        TBinImg img{};
        const int cols = std::min<int>(cols_, kMaxCols);
        for (int r = 0; r < std::min<int>(rows_, kMaxRows); ++r)
            std::memcpy(&img.Cells[kImgStride * r], &vecs_[n - 1].Elems[r * cols],
                        static_cast<size_t>(cols));
        TakeFeatures(n, img);
    }
    if (e.Fault)
        std::rethrow_exception(e.Fault);
    return e.Features;
}

std::string ResultLineText(const TMeasureChoice& choice, uint16_t n, double value) {
    // A Hamming value is a count of at most 2500, held exactly.
    return choice.Measure == TMeasure::Hamming ? DhLine(n, static_cast<uint16_t>(value))
                                               : DtLine(n, value);
}

uint16_t CalculateLines(const TTestVector& test, const TLearningSet& learn,
                        const TMeasureChoice& choice, const TLineSink& sink, TLineTexts texts) {
    if (test.Rows() != learn.Rows() || test.Cols() != learn.Cols())
        throw std::logic_error("test image and learning set of different sizes");
    const uint16_t count = learn.Count();
    // One text reused for every line: it is handed on, never kept.
    std::string text;
    const bool made = texts == TLineTexts::Made;
    auto Line = [&text, made](uint16_t n, double value) -> const std::string& {
        if (made) {
            text.clear();
            AppendDtLine(text, n, value);
        }
        return text;
    };
    auto HamLine = [&text, made](uint16_t n, uint16_t value) -> const std::string& {
        if (made) {
            text.clear();
            AppendDhLine(text, n, value);
        }
        return text;
    };
    const uint16_t len = learn.VecLen();
    const uint8_t* x = test.Vec().Elems;
    // On 0/1 pixels the packed counts give the byte measures' results to the bit. They cannot
    // fail, so they are taken for all images at once; the values that can fail are formed
    // image by image below.
    const bool packed = test.Binary() && learn.Binary();
    uint32_t counts[kMaxImages];
    if (packed && choice.Measure == TMeasure::Tanimoto)
        CountCommonBits(test.Bits(), &learn.Bits(1), count, PixelWords(len), counts);
    else if (packed && !choice.WithMoments)
        CountDifferingBits(test.Bits(), &learn.Bits(1), count, PixelWords(len), counts);

    // Each measure computes one value per learning image, lists it, and picks the best by its
    // own rule.
    switch (choice.Measure) {
        case TMeasure::Minkowski: {
            double dists[kMaxImages];
            if (choice.WithMoments) {
                TMoments moments{};
                CalcMoments(test.Img(), test.Rows(), test.Cols(), moments);
                TFeatureVec fx;
                const uint8_t flen = MomentsToFeatures(moments, fx);
                const TFeatureVec* fw[kMaxImages];
                for (uint16_t n = 1; n <= count; ++n)
                    fw[n - 1] = &learn.Features(n);
                ListValues(count, dists, Line, sink, [&](uint16_t n) {
                    return MinkowskiDist(fx.Elems, fw[n - 1]->Elems, flen, choice.M);
                });
            } else {
                // Equal to the bit to MinkowskiDist on the pixels as doubles.
                ListValues(count, dists, Line, sink, [&](uint16_t n) {
                    return packed ? MinkowskiFromDifferences(counts[n - 1], choice.M)
                                  : MinkowskiDistPixels(x, learn.Vec(n).Elems, len, choice.M);
                });
            }
            return IndexOfMinReal(dists, count);
        }
        case TMeasure::Hamming: {
            uint16_t dists[kMaxImages];
            ListValues(count, dists, HamLine, sink, [&](uint16_t n) {
                return packed ? static_cast<uint16_t>(counts[n - 1])  // at most 2500
                              : HammingDist(x, learn.Vec(n).Elems, len);
            });
            return IndexOfMinWord(dists, count);
        }
        case TMeasure::Tanimoto: {
            double sims[kMaxImages];
            ListValues(count, sims, Line, sink, [&](uint16_t n) {
                if (!packed)
                    return TanimotoSim(x, learn.Vec(n).Elems, len);
                const uint32_t both = counts[n - 1];
                return TanimotoFromCounts(both, test.SetCount() + learn.SetCount(n) - both);
            });
            return IndexOfMaxReal(sims, count);
        }
    }
    return 1;
}
