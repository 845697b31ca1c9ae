#include "classify/Moments.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Errors.h"

namespace {

// a / b formed in extended and rounded to double; a zero divisor is reported, not trapped.
double Quotient(long double a, long double b) {
    if (b == 0) {
        if (a == 0)
            throw InvalidFloatOpError();
        throw FloatDivByZeroError();
    }
    return static_cast<double>(a / b);
}

// Nearest integer, ties to even, of a mean between 1 and 50.
uint8_t RoundHalfEven(double x) {
    const double lower = std::floor(x);
    const double frac = x - lower;  // exact for these magnitudes
    double r = lower;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(lower, 2.0) != 0.0))
        r = lower + 1.0;
    return static_cast<uint8_t>(r);
}

// acc := acc + t, the sum formed in extended and rounded to double. On the x87 the rounding is
// a store to memory: the sum is added to from memory and stored back at once, where a compiler
// would round through a scratch place and copy it, two trips through memory per addition on
// the one chain a moment's sum is.
inline void AddRounded(double& acc, long double t) {
#if defined(__x86_64__) && defined(__GNUC__)
    asm("faddl %0\n\tfstpl %0" : "+m"(acc) : "t"(t) : "st");
#else
    acc = static_cast<double>(acc + t);
#endif
}

// One image on its way to its moments: the record as far as the relative means, the terms of
// its columns and rows, and its figure pixels in their order (row by row from the top, left to
// right), with the five sums as they stand.
struct TMomentWork {
    TMoments m;
    double xyRange;
    // The squared relative deviations, each an extended value kept as two doubles whose sum
    // in extended is that value exactly: the processor loads an extended value from memory
    // far more slowly than two doubles.
    double qx2Hi[kMaxCols + 1];
    double qx2Lo[kMaxCols + 1];
    double qy2Hi[kMaxRows + 1];
    double qy2Lo[kMaxRows + 1];
    uint16_t count;
    // A row's pixels are listed 64 at a time, whatever their count.
    uint8_t col[kMaxRows * kMaxCols + 64];
    uint8_t row[kMaxRows * kMaxCols + 64];
    double sums[5];
};

// The coordinates 0 to 50 as doubles, to form a deviation from without a trip through memory.
constexpr auto kCoord = [] {
    std::array<double, 51> a{};
    for (int i = 0; i <= 50; ++i)
        a[i] = i;
    return a;
}();
static_assert(kMaxRows <= 50 && kMaxCols <= 50);

// x as a double and the rest, which has at most 11 bits and so is a double too.
void Split(long double x, double& hi, double& lo) {
    hi = static_cast<double>(x);
    lo = static_cast<double>(x - hi);
}

// Of every byte: the places (0 to 7) of its set bits, lowest first, one a byte of Places and
// the rest 0; their count; their sum.
struct TBytePlaces {
    uint64_t Places[256];
    uint8_t Count[256];
    uint8_t Sum[256];
};
constexpr TBytePlaces kBytePlaces = [] {
    TBytePlaces t{};
    for (int v = 0; v < 256; ++v) {
        int n = 0;
        int sum = 0;
        for (int b = 0; b < 8; ++b) {
            if (v >> b & 1) {
                t.Places[v] |= uint64_t(b) << (8 * n++);
                sum += b;
            }
        }
        t.Count[v] = static_cast<uint8_t>(n);
        t.Sum[v] = static_cast<uint8_t>(sum);
    }
    return t;
}();

// The columns (from 1) of the set bits of a row's figure word (columns 1 to 50), left to
// right, written from col on (64 bytes of room), their sum added to sum; returns their count.
// A byte of the word at a time, without a branch on the bits: a row's count would be guessed
// wrong at almost every row. An entry's places and the byte's first column add without a carry
// between the bytes of the sum, as no column exceeds 64.
inline int ListColumns(uint64_t bits, uint8_t* col, uint32_t& sum) {
    static_assert(kMaxCols <= 56);
    int n = 0;
    uint32_t s = 0;
    for (int j = 0; j < 7; ++j) {
        const unsigned byte = static_cast<unsigned>(bits >> (8 * j) & 0xFF);
        const uint64_t columns =
            kBytePlaces.Places[byte] + 0x0101010101010101 * static_cast<uint64_t>(8 * j + 1);
        std::memcpy(col + n, &columns, 8);
        const unsigned k = kBytePlaces.Count[byte];
        s += kBytePlaces.Sum[byte] + k * static_cast<uint32_t>(8 * j + 1);
        n += static_cast<int>(k);
    }
    sum += s;
    return n;
}

