#pragma once
// morvex-batch report: a whole classification as one HTML page, every test image beside the
// learning image it was matched to, the mistakes first.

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
// compared. bestValue receives its value. Throws what the calculation throws.
uint16_t BestLeavingOut(const TTestVector& test, const TLearningSet& learn,
                        const TMeasureChoice& choice, uint16_t leftOut, double* bestValue);

// The measure as the page names it: "Minkowski distance, M = 2, on moments", "Hamming
// distance", "Tanimoto similarity".
std::string MeasureTitle(const TMeasureChoice& choice);

// Where the rows carry labels: marks the rows whose two labels differ and fills in the
// accuracy (rows with a test label count; a row not classified is not right), the per-label
// table and the confusion matrix of the classified rows, labels sorted as numbers where they
// all are numbers, else as text. Rows without a test label take no part.
void AddLabelFigures(TReportData& data);
