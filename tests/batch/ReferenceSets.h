#pragma once
// Generated sets where equal values are the rule, and the pixel measures computed on them in
// plain loops one cell at a time as they are defined, for the tests that hold morvex-batch's
// choices against such a computation.

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/FileTexts.h"

using Cells = std::vector<uint8_t>;  // one image's cells, row after row

struct Image {
    Cells cells;
    std::string label;  // empty: an empty separator line
};

// Minkowski distance of order m between two pixel vectors, as defined: the differences and
// powers formed in extended, rounded to double where the definition says.
inline double Minkowski(const Cells& a, const Cells& b, int m) {
    double s = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const long double diff = static_cast<long double>(a[k]) - static_cast<long double>(b[k]);
        if (m == 1) {
            const double d = fabsl(diff);
            s = static_cast<long double>(s) + d;
        } else if (m == 2) {
            const double t = diff * diff;
            s = static_cast<long double>(s) + t;
        } else {
            const double d = fabsl(diff);
            s = static_cast<long double>(d) * d * d + s;
        }
    }
    if (m == 2)
        return static_cast<double>(sqrtl(s));
    if (m == 3)
        return static_cast<long double>(s) < 1e-6L
                   ? 0.0
                   : static_cast<double>(expl(logl(s) * (1.0L / 3.0L)));
    return s;
}

inline int Hamming(const Cells& a, const Cells& b) {
    int count = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        count += a[k] != b[k];
    return count;
}

// Tanimoto similarity; NaN for two blank images, whose quotient is 0 / 0.
inline double Tanimoto(const Cells& a, const Cells& b) {
    int both = 0, either = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        both += a[k] && b[k];
        either += a[k] || b[k];
    }
    if (either == 0)
        return std::nan("");
    return static_cast<double>(static_cast<long double>(both) / either);
}

// count images drawn one after another from rng: each one, where rng() % copyOneIn == 0, a copy
// of an image of copies drawn at random (of the earlier images when copies is null, and never
// the first), else fresh(); then, where labels are given, its label drawn among them.
inline std::vector<Image> DrawImages(std::mt19937& rng, int count, unsigned copyOneIn,
                                     const std::function<Cells()>& fresh,
                                     const std::vector<Image>* copies = nullptr,
                                     const std::vector<std::string>& labels = {}) {
    std::vector<Image> images;
    for (int n = 0; n < count; ++n) {
        const std::vector<Image>& from = copies ? *copies : images;
        Image img;
        img.cells =
            !from.empty() && rng() % copyOneIn == 0 ? from[rng() % from.size()].cells : fresh();
        if (!labels.empty())
            img.label = labels[rng() % labels.size()];
        images.push_back(img);
    }
    return images;
}

// count images of cells cells from three random patterns (each with a figure cell), the full
// image and, with blanks, the blank one, so that equal values are everywhere; their labels
// drawn from the first minLabels to four of "1", "2", "10", "3" (numbers that sort otherwise
// as text).
inline std::vector<Image> DrawFewPatterns(std::mt19937& rng, int count, int cells, bool blanks,
                                          std::size_t minLabels) {
    const std::vector<std::string> labels = {"1", "2", "10", "3"};
    const std::size_t nLabels = minLabels + rng() % (labels.size() - minLabels + 1);
    std::vector<Cells> patterns;
    for (int p = 0; p < 3; ++p) {
        Cells c(static_cast<std::size_t>(cells));
        for (uint8_t& cell : c)
            cell = rng() % 2;
        c[rng() % static_cast<unsigned>(cells)] = 1;
        patterns.push_back(c);
    }
    patterns.push_back(Cells(static_cast<std::size_t>(cells), 1));
    if (blanks)
        patterns.push_back(Cells(static_cast<std::size_t>(cells), 0));
    std::vector<Image> images;
    for (int n = 0; n < count; ++n)
        images.push_back({patterns[rng() % patterns.size()], labels[rng() % nLabels]});
    return images;
}

inline std::vector<Cells> CellsOf(const std::vector<Image>& images) {
    std::vector<Cells> cells;
    for (const Image& img : images)
        cells.push_back(img.cells);
    return cells;
}

// The set file of images of rows x cols cells, each after its label line.
inline std::string SetText(const std::vector<Image>& images, int rows, int cols) {
    std::string text = SetFileHeader(int(images.size()), rows, cols);
    for (const Image& img : images) {
        text += img.label + "\r\n";
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c)
                text += img.cells[std::size_t(r * cols + c)] ? '1' : '0';
            text += "\r\n";
        }
    }
    return text;
}
