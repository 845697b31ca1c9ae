#pragma once
// The picture of the Minkowski distance of order M between the vectors x and w of d elements,
// black on white:  D_M = ( sum over k = 1 to d of |x_k - w_k|^M )^(1/M).

class TImage;

constexpr int kFormulaWidth = 230;
constexpr int kFormulaHeight = 119;

// Shows the formula in image, at kFormulaWidth x kFormulaHeight pixels.
void ShowMinkowskiFormula(TImage* image);
