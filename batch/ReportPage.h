#pragma once
// The page of a report: one self-contained HTML file that shows a whole classification, every
// test image beside the learning image it was matched to. It knows nothing of how the numbers
// were made; it is given them and lays them out. Nothing on the page is fetched: no scripts, no
// fonts, every picture a PNG inside the page.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/LabelFigures.h"

// The cells of one image, a bit each: cell (r, c) from (1, 1) is bit k % 64 of word k / 64,
// k = (r - 1) * Cols + (c - 1), 1 for a figure cell (the image sets' own packing).
struct TReportCells {
    uint8_t Rows = 0;
    uint8_t Cols = 0;
    std::vector<uint64_t> Bits;
    bool Cell(int r, int c) const {
        const std::size_t k = std::size_t(r - 1) * Cols + std::size_t(c - 1);
        return k / 64 < Bits.size() && (Bits[k / 64] >> (k % 64) & 1) != 0;
    }
};

// One test image and what it was matched to.
struct TReportRow {
    uint32_t Test = 0;
    std::optional<std::string> TestLabel;
    TReportCells TestCells;
    // The best learning image; 0 when the image could not be classified (Error says why) or
    // there was no learning image to compare with.
    uint32_t Best = 0;
    std::optional<std::string> BestLabel;
    TReportCells BestCells;
    std::string Value;    // the window's line for the best image ("Dt[17] =   4.2426")
    std::string Error;    // the calculation's fault, empty when none
    bool Differ = false;  // both labels known and not the same
};

// One label of the per-label table, as the label figures give it.
using TReportLabel = TLabelRow;

struct TReportData {
    std::string LearnFile;
    std::string TestFile;  // empty for hold-one-out on the learning set
    std::string Measure;   // the measure as a reader names it ("Hamming distance")
    uint32_t LearnCount = 0;
    uint32_t TestCount = 0;
    // Where labels exist: how many were right of how many classified with labels.
    std::optional<uint32_t> Right;
    // With labels: how many are tied at the nearest, for how many another order of the images
    // with equal values gives another label, and the range of right over every such order.
    std::optional<std::string> Ties;
    uint32_t Total = 0;
    std::vector<TReportLabel> Labels;
    // The confusion matrix: rows the true label, columns the predicted one, both in the order
    // of MatrixLabels; Matrix holds the cells that hold images, by row and then column, as the
    // label figures give them. Past kMaxGridLabels labels the page lists the largest
    // confusions instead of the grid.
    std::vector<std::string> MatrixLabels;
    std::vector<TLabelCell> Matrix;
    // The rows in test order; the page puts those whose labels differ or that failed first.
    std::vector<TReportRow> Rows;
    uint32_t Limit = 1000;  // rows shown at most
};

// The whole page.
std::string ReportPage(const TReportData& data);

// text made safe inside HTML text and attribute values: & < > " ' escaped, bytes that are no
// valid UTF-8 and control characters other than tab and line ends replaced by U+FFFD.
std::string HtmlText(const std::string& text);

// The background colour of a confusion matrix cell holding share (0 to 1) of its row, on or off
// the diagonal, as "#rrggbb": white for none, the full colour for the whole row.
std::string MatrixCellColour(double share, bool diagonal);
// The full colours, for those who check them.
constexpr uint32_t kMatrixDiagonalColour = 0x7cc47f;
constexpr uint32_t kMatrixOffColour = 0xf08070;

// The size in CSS pixels of one cell of a picture of rows x cols cells: the pictures of a page
// are about the same size whatever their cells.
int ReportCellPixels(int rows, int cols);
