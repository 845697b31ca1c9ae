#include "classify/Moments.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

void CalcMoments(const TBinImg& Img, uint8_t Rows, uint8_t Cols, TMoments& Moments) {
    // The image holds 50 x 50 cells; a larger size would read past a row or past the image.
    const int rows = std::min<int>(Rows, kMaxRows);
    const int cols = std::min<int>(Cols, kMaxCols);

    // Built aside and copied only at the end, so a failure leaves the caller's record alone.
    TMoments m{};
    m.Xmin = static_cast<uint16_t>(cols);
    m.Ymin = static_cast<uint16_t>(rows);
    m.Xmax = 0;
    m.Ymax = 0;

    // Bounds, count and coordinate sums in one pass, row by row: all of it is exact integer
    // work (the sums stay far below 2^53, so as doubles they would be the same numbers), and
    // the order of these steps cannot change a result.
    uint64_t sumC = 0;
    uint64_t sumR = 0;
    for (int r = 1; r <= rows; ++r) {
        const uint8_t* row = &Img.Cells[kImgStride * (r - 1)];
        uint32_t rowDots = 0;
        uint32_t rowSumC = 0;
        for (int c = 1; c <= cols; ++c) {
            const uint32_t figure = row[c - 1] != 0;
            rowDots += figure;
            rowSumC += figure * static_cast<uint32_t>(c);
        }
        if (rowDots == 0)
            continue;
        int first = 1;
        while (row[first - 1] == 0)
            ++first;
        int last = cols;
        while (row[last - 1] == 0)
            --last;
        m.Xmin = std::min<uint16_t>(m.Xmin, static_cast<uint16_t>(first));
        m.Xmax = std::max<uint16_t>(m.Xmax, static_cast<uint16_t>(last));
        m.Ymin = std::min<uint16_t>(m.Ymin, static_cast<uint16_t>(r));
        m.Ymax = std::max<uint16_t>(m.Ymax, static_cast<uint16_t>(r));
        m.Dots = static_cast<uint16_t>(m.Dots + rowDots);
        sumC += rowSumC;
        sumR += static_cast<uint64_t>(rowDots) * static_cast<uint64_t>(r);
    }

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
    const long double xyRange = static_cast<uint32_t>(m.Xrange) * m.Yrange;
    long double dxOf[kMaxCols + 1];
    long double qx2Of[kMaxCols + 1];
    for (int c = m.Xmin; c <= m.Xmax; ++c) {
        dxOf[c] = static_cast<long double>(c) - m.Xmean;
        const long double qx = dxOf[c] / xRange;
        qx2Of[c] = qx * qx;
    }
    for (int r = m.Ymin; r <= m.Ymax; ++r) {
        const uint8_t* row = &Img.Cells[kImgStride * (r - 1)];
        const long double dy = static_cast<long double>(r) - m.Ymean;
        const long double qy = dy / yRange;
        const long double qy2 = qy * qy;
        for (int c = m.Xmin; c <= m.Xmax; ++c) {
            if (row[c - 1] == 0)
                continue;
            const long double dx = dxOf[c];
            m.X_moment = m.X_moment + dx;
            m.Y_moment = m.Y_moment + dy;
            m.X2_moment = m.X2_moment + qx2Of[c];
            m.Y2_moment = m.Y2_moment + qy2;
            m.XY_moment = m.XY_moment + dx * dy / xyRange;
        }
    }

    Moments = m;
}

uint8_t MomentsToFeatures(const TMoments& Moments, double* Features) {
    Features[0] = Moments.X_rel_mean;
    Features[1] = Moments.Y_rel_mean;
    Features[2] = Moments.X2_moment;
    Features[3] = Moments.Y2_moment;
    Features[4] = Moments.XY_moment;
    return kFeatureCount;
}
