#pragma once
// Shape moments of one image and the five features taken from them. X is the column axis, Y the
// row axis (row 1 at the top); a figure pixel is a cell whose byte is not 0.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "classify/Vectors.h"
#include "imgsets/ImgSets.h"

struct TMoments {
    uint16_t Dots;       // number of figure pixels
    double Xmean;        // mean column
    double Ymean;        // mean row
    uint8_t X_int_mean;  // Xmean rounded to the nearest integer, ties to even
    uint8_t Y_int_mean;  // Ymean likewise
    double X_moment;     // sum of (c - Xmean)
    double Y_moment;     // sum of (r - Ymean)
    double X2_moment;    // sum of ((c - Xmean) / Xrange)^2
    double Y2_moment;    // sum of ((r - Ymean) / Yrange)^2
    double XY_moment;    // sum of (c - Xmean) * (r - Ymean) / (Xrange * Yrange)
    uint16_t Xmin;       // bounding box of the figure
    uint16_t Xmax;
    uint16_t Ymin;
    uint16_t Ymax;
    uint16_t Xrange;    // Xmax - Xmin
    uint16_t Yrange;    // Ymax - Ymin
    double X_rel_mean;  // (Xmean - Xmin) / Xrange
    double Y_rel_mean;  // (Ymean - Ymin) / Yrange
};

// Features 1 to 5: X_rel_mean, Y_rel_mean, X2_moment, Y2_moment, XY_moment.
constexpr uint8_t kFeatureCount = 5;
struct TFeatureVec {
    double Elems[kFeatureCount];

    double& operator[](int k) { return Elems[k - 1]; }
    double operator[](int k) const { return Elems[k - 1]; }
};

// Moments of the top-left Rows x Cols cells of Img (sizes above 50 are taken as 50). Means and
// relative means are quotients formed in extended and rounded to double; each moment term is
// formed in extended from the double means and added in extended, the sum rounded to double
// after every pixel, pixels taken row by row from the top, left to right.
// No figure pixel, or all of them in one column or in one row, makes a mean or a relative mean
// 0 / 0: throws InvalidFloatOpError and leaves Moments as it was. Otherwise overwrites it all.
void CalcMoments(const TBinImg& Img, uint8_t Rows, uint8_t Cols, TMoments& Moments);

// The figure cells of an image, a word per row: bit c - 1 of row r - 1 is set where cell (r, c)
// is not 0. The moments see nothing else of an image.
using TFigureRows = uint64_t[kMaxRows];
// Figure := the figure cells of the top-left Rows x Cols cells of Img; the other bits and rows 0.
void FigureRows(const TBinImg& Img, uint8_t Rows, uint8_t Cols, TFigureRows& Figure);
// CalcMoments of the image whose figure cells these are (bits beyond Cols are not looked at).
void CalcFigureMoments(const TFigureRows& Figure, uint8_t Rows, uint8_t Cols, TMoments& Moments);
// The same for Count figures of one size at once, several side by side, which is faster than
// one after another and gives the same records: Moments[i] for Figures[i], or, where its
// moments fail, Faults[i] holds the error and Moments[i] is left as it was (Faults[i] is null
// for the others).
void CalcFigureMoments(const TFigureRows* const* Figures, std::size_t Count, uint8_t Rows,
                       uint8_t Cols, TMoments* Moments, std::exception_ptr* Faults);

// The features of Count figures of one size, as MomentsToFeatures gives them from
// CalcFigureMoments, without the moments that are not features: Features[i] for Figures[i],
// or, where its moments fail, Faults[i] holds the error and Features[i] is left as it was.
void CalcFigureFeatures(const TFigureRows* const* Figures, std::size_t Count, uint8_t Rows,
                        uint8_t Cols, TFeatureVec* Features, std::exception_ptr* Faults);

// Writes the five features of Moments to Features[0..4] (elements 1 to 5 of a vector) and
// returns their count, 5, the vector length to compare them with.
uint8_t MomentsToFeatures(const TMoments& Moments, double* Features);
inline uint8_t MomentsToFeatures(const TMoments& Moments, TRealVec& Features) {
    return MomentsToFeatures(Moments, Features.Elems);
}
inline uint8_t MomentsToFeatures(const TMoments& Moments, TFeatureVec& Features) {
    return MomentsToFeatures(Moments, Features.Elems);
}