// Row r written at the 64 places from row on, for a row's pixels listed there.
inline void ListRow(uint8_t r, uint8_t* row) {
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi8(static_cast<char>(r));
    for (int i = 0; i < 64; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), v);
#else
    std::memset(row, r, 64);
#endif
}

// Steps up to the relative means, and the terms of every column and row in the bounds; throws
// when a mean or a relative mean is 0 / 0, with w half made.
void Prepare(const TFigureRows& figure, uint8_t Rows, uint8_t Cols, TMomentWork& w) {
    // The image holds 50 x 50 cells; a larger size would read past a row or past the image.
    const int rows = std::min<int>(Rows, kMaxRows);
    const int cols = std::min<int>(Cols, kMaxCols);
    const uint64_t colMask = (uint64_t{1} << cols) - 1;

    TMoments& m = w.m;
    m = TMoments{};
    m.Xmin = static_cast<uint16_t>(cols);
    m.Ymin = static_cast<uint16_t>(rows);
    m.Xmax = 0;
    m.Ymax = 0;

    // Bounds, count, coordinate sums and the list of figure pixels in one pass over the rows'
    // bits: all of it is exact integer work (the sums stay far below 2^53, so as doubles they
    // would be the same numbers), and the order of these steps cannot change a result.
    uint32_t sumC = 0;
    uint32_t sumR = 0;
    uint16_t n = 0;
    for (int r = 1; r <= rows; ++r) {
        const uint64_t bits = figure[r - 1] & colMask;
        if (bits == 0)
            continue;
        const int k = ListColumns(bits, w.col + n, sumC);
        ListRow(static_cast<uint8_t>(r), w.row + n);
        m.Xmin = std::min<uint16_t>(m.Xmin, static_cast<uint16_t>(std::countr_zero(bits) + 1));
        m.Xmax = std::max<uint16_t>(m.Xmax, static_cast<uint16_t>(64 - std::countl_zero(bits)));
        m.Ymin = std::min<uint16_t>(m.Ymin, static_cast<uint16_t>(r));
        m.Ymax = std::max<uint16_t>(m.Ymax, static_cast<uint16_t>(r));
        sumR += static_cast<uint32_t>(k) * static_cast<uint32_t>(r);
        n = static_cast<uint16_t>(n + k);
    }
    m.Dots = n;
    w.count = n;

    m.Xmean = Quotient(static_cast<long double>(sumC), m.Dots);
    m.Ymean = Quotient(static_cast<long double>(sumR), m.Dots);
    m.X_int_mean = RoundHalfEven(m.Xmean);
    m.Y_int_mean = RoundHalfEven(m.Ymean);
    m.Xrange = static_cast<uint16_t>(m.Xmax - m.Xmin);
    m.Yrange = static_cast<uint16_t>(m.Ymax - m.Ymin);
    m.X_rel_mean = Quotient(static_cast<long double>(m.Xmean) - m.Xmin, m.Xrange);
    m.Y_rel_mean = Quotient(static_cast<long double>(m.Ymean) - m.Ymin, m.Yrange);

    // Both ranges are non-zero here, or a relative mean would have failed. A pixel's terms of
    // one axis depend only on its column or only on its row, so they are formed once per
    // column and per row, each exactly as it would be formed at the pixel.
    const long double xRange = m.Xrange;
    const long double yRange = m.Yrange;
    w.xyRange = static_cast<uint32_t>(m.Xrange) * m.Yrange;
    for (int c = m.Xmin; c <= m.Xmax; ++c) {
        const long double qx = (static_cast<long double>(c) - m.Xmean) / xRange;
        Split(qx * qx, w.qx2Hi[c], w.qx2Lo[c]);
    }
    for (int r = m.Ymin; r <= m.Ymax; ++r) {
        const long double qy = (static_cast<long double>(r) - m.Ymean) / yRange;
        Split(qy * qy, w.qy2Hi[r], w.qy2Lo[r]);
    }
    for (double& sum : w.sums)
        sum = 0.0;
}

