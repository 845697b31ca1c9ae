#pragma once
// One calculation: a test image compared with every image of a learning set under one measure,
// giving one result line per learning image and the number of the best one. The classification
// window and the shell program both make their lines here, so their numbers cannot differ.
//
// The learning set is prepared once per change of the sets (flattened and packed; its shape
// features are taken the first time a calculation needs them and kept); the test image is
// prepared at every calculation.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "classify/MeasureTable.h"
#include "classify/Moments.h"
#include "classify/TableSearch.h"
#include "classify/Vectors.h"
#include "imgsets/ImgSets.h"
#include "imgsets/PackedSet.h"

// Element (r - 1) * cols + c of vec := cell (r, c) of img, for r up to rows and c up to cols.
void FlattenImg(const TBinImg& img, uint8_t rows, uint8_t cols, TImgVec& vec);

// The test image of one calculation: its pixels flattened at the learning set's size, and the
// image itself for its shape features.
class TTestVector {
public:
    void Set(const TBinImg& img, uint8_t rows, uint8_t cols);
    // Image n of set, at the set's size.
    void Set(const TPackedSet& set, uint16_t n);

    uint8_t Rows() const { return rows_; }
    uint8_t Cols() const { return cols_; }
    uint16_t VecLen() const { return static_cast<uint16_t>(rows_ * cols_); }
    const TImgVec& Vec() const { return vec_; }
    const TBinImg& Img() const { return img_; }
    // The pixels packed (a cell that is not 0 is a figure pixel), and the number of figure
    // pixels.
    const TPixelBits& Bits() const { return bits_; }
    uint32_t SetCount() const { return setCount_; }

private:
    uint8_t rows_ = 0;
    uint8_t cols_ = 0;
    uint32_t setCount_ = 0;
    TImgVec vec_{};
    TPixelBits bits_{};
    TBinImg img_{};
};

// Learning images packed at one size, a bit per cell, with the shape features of each taken
// when first asked for. A set from a bank (the window's) also keeps the cells as bytes.
class TLearningSet {
public:
    TLearningSet();

    // Flattens images 1 to count (at most 100) of bank at rows x cols. Later changes of the bank
    // are not seen until the next call. Their features are taken from these cells when first
    // asked for.
    void SetImages(const TImgBank& bank, uint16_t count, uint8_t rows, uint8_t cols);
    // Takes the features of images 1 to Count() of bank as they stand now, at the set's size;
    // only images whose cells changed since their features were taken are computed again. The
    // pixel vectors stay as SetImages left them. Only for a set made from a bank.
    void RefreshFeatures(const TImgBank& bank);
    // Every image of set at the set's size; as many as it holds.
    void SetImages(const TPackedSet& set);
    // The same, taking set's cells over instead of copying them; set keeps its labels. Laid
    // out for the searches on up to `threads` threads.
    void SetImages(TPackedSet&& set, unsigned threads = 1);
    // Takes the features of every image now (those that fail keep their error), so that
    // Features can then be read from several threads at once. Taken on up to `threads` threads,
    // each image's by one; returns how many the system could make (at least 1: the features
    // are all taken on fewer where it can make no more).
    unsigned TakeAllFeatures(unsigned threads = 1) const;
    // After TakeAllFeatures on a set from a packed set: feature k (0 to 4) of images 1 to
    // Count() side by side, or nullptr when an image's features failed (or were not taken).
    const double* FeatureColumn(int k) const {
        return columns_.empty() ? nullptr : columns_.data() + std::size_t(k) * count_;
    }

    uint16_t Count() const { return count_; }
    uint8_t Rows() const { return rows_; }
    uint8_t Cols() const { return cols_; }
    uint16_t VecLen() const { return static_cast<uint16_t>(rows_ * cols_); }
    // Learning image n (1 to Count()) as flattened; only for a set made from a bank.
    const TImgVec& Vec(uint16_t n) const { return vecs_[n - 1u]; }
    // Learning image n packed (PixelWords(VecLen()) words), the next one Stride() words on.
    const uint64_t* Bits(uint16_t n) const { return bits_.data() + (n - 1u) * std::size_t{words_}; }
    std::size_t Stride() const { return words_; }
    uint32_t SetCount(uint16_t n) const { return setCounts_[n - 1u]; }
    // The features of learning image n, taken once and kept; throws the error its moments gave
    // when they failed. Not for use from two threads at once.
    const TFeatureVec& Features(uint16_t n) const;
    // The packed images laid out for the whole-table searches; only for a set from a packed
    // set.
    const TPixelLanes& Lanes() const { return lanes_; }
    // Whether some image has no figure cell.
    bool AnyBlank() const { return anyBlank_; }

private:
    // The features of one image, or the error that computing them raised.
    struct TFeatureEntry {
        bool Taken = false;
        TFeatureVec Features{};
        std::exception_ptr Fault;
    };
    // The figure cells of an image of a bank, a bit per cell and a word per row (features see
    // only whether a cell is zero).
    struct TFigure {
        TFigureRows Rows;
    };
    void Resize(uint16_t count, uint8_t rows, uint8_t cols);
    // The rest of SetImages of a packed set, once bits_ holds its cells, on up to `threads`
    // threads.
    void Prepare(unsigned threads = 1);
    // Image n's entry; the entries are made the first time one is asked for.
    TFeatureEntry& Entry(uint16_t n) const;
    void TakeFeatures(uint16_t n, const TBinImg& img) const;

