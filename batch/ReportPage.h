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

// One of the learning images that voted for a test image's label.
struct TReportNeighbour {
    uint32_t N = 0;
    std::optional<std::string> Label;
    TReportCells Cells;
    std::string Value;  // its line, as the window has it ("Dt[17] =   4.2426")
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
    // For a row whose labels differ: the nearest learning image with the test image's label
    // (0 when no learning image has it), its line and its place in the order of all the
    // learning images compared, the best one 1st, by the measure's tie rule.
    uint32_t NearestRight = 0;
    TReportCells NearestRightCells;
    std::string NearestRightValue;
    uint32_t NearestRightPlace = 0;
    // Where more than one image votes (TReportData::Voting): the voters in the window's order,
    // the nearest first, as many as the page shows (MoreVoters left out), and the vote: the
    // winning label (none where no learning image has a label; empty for an image without
    // one), its votes of all the voters, and the words classify adds after them (", tied 4
    // (label may change), k cut to 2"). Best is then the nearest voter of the winning label.
    std::vector<TReportNeighbour> Neighbours;
    uint32_t MoreVoters = 0;
    std::optional<std::string> VoteLabel;
    uint32_t Votes = 0, Voters = 0;
    std::string VoteNote;
};

// A file the page names: as the command line gave it, its images and its bytes.
struct TReportFile {
    std::string Name;
    uint32_t Images = 0;
    uint64_t Bytes = 0;
};

// One label of the per-label table, as the label figures give it.
using TReportLabel = TLabelRow;

struct TReportData {
    std::string LearnFile;
    std::string TestFile;     // empty for hold-one-out on the learning set
    std::string Measure;      // the measure as a reader names it ("Hamming distance")
    bool Similarity = false;  // the larger value is the nearer (else the smaller)
    uint32_t LearnCount = 0;
    uint32_t TestCount = 0;
    uint8_t ImageRows = 0, ImageCols = 0;  // the images' size
    // The files read, the learning set first; one for a hold-one-out.
    std::vector<TReportFile> Files;
    std::string CommandLine;  // as a shell takes it back, the paths as given
    std::string Version;      // Morvex's
    // Where labels exist: how many were right of how many classified with labels.
    std::optional<uint32_t> Right;
    // With labels: how many are tied at the nearest, for how many another order of the images
    // with equal values gives another label, and the range of right over every such order.
    std::optional<std::string> Ties;
    uint32_t Total = 0;
    uint32_t NotClassified = 0;  // of the rows with labels
    std::optional<double> Kappa;
    TLabelAverages Macro, Weighted;
    std::vector<TReportLabel> Labels;
    // The confusion matrix: rows the true label, columns the predicted one, both in the order
    // of MatrixLabels; Matrix holds the cells that hold images, by row and then column, as the
    // label figures give them. Past kMaxGridLabels labels the page lists the largest
    // confusions instead of the grid.
    std::vector<std::string> MatrixLabels;
    std::vector<TLabelCell> Matrix;
    // The rows in test order; the page puts those whose labels differ or that failed first.
    std::vector<TReportRow> Rows;
    // How many nearest images vote and how equal values take part: the first K in the order
    // (VoteTies false) or every image at least as near as the K-th; with fewer learning images
    // to compare with than K, KCutTo says how many voted (0: not cut).
    uint16_t K = 1;
    bool VoteTies = false;
    uint32_t KCutTo = 0;
    bool Voting() const { return K > 1 || VoteTies; }
    uint32_t Limit = 1000;  // rows shown at most
    unsigned Threads = 1;   // to encode the pictures on
};

// The whole page.
std::string ReportPage(const TReportData& data);

// text made safe inside HTML text and attribute values: & < > " ' escaped, bytes that are no
// valid UTF-8 and control characters other than tab and line ends replaced by U+FFFD, one for
// every such byte; a byte order mark at the very start dropped.
std::string HtmlText(const std::string& text);

// A label as the page shows it, so that distinct labels look distinct: what VisibleText
// escapes ("\xFF" for a byte that is no UTF-8, "\x1B" for a control), and the characters that
// reorder or hide text (the bidirectional controls, zero-width characters, U+FEFF) as
// "\u202E", each escape in a span of class "escape" that is drawn apart from the label's own
// text; the whole in a span of class "label" that keeps its spaces.
std::string HtmlLabel(const std::string& label);

// words as one line a POSIX shell reads back as the same words: a word of plain characters as
// it is, others in single quotes, and a word holding a control byte or no UTF-8 as $'...' with
// escapes, so that the line shows what it holds.
std::string ShellLine(const std::vector<std::string>& words);

// The background colour of a confusion matrix cell holding share (0 to 1) of its row, on or off
// the diagonal, as "#rrggbb": white for none, the full colour for the whole row.
std::string MatrixCellColour(double share, bool diagonal);
// The full colours, for those who check them.
constexpr uint32_t kMatrixDiagonalColour = 0x7cc47f;
constexpr uint32_t kMatrixOffColour = 0xf08070;

// The voters a row pictures at most; those past them are counted. Under --ties vote a set of
// many equal images gives a test image thousands of voters.
constexpr uint32_t kMaxPicturedVoters = 100;

// The picture of cells as the page holds it: a PNG data URI, one pixel a cell, figure white on
// black, an image of no cells one black pixel.
std::string ReportPictureUri(const TReportCells& cells);

// The size in CSS pixels of one cell of a picture of rows x cols cells: the pictures of a page
// are about the same size whatever their cells.
int ReportCellPixels(int rows, int cols);
