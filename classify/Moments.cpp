#include "classify/Moments.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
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

// The columns (from 1) of the set bits of a row's figure word, left to right, written from col
// on (64 bytes of room), their sum added to sum; returns their count.
int ListColumnsPortable(uint64_t bits, uint8_t* col, uint32_t& sum) {
    int n = 0;
    for (uint64_t b = bits; b != 0; b &= b - 1) {
        const int c = std::countr_zero(b) + 1;  // the lowest set bit is the leftmost pixel
        col[n++] = static_cast<uint8_t>(c);
        sum += static_cast<uint32_t>(c);
    }
    return n;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same in one step: the columns 1 to 64 compressed by the word.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) int ListColumnsWide(uint64_t bits,
                                                                                   uint8_t* col,
                                                                                   uint32_t& sum) {
    const __m512i columns = _mm512_set_epi8(
        64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42,
        41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
        18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    _mm512_storeu_si512(col, _mm512_maskz_compress_epi8(bits, columns));
    // The columns from 0 are sums of the bits of their place; bit j of place p is set in the
    // places the j-th mask holds.
    constexpr uint64_t kPlaceBit[6] = {0xAAAAAAAAAAAAAAAA, 0xCCCCCCCCCCCCCCCC, 0xF0F0F0F0F0F0F0F0,
                                       0xFF00FF00FF00FF00, 0xFFFF0000FFFF0000, 0xFFFFFFFF00000000};
    const int n = std::popcount(bits);
    uint32_t places = 0;
    for (int j = 0; j < 6; ++j)
        places += static_cast<uint32_t>(std::popcount(bits & kPlaceBit[j])) << j;
    sum += places + static_cast<uint32_t>(n);
    return n;
}

bool HasWideList() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
}
#else
bool HasWideList() {
    return false;
}
#endif

using TListColumns = int (*)(uint64_t bits, uint8_t* col, uint32_t& sum);
// The lister code asks for: the widest one the processor runs, or the portable one.
TListColumns ListColumns(TSearchCode code) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool wide = HasWideList();
    if (code == TSearchCode::Widest && wide)
        return ListColumnsWide;
#endif
    (void)code;
    return ListColumnsPortable;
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
void Prepare(const TFigureRows& figure, uint8_t Rows, uint8_t Cols, TMomentWork& w,
             TListColumns listColumns) {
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
        const int k = listColumns(bits, w.col + n, sumC);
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
    Prepare(Figure, Rows, Cols, w, ListColumns(TSearchCode::Widest));
    TMomentWork* const one[1] = {&w};
    AddAllPixels<TSums::All>(one, 1);
    Finish(w, Moments);
}

namespace {

// The images of Figures side by side, kLanes at a time; done(i, w) is given each image's work
// once its sums are formed, fault(i) each image whose moments fail.
template <TSums Sums, class Done, class Fault>
void EachFigure(const TFigureRows* const* Figures, std::size_t Count, uint8_t Rows, uint8_t Cols,
                TSearchCode code, const Done& done, const Fault& fault) {
    const TListColumns listColumns = ListColumns(code);
    TMomentWork work[kLanes];
    for (std::size_t first = 0; first < Count; first += kLanes) {
        TMomentWork* lanes[kLanes];
        std::size_t index[kLanes];
        int count = 0;
        for (std::size_t i = first; i < std::min(Count, first + kLanes); ++i) {
            try {
                Prepare(*Figures[i], Rows, Cols, work[count], listColumns);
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
                       uint8_t Cols, TMoments* Moments, std::exception_ptr* Faults,
                       TSearchCode code) {
    for (std::size_t i = 0; i < Count; ++i)
        Faults[i] = nullptr;
    EachFigure<TSums::All>(
        Figures, Count, Rows, Cols, code,
        [&](std::size_t i, TMomentWork& w) { Finish(w, Moments[i]); },
        [&](std::size_t i, std::exception_ptr e) { Faults[i] = std::move(e); });
}

void CalcFigureFeatures(const TFigureRows* const* Figures, std::size_t Count, uint8_t Rows,
                        uint8_t Cols, TFeatureVec* Features, std::exception_ptr* Faults,
                        TSearchCode code) {
    for (std::size_t i = 0; i < Count; ++i)
        Faults[i] = nullptr;
    EachFigure<TSums::Features>(
        Figures, Count, Rows, Cols, code,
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