    uint16_t count_ = 0;
    uint8_t rows_ = 0;
    uint8_t cols_ = 0;
    uint16_t words_ = 0;
    TWords bits_;
    std::vector<uint32_t> setCounts_;
    std::vector<TImgVec> vecs_;
    TPixelLanes lanes_;
    bool anyBlank_ = false;
    mutable std::vector<double> columns_;
    mutable std::vector<TFeatureEntry> feats_;
    // For a set from a bank: the cells each image's features were taken from.
    mutable std::vector<TFigure> figures_;
};

// One result line as it is made.
struct TResultLine {
    uint16_t N;               // the learning image, from 1
    const std::string& Text;  // the line as the window lists it ("Dt[3] =   2.5000"), or empty
    double Value;             // the value behind it at full precision (a Hamming count exactly)
};
using TLineSink = std::function<void(const TResultLine&)>;

// Whether CalculateLines makes the text of every line. Making them is most of a whole table's
// time, and a sink that keeps only numbers (the best of each test image, values for other
// tools) needs none or few: with Skipped every Text is empty, and ResultLineText gives any
// line afterwards, byte for byte.
enum class TLineTexts : uint8_t { Made, Skipped };

// Compares test with learning images 1 to learn.Count() in order under choice and hands each
// line to sink as soon as it is made; the measure's row gives the kernel, the value, the line
// and the best-index rule. Returns the best learning image by the measure's rule:
// the first smallest distance, the last largest similarity, 1 when fewer than two were
// compared. A fault (moments of a blank image, Tanimoto of two blank images) propagates at the
// point it happens: the lines made before it have been delivered, no best is given. With
// moments every feature is needed before the first line, so a moments fault comes before any.
// test must have the learning set's size.
// An empty sink is told nothing. bestValue, when given, receives the best image's value (untouched
// when there is none).
//
// leaveOut, when not 0, is a learning image left out as if the set did not hold it: it is not
// compared and gets no line, and the best is the best of the others by the same rule (the only
// other one when there is one; 1 with no value given when there is none). Hold-one-out, where
// the test image is that learning image itself, needs it.
//
// With no sink and no texts, on the pixels of a set made from a packed set, only the best is
// searched for, as BestMatches does, with the same result and the same fault.
uint16_t CalculateLines(const TTestVector& test, const TLearningSet& learn,
                        const TMeasureChoice& choice, const TLineSink& sink,
                        TLineTexts texts = TLineTexts::Made, double* bestValue = nullptr,
                        uint16_t leaveOut = 0);

// The text CalculateLines makes for learning image n's line of value under choice.
std::string ResultLineText(const TMeasureChoice& choice, uint16_t n, double value);

// The best learning image of one test image, as CalculateLines gives it, and its value.
struct TBestMatch {
    // False where the search gives no answer and CalculateLines must be asked: the calculation
    // faults there (moments of a blank image, Tanimoto of two blank images), or there are no
    // learning images.
    bool Found = false;
    uint16_t N = 0;
    double Value = 0.0;
};
// The best learning image of each of test images first to first + count - 1 of tests (out[0]
// for the first), by the same values and rules as CalculateLines, without making any other
// line: on the pixels the search runs on integer counts, many test images against a tile of
// learning images at once, and only the best count becomes a value. learn must be made from a
// packed set of tests' size, and with moments hold every image's features already
// (TakeAllFeatures). Safe to call from several threads at once.
//
// leaveOut gives, for each test image, a learning image its search leaves out as CalculateLines'
// leaveOut does; a test image that is left no learning image is not Found.
struct TLeaveOut {
    // Test image first + t leaves out learning image first + t: the test images are the
    // learning set itself (a hold-one-out).
    bool Itself = false;
    // Otherwise, when given: Images[t] (from 1, 0 for none) for test image first + t.
    const uint16_t* Images = nullptr;
};
void BestMatches(const TPackedSet& tests, uint16_t first, uint16_t count, const TLearningSet& learn,
                 const TMeasureChoice& choice, TBestMatch* out,
                 TSearchCode code = TSearchCode::Widest, TLeaveOut leaveOut = {});

// The moments search's rule-out, shared with the searches of the k nearest. A test image's
// shape features, taken one test image after another:
struct TTestFeatures {
    TFeatureVec Vec;
    uint8_t Len = 0;  // at most kFeatureCount
    TBinImg Img{};    // room to unpack the image
    // Test image n's features; false where its moments fault (the calculation reports that).
    bool Take(const TPackedSet& tests, uint16_t n);
};
// Learning images whose sums are taken at once.
constexpr uint32_t kMomentBlock = 256;
// sums[i] := the sum of |x_k - w_k|^M over test's features for learning image b0 + i (from 0),
// for i below count, in plain double arithmetic; the limit a sum of powers must stay within
// for its distance to be at most best; and whether a sum lies beyond such a limit by more than
// its roundings could move it (or is not a number), so that the exact distance must be larger.
void MomentSums(double* sums, const TLearningSet& learn, const TTestFeatures& test, uint32_t b0,
                uint32_t count, uint8_t m);
double MomentSumLimit(double best, uint8_t m);
bool MomentSumBeyond(double sum, double limit);