// Which sums a pass over the pixels forms: all five for the record, or only the three that are
// features (the sums of deviations are not features, and each sum costs a trip through memory
// per pixel).
enum class TSums { All, Features };

// Pixel k's terms added to the sums of w. The deviations are exact in extended (a coordinate
// minus a double between 1 and 50), so forming them at each pixel gives the values a table
// would hold.
template <TSums Sums>
inline void AddPixel(TMomentWork& w, int k) {
    const int c = w.col[k];
    const int r = w.row[k];
    const long double dx = static_cast<long double>(kCoord[c]) - w.m.Xmean;
    const long double dy = static_cast<long double>(kCoord[r]) - w.m.Ymean;
    if constexpr (Sums == TSums::All) {
        AddRounded(w.sums[0], dx);
        AddRounded(w.sums[1], dy);
    }
    AddRounded(w.sums[2], static_cast<long double>(w.qx2Hi[c]) + w.qx2Lo[c]);
    AddRounded(w.sums[3], static_cast<long double>(w.qy2Hi[r]) + w.qy2Lo[r]);
    AddRounded(w.sums[4], dx * dy / w.xyRange);
}

// Pixels from to to - 1 of each of the Lanes images, side by side: each image's sums still
// take its pixels one after another, but the images' sums do not wait on each other, and a
// rounded addition's trip through memory is long beside the addition.
template <int Lanes, TSums Sums>
void AddPixels(TMomentWork* const* w, int from, int to) {
    for (int k = from; k < to; ++k)
        for (int i = 0; i < Lanes; ++i)
            AddPixel<Sums>(*w[i], k);
}

// AddPixels for lanes images, 1 to Lanes.
template <int Lanes, TSums Sums>
void AddPixelsOf(TMomentWork* const* w, int lanes, int from, int to) {
    if constexpr (Lanes > 1) {
        if (lanes < Lanes)
            return AddPixelsOf<Lanes - 1, Sums>(w, lanes, from, to);
    }
    AddPixels<Lanes, Sums>(w, from, to);
}

// Every pixel of the count images of w (at most kLanes), any count of pixels each. Eight
// images keep the processor's floating-point unit busy: with fewer, the sums wait on their
// trips through memory.
constexpr int kLanes = 8;
template <TSums Sums>
void AddAllPixels(TMomentWork* const* work, int count) {
    TMomentWork* lanes[kLanes];
    int done = 0;
    for (;;) {
        int active = 0;
        int until = 0;
        for (int i = 0; i < count; ++i) {
            if (work[i]->count > done) {
                lanes[active++] = work[i];
                until = active == 1 ? work[i]->count : std::min<int>(until, work[i]->count);
            }
        }
        if (active == 0)
            return;
        AddPixelsOf<kLanes, Sums>(lanes, active, done, until);
        done = until;
    }
}

void Finish(TMomentWork& w, TMoments& Moments) {
    w.m.X_moment = w.sums[0];
    w.m.Y_moment = w.sums[1];
    w.m.X2_moment = w.sums[2];
    w.m.Y2_moment = w.sums[3];
    w.m.XY_moment = w.sums[4];
    Moments = w.m;
}

}  // namespace

void CalcMoments(const TBinImg& Img, uint8_t Rows, uint8_t Cols, TMoments& Moments) {
    TFigureRows figure;
    FigureRows(Img, Rows, Cols, figure);
    CalcFigureMoments(figure, Rows, Cols, Moments);
}

