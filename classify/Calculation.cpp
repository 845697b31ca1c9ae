#include "classify/Calculation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "base/Errors.h"
#include "base/Threads.h"
#include "classify/Measures.h"
#include "classify/ValueText.h"

namespace {

// Learning images compared at once by one kernel call: the call's choice of code is paid once
// per block, and the counts stay in the cache.
constexpr uint32_t kCountBlock = 512;

// The pixel lines: one value per learning image, in order, handed to deliver(n, value).
// Learning image leaveOut (0: none) is skipped.
template <class Deliver>
void DeliverPixels(const TTestVector& test, const TLearningSet& learn, const TMeasureRow& row,
                   uint8_t m, uint16_t leaveOut, const Deliver& deliver) {
    const uint16_t count = learn.Count();
    const uint16_t len = learn.VecLen();
    // Every cell a file or a drawing gives is 0 or 1, so the packed counts give the measures'
    // results to the bit. They cannot fail, so a block of them is taken at once; the values
    // that can fail are formed image by image.
    uint32_t counts[kCountBlock];
    for (uint32_t first = 1; first <= count; first += kCountBlock) {
        const uint32_t k = std::min<uint32_t>(kCountBlock, count - first + 1);
        const auto n0 = static_cast<uint16_t>(first);
        CountSearch(row.Counts)
            .Count(test.Bits().Words, learn.Bits(n0), learn.Stride(), k, PixelWords(len), counts);
        for (uint32_t i = 0; i < k; ++i) {
            const auto n = static_cast<uint16_t>(first + i);
            if (n == leaveOut)
                continue;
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
    PackPixels(vec_.Elems, VecLen(), bits_);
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
    bits_.assign(std::size_t{count} * words_, 0);
    setCounts_.assign(count, 0);
    // A set of the window's size has its entries at once, in the room reserved for them; a
    // larger one when features are first asked for (Entry), as a search on the pixels never
    // needs them.
    feats_.clear();
    if (count <= kMaxImages)
        feats_.assign(count, TFeatureEntry{});
    columns_.clear();
}

TLearningSet::TFeatureEntry& TLearningSet::Entry(uint16_t n) const {
    if (feats_.size() != count_)
        feats_.assign(count_, TFeatureEntry{});
    return feats_[n - 1u];
}

void TLearningSet::SetImages(const TImgBank& bank, uint16_t count, uint8_t rows, uint8_t cols) {
    Resize(std::min<uint16_t>(count, kMaxImages), rows, cols);
    vecs_.resize(count_);
    figures_.resize(count_);
    TPixelBits bits;
    for (uint32_t n = 1; n <= count_; ++n) {
        FlattenImg(bank[n], rows, cols, vecs_[n - 1]);
        PackPixels(vecs_[n - 1].Elems, VecLen(), bits);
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
    if (!bits_.empty())
        std::memcpy(bits_.data(), set.Bits(1), bits_.size() * sizeof(uint64_t));
    Prepare();
}

void TLearningSet::SetImages(TPackedSet&& set, unsigned threads) {
    Resize(0, set.Rows(), set.Cols());
    count_ = set.Count();
    bits_ = std::move(set).TakeBits();
    setCounts_.resize(count_);
    Prepare(threads);
}

void TLearningSet::Prepare(unsigned threads) {
    vecs_.clear();
    figures_.clear();
    lanes_ = TPixelLanes{};
    anyBlank_ = false;
    columns_.clear();
    // Images of no cell (a size of 0) have no words to lay out: every image is blank, and the
    // searches leave them to CalculateLines.
    if (!bits_.empty()) {
        // The layout of the whole-table searches (word w of eight images side by side), made
        // here in pieces of whole blocks side by side, each block written once and whole (its
        // lanes past the last image 0): on one thread, clearing and then filling megabytes of
        // fresh memory would keep every search thread waiting.
        lanes_.Count = count_;
        lanes_.Words = words_;
        const uint32_t blocks = lanes_.Blocks();
        lanes_.Bits.resize(std::size_t{blocks} * words_ * 8);
        lanes_.SetCounts.assign(std::size_t{blocks} * 8, 0);
        constexpr uint32_t kPieceBlocks = 256;
        const uint32_t pieces = (blocks + kPieceBlocks - 1) / kPieceBlocks;
        std::atomic<uint32_t> next{0};
        RunOnThreads(std::clamp<unsigned>(threads, 1, pieces), [&] {
            TPixelBits one{};
            for (uint32_t p; (p = next++) < pieces;) {
                for (uint32_t b = p * kPieceBlocks; b < std::min(blocks, (p + 1) * kPieceBlocks);
                     ++b) {
                    uint64_t* block = lanes_.Bits.data() + std::size_t{b} * words_ * 8;
                    for (uint32_t lane = 0; lane < 8; ++lane) {
                        const uint32_t n = b * 8 + lane;
                        if (n >= count_) {
                            for (uint16_t i = 0; i < words_; ++i)
                                block[std::size_t{i} * 8 + lane] = 0;
                            continue;
                        }
                        const uint64_t* w = bits_.data() + std::size_t{n} * words_;
                        std::memcpy(one.Words, w, words_ * sizeof(uint64_t));
                        setCounts_[n] = CountSetBits(one, words_);
                        lanes_.SetCounts[n] = setCounts_[n];
                        for (uint16_t i = 0; i < words_; ++i)
                            block[std::size_t{i} * 8 + lane] = w[i];
                    }
                }
            }
        });
    }
    anyBlank_ = std::find(setCounts_.begin(), setCounts_.end(), 0u) != setCounts_.end();
}

unsigned TLearningSet::TakeAllFeatures(unsigned threads) const {
    // The images go in runs of 256 to whichever thread is free; image n's entry is written by
    // the thread that takes n alone.
    constexpr uint32_t kRun = 256;
    std::atomic<uint32_t> next{0};
    auto take = [&] {
        for (uint32_t from; (from = next++ * kRun + 1) <= count_;) {
            const uint32_t to = std::min<uint32_t>(count_, from + kRun - 1);
            for (uint32_t n = from; n <= to; ++n) {
                try {
                    Features(static_cast<uint16_t>(n));
                } catch (const MorvexError&) {
                }
            }
        }
    };
    if (count_ > 0)
        Entry(1);  // the entries made before the threads share them
    const uint32_t parts = std::clamp<uint32_t>(threads, 1, std::max<uint32_t>(1, count_ / kRun));
    const unsigned made = RunOnThreads(parts, take);
    // The columns the whole-table search reads; a set from a bank keeps none.
    columns_.clear();
    if (!vecs_.empty())
        return made;
    for (uint32_t n = 1; n <= count_; ++n)
        if (feats_[n - 1].Fault)
            return made;
    columns_.resize(std::size_t{kFeatureCount} * count_);
    for (uint32_t n = 1; n <= count_; ++n)
        for (std::size_t k = 0; k < kFeatureCount; ++k)
            columns_[k * count_ + n - 1] = feats_[n - 1].Features.Elems[k];
    return made;
}

void TLearningSet::RefreshFeatures(const TImgBank& bank) {
    // The images whose features are missing or stale have their moments taken together:
    // several side by side take less time than one after another.
    const TFigureRows* stale[kMaxImages];
    uint16_t staleN[kMaxImages];
    std::size_t count = 0;
    for (uint32_t n = 1; n <= count_; ++n) {
        TFigureRows figure;
        FigureRows(bank[n], rows_, cols_, figure);
        if (!Entry(static_cast<uint16_t>(n)).Taken ||
            std::memcmp(figure, figures_[n - 1].Rows, sizeof figure) != 0) {
            std::memcpy(figures_[n - 1].Rows, figure, sizeof figure);
            stale[count] = &figures_[n - 1].Rows;
            staleN[count++] = static_cast<uint16_t>(n);
        }
    }
    TFeatureVec features[kMaxImages];
    std::exception_ptr faults[kMaxImages];
    CalcFigureFeatures(stale, count, rows_, cols_, features, faults);
    // The moments are a function of the figure cells alone, so a failure is kept and raised
    // again wherever the features are asked for, exactly as computing them anew would.
    for (std::size_t i = 0; i < count; ++i) {
        TFeatureEntry& e = Entry(staleN[i]);
        e.Taken = true;
        e.Fault = faults[i];
        if (!e.Fault)
            e.Features = features[i];
    }
}

void TLearningSet::TakeFeatures(uint16_t n, const TBinImg& img) const {
    TFeatureEntry& e = Entry(n);
    if (n <= figures_.size())
        FigureRows(img, rows_, cols_, figures_[n - 1].Rows);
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
    const TFeatureEntry& e = Entry(n);
    if (!e.Taken) {
        // The figure cells as packed: only the top-left rows x cols cells are read.
        TBinImg img{};
        const uint64_t* bits = Bits(n);
        int k = 0;
        for (int r = 1; r <= std::min<int>(rows_, kMaxRows); ++r)
            for (int c = 1; c <= std::min<int>(cols_, kMaxCols); ++c, ++k)
                img(r, c) = CellBit(bits, k);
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
                        double* bestValue, uint16_t leaveOut) {
    if (test.Rows() != learn.Rows() || test.Cols() != learn.Cols())
        throw std::logic_error("test image and learning set of different sizes");
    const TMeasureRow& row = MeasureRow(choice.Measure);
    const TCountSearch& search = CountSearch(row.Counts);
    const uint16_t count = learn.Count();
    const bool made = texts == TLineTexts::Made;
    // One text reused for every line: it is handed on, never kept. The best is kept as the
    // lines go by, by the measure's rule; with fewer than two lines it is image 1.
    std::string text;
    double best = 0.0;
    uint16_t bestN = 1;
    bool compared = false;
    auto deliver = [&](uint16_t n, double value) {
        if (made) {
            text.clear();
            row.AppendLine(text, n, value);
        }
        if (sink)
            sink({n, text, value});
        if (!compared || Better(row.Best, value, best)) {
            best = value;
            bestN = n;
        }
        compared = true;
    };

    if (choice.WithMoments && row.TakesOrder) {
        TMoments moments{};
        CalcMoments(test.Img(), test.Rows(), test.Cols(), moments);
        TFeatureVec fx;
        const uint8_t flen = MomentsToFeatures(moments, fx);
        // Every feature before the first line: a fault leaves the list empty.
        for (uint32_t n = 1; n <= count; ++n)
            if (n != leaveOut)
                learn.Features(n);
        for (uint32_t n = 1; n <= count; ++n)
            if (n != leaveOut)
                deliver(n, MinkowskiDist(fx.Elems, learn.Features(n).Elems, flen, choice.M));
    } else if (!sink && !made && count > 0 && learn.Lanes().Count == count &&
               !(search.BlankPairsLeftToLines && test.SetCount() == 0 && learn.AnyBlank())) {
        // Nothing but the best is asked for: the search on counts gives it (a 0 / 0 is left to
        // the lines, which fault where the window does).
        uint32_t index = kNoSkip, c = 0;
        const uint32_t testSet = test.SetCount();
        const uint32_t skip = leaveOut == 0 ? kNoSkip : leaveOut - 1u;
        search.Best(test.Bits().Words, kPixelWords, &testSet, 1, learn.Lanes(), &index, &c,
                    TSearchCode::Widest, &skip);
        if (index != kNoSkip) {
            bestN = static_cast<uint16_t>(index + 1);
            best = row.FromCounts(c, testSet, learn.SetCount(bestN), choice.M);
            compared = true;
        }
    } else {
        DeliverPixels(test, learn, row, choice.M, leaveOut, deliver);
    }
    if (bestValue != nullptr && compared)
        *bestValue = best;
    return bestN;
}

namespace {

// With moments: the first smallest distance of the test image's features to every learning
// image's, the distance formed exactly as CalculateLines forms it. Most learning images are
// far from the best so far, and a sum in plain double arithmetic shows it: with at most five
// terms, none negative, its roundings move it by a few parts in 10^16, so a sum that exceeds
// the best's by more than a part in 10^9 belongs to a larger distance, and only the others are
// computed exactly.
constexpr double kSumMargin = 1e-9;

// The sum of powers whose distance could still be at most best (+ the margin).
double SumLimit(double best, uint8_t m) {
    switch (m) {
        case 1:
            return best * (1 + kSumMargin);
        case 2:
            return best * best * (1 + kSumMargin);
        default:  // below 1e-6 the cube sum gives distance 0
            return std::max(1e-6, best * best * best) * (1 + kSumMargin);
    }
}

// sums[i] += |x - col[i]|^M in double.
template <int M>
void AddPowers(double* sums, const double* col, double x, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const double d = std::fabs(x - col[i]);
        sums[i] += M == 1 ? d : M == 2 ? d * d : d * d * d;
    }
}

void BestMomentMatches(const TPackedSet& tests, uint16_t first, uint16_t count,
                       const TLearningSet& learn, uint8_t m, const uint32_t* skip,
                       TBestMatch* out) {
    const uint16_t learnCount = learn.Count();
    if (learn.FeatureColumn(0) == nullptr) {
        // Either a learning image's features failed, and then every calculation faults before
        // its first line, or they were not taken.
        try {
            for (uint32_t n = 1; n <= learnCount; ++n)
                learn.Features(static_cast<uint16_t>(n));
        } catch (const MorvexError&) {
            return;
        }
        throw std::logic_error("the learning features were not taken for the search");
    }
    // Learning image n's features, for the exact distance.
    auto features = [&learn](uint32_t n, double(&f)[kFeatureCount]) {
        for (int k = 0; k < kFeatureCount; ++k)
            f[k] = learn.FeatureColumn(k)[n];
    };
    double sums[kMomentBlock];
    TTestFeatures fx;
    for (uint32_t t = 0; t < count; ++t) {
        if (!fx.Take(tests, uint16_t(first + t)))
            continue;
        const uint8_t flen = fx.Len;
        // The first image the search may take starts the best; the left-out one is passed over.
        const uint32_t left = skip[t];
        const uint32_t start = left == 0 ? 1 : 0;
        if (start >= learnCount)
            continue;
        double f[kFeatureCount];
        features(start, f);
        double best = MinkowskiDist(fx.Vec.Elems, f, flen, m);
        auto bestN = static_cast<uint16_t>(start + 1);
        double limit = SumLimit(best, m);
        for (uint32_t b0 = start + 1; b0 < learnCount; b0 += kMomentBlock) {
            const uint32_t b = std::min<uint32_t>(kMomentBlock, learnCount - b0);
            MomentSums(sums, learn, fx, b0, b, m);
            for (uint32_t i = 0; i < b; ++i) {
                // Not above the limit, or not a number: the exact distance decides.
                if (MomentSumBeyond(sums[i], limit))
                    continue;
                const uint32_t n = b0 + i;
                if (n == left)
                    continue;
                features(n, f);
                const double d = MinkowskiDist(fx.Vec.Elems, f, flen, m);
                if (Better(TBestRule::FirstSmallest, d, best)) {
                    best = d;
                    bestN = static_cast<uint16_t>(n + 1);
                    limit = SumLimit(best, m);
                }
            }
        }
        out[t] = {true, bestN, best};
    }
}

}  // namespace

void BestMatches(const TPackedSet& tests, uint16_t first, uint16_t count, const TLearningSet& learn,
                 const TMeasureChoice& choice, TBestMatch* out, TSearchCode code,
                 TLeaveOut leaveOut) {
    if (tests.Rows() != learn.Rows() || tests.Cols() != learn.Cols())
        throw std::logic_error("test images and learning set of different sizes");
    for (uint32_t t = 0; t < count; ++t)
        out[t] = TBestMatch{};
    const uint16_t learnCount = learn.Count();
    if (learnCount == 0 || count == 0)
        return;
    // The left-out learning image of each test image, from 0, for the searches.
    std::vector<uint32_t> skip(count, kNoSkip);
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t n = leaveOut.Itself ? first + t : leaveOut.Images ? leaveOut.Images[t] : 0;
        if (n >= 1 && n <= learnCount)
            skip[t] = n - 1;
    }
    const TMeasureRow& row = MeasureRow(choice.Measure);
    const TCountSearch& search = CountSearch(row.Counts);
    if (choice.WithMoments && row.TakesOrder)
        return BestMomentMatches(tests, first, count, learn, choice.M, skip.data(), out);
    // Images of no cell: CalculateLines gives their lines (all the same distance, a Tanimoto
    // 0 / 0) as the window does.
    if (learn.VecLen() == 0)
        return;
    const TPixelLanes& lanes = learn.Lanes();
    if (lanes.Count != learnCount)
        throw std::logic_error("the learning set is not laid out for the search");

    const uint64_t* x = tests.Bits(first);
    const std::size_t stride = tests.Words();
    std::vector<uint32_t> index(count), counts(count), testSet(count);
    for (uint32_t t = 0; t < count; ++t) {
        uint32_t c = 0;
        for (std::size_t i = 0; i < stride; ++i)
            c += static_cast<uint32_t>(std::popcount(x[t * stride + i]));
        testSet[t] = c;
    }
    // The blank learning images: how many (up to two), and the first, from 0.
    uint32_t blanks = 0, blank = kNoSkip;
    if (search.BlankPairsLeftToLines) {
        for (uint32_t n = 1; n <= learnCount && blanks < 2; ++n)
            if (learn.SetCount(static_cast<uint16_t>(n)) == 0) {
                blank = blanks == 0 ? n - 1 : blank;
                ++blanks;
            }
    }
    // The measure's value orders the images as its count kind's search does, with the same
    // rule for equal values, so the search on integers finds the image the values would.
    if (blanks > 0) {
        // 0 / 0 where a blank test image meets a blank learning image: those are left to
        // CalculateLines, which faults at that line as the window does. A blank test image
        // whose search leaves out the only blank learning image meets none.
        std::vector<uint32_t> kept;
        for (uint32_t t = 0; t < count; ++t)
            if (testSet[t] != 0 || (blanks == 1 && skip[t] == blank))
                kept.push_back(t);
        std::vector<uint64_t> bits(kept.size() * stride);
        std::vector<uint32_t> keptSet(kept.size()), keptSkip(kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            std::memcpy(bits.data() + i * stride, x + kept[i] * stride, stride * sizeof(uint64_t));
            keptSet[i] = testSet[kept[i]];
            keptSkip[i] = skip[kept[i]];
        }
        std::vector<uint32_t> keptIndex(kept.size()), keptCount(kept.size());
        search.Best(bits.data(), stride, keptSet.data(), static_cast<uint32_t>(kept.size()), lanes,
                    keptIndex.data(), keptCount.data(), code, keptSkip.data());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (keptIndex[i] == kNoSkip)
                continue;
            const uint16_t n = static_cast<uint16_t>(keptIndex[i] + 1);
            out[kept[i]] = {true, n,
                            row.FromCounts(keptCount[i], keptSet[i], learn.SetCount(n), choice.M)};
        }
        return;
    }
    search.Best(x, stride, testSet.data(), count, lanes, index.data(), counts.data(), code,
                skip.data());
    for (uint32_t t = 0; t < count; ++t) {
        if (index[t] == kNoSkip)
            continue;  // an image alone, left out of its own search
        const auto n = static_cast<uint16_t>(index[t] + 1);
        out[t] = {true, n, row.FromCounts(counts[t], testSet[t], learn.SetCount(n), choice.M)};
    }
}

double MomentSumLimit(double best, uint8_t m) {
    return SumLimit(best, m);
}

bool TTestFeatures::Take(const TPackedSet& tests, uint16_t n) {
    tests.Unpack(n, Img);
    try {
        TMoments moments{};
        CalcMoments(Img, tests.Rows(), tests.Cols(), moments);
        Len = std::min<uint8_t>(MomentsToFeatures(moments, Vec), kFeatureCount);
        return true;
    } catch (const MorvexError&) {
        return false;
    }
}

bool MomentSumBeyond(double sum, double limit) {
    return sum * (1 - kSumMargin) > limit;
}

void MomentSums(double* sums, const TLearningSet& learn, const TTestFeatures& test, uint32_t b0,
                uint32_t count, uint8_t m) {
    std::fill(sums, sums + count, 0.0);
    for (int k = 0; k < test.Len; ++k) {
        const double* col = learn.FeatureColumn(k) + b0;
        const double x = test.Vec.Elems[k];
        if (m == 1)
            AddPowers<1>(sums, col, x, count);
        else if (m == 2)
            AddPowers<2>(sums, col, x, count);
        else
            AddPowers<3>(sums, col, x, count);
    }
}
