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

// What report does once its command line has been understood; returns the exit status.
int RunReport(const SubcommandLine& line);

// The measure as the page names it: "Minkowski distance, M = 2, on moments", "Hamming
// distance", "Tanimoto similarity".
std::string MeasureTitle(const TMeasureChoice& choice);

// Where the rows carry labels: marks the rows whose two labels differ and fills in the
// accuracy (rows with a test label count; a row not classified is not right), the per-label
// table and the confusion matrix of the classified rows, labels sorted as numbers where they
// all are numbers, else as text. Rows without a test label take no part.
void AddLabelFigures(TReportData& data);
