#pragma once
// morvex-batch report: a whole classification as one HTML page, every test image beside the
// learning image it was matched to, the mistakes first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/Console.h"
#include "batch/ReportPage.h"
#include "classify/Calculation.h"

// report LEARNING-SET [TEST-SET] [measure options] -o PAGE.html [--limit N] [--jobs N]
// [--quiet]
extern const Subcommand kReportCommand;

// The best learning image for test when learning image leftOut takes no part, by the measure's
// rule (the first smallest distance, the last largest similarity); 0 when no other image was
// compared. bestValue receives its value. Throws what the calculation throws; on pixels the
// pair of leftOut with itself is never formed, with moments every image's features are taken
// as for any calculation. For hold-one-out, where test is learning image leftOut.
uint16_t BestLeavingOut(const TTestVector& test, const TLearningSet& learn,
                        const TMeasureChoice& choice, uint16_t leftOut, double* bestValue);

// The labels of the images of a set file, read by the reader's own steps: image n's label is
// the text of its separator line without leading and trailing blanks, empty for none; element
// n - 1 is image n's. Stands in until the set store keeps the labels itself. Throws what the reader
// throws, and MorvexError for a label longer than kMaxLabelBytes.
constexpr std::size_t kMaxLabelBytes = 64;
std::vector<std::string> ReadSetLabels(const std::string& fileName);

// The measure as the page names it: "Minkowski distance, M = 2, on moments", "Hamming
// distance", "Tanimoto similarity".
std::string MeasureTitle(const TMeasureChoice& choice);

// Where the rows carry labels: marks the rows whose two labels differ and fills in the
// accuracy (rows with a test label count; a row not classified is not right), the per-label
// table and the confusion matrix of the classified rows, labels sorted as numbers where they
// all are numbers, else as text. Rows without a test label take no part.
void AddLabelFigures(TReportData& data);