void FigureRows(const TBinImg& Img, uint8_t Rows, uint8_t Cols, TFigureRows& Figure) {
    const int rows = std::min<int>(Rows, kMaxRows);
    const int cols = std::min<int>(Cols, kMaxCols);
    const uint64_t colMask = (uint64_t{1} << cols) - 1;  // cols is at most 50
    for (int r = 0; r < kMaxRows; ++r)
        Figure[r] = 0;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* row = &Img.Cells[kImgStride * r];
#if defined(__SSE2__)
        // Four loads inside the row's 50 bytes: 0-15, 16-31, 32-47 and 34-49.
        static_assert(kMaxCols == 50);
        const __m128i zero = _mm_setzero_si128();
        auto figure = [&](int at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
            return static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & 0xFFFF);
        };
        Figure[r] = (figure(0) | figure(16) << 16 | figure(32) << 32 | figure(34) << 34) & colMask;
#else
        for (int c = 0; c < cols; ++c)
            Figure[r] |= static_cast<uint64_t>(row[c] != 0) << c;
#endif
    }
}

void CalcFigureMoments(const TFigureRows& Figure, uint8_t Rows, uint8_t Cols, TMoments& Moments) {
    // Built aside and copied only at the end, so a failure leaves the caller's record alone.
    TMomentWork w;
    Prepare(Figure, Rows, Cols, w);
    TMomentWork* const one[1] = {&w};
    AddAllPixels<TSums::All>(one, 1);
    Finish(w, Moments);
}

namespace {

// The images of Figures side by side, kLanes at a time; done(i, w) is given each image's work
// once its sums are formed, fault(i) each image whose moments fail.
template <TSums Sums, class Done, class Fault>
void EachFigure(const TFigureRows* const* Figures, std::size_t Count, uint8_t Rows, uint8_t Cols,
                const Done& done, const Fault& fault) {
    TMomentWork work[kLanes];
    for (std::size_t first = 0; first < Count; first += kLanes) {
        TMomentWork* lanes[kLanes];
        std::size_t index[kLanes];
        int count = 0;
        for (std::size_t i = first; i < std::min(Count, first + kLanes); ++i) {
            try {
                Prepare(*Figures[i], Rows, Cols, work[count]);
            } catch (const MorvexError&) {
                fault(i, std::current_exception());
                continue;
            }
            index[count] = i;
            lanes[count] = &work[count];
            ++count;
        }
        AddAllPixels<Sums>(lanes, count);
        for (int k = 0; k < count; ++k)
            done(index[k], *lanes[k]);
    }
}

}  // namespace

void CalcFigureMoments(const TFigureRows* const* Figures, std::size_t Count, uint8_t Rows,
                       uint8_t Cols, TMoments* Moments, std::exception_ptr* Faults) {
    for (std::size_t i = 0; i < Count; ++i)
        Faults[i] = nullptr;
    EachFigure<TSums::All>(
        Figures, Count, Rows, Cols, [&](std::size_t i, TMomentWork& w) { Finish(w, Moments[i]); },
        [&](std::size_t i, std::exception_ptr e) { Faults[i] = std::move(e); });
}

void CalcFigureFeatures(const TFigureRows* const* Figures, std::size_t Count, uint8_t Rows,
                        uint8_t Cols, TFeatureVec* Features, std::exception_ptr* Faults) {
    for (std::size_t i = 0; i < Count; ++i)
        Faults[i] = nullptr;
    EachFigure<TSums::Features>(
        Figures, Count, Rows, Cols,
        [&](std::size_t i, TMomentWork& w) {
            w.m.X2_moment = w.sums[2];
            w.m.Y2_moment = w.sums[3];
            w.m.XY_moment = w.sums[4];
            MomentsToFeatures(w.m, Features[i]);
        },
        [&](std::size_t i, std::exception_ptr e) { Faults[i] = std::move(e); });
}

uint8_t MomentsToFeatures(const TMoments& Moments, double* Features) {
    Features[0] = Moments.X_rel_mean;
    Features[1] = Moments.Y_rel_mean;
    Features[2] = Moments.X2_moment;
    Features[3] = Moments.Y2_moment;
    Features[4] = Moments.XY_moment;
    return kFeatureCount;
}
