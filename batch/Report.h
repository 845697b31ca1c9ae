#pragma once
// morvex-batch report: a whole classification as one HTML page, every test image beside the
// learning image it was matched to, the mistakes first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/ClassifyingSteps.h"
#include "batch/Console.h"
#include "batch/ReportPage.h"
#include "classify/Calculation.h"

// The command line: Qt-free, as morvex-batch answers its help and usage errors itself and starts
// the picture program only for a line it would run.
inline const std::string kReportSynopsis =
    "report LEARNING-SET [TEST-SET] " + MeasureSynopsis() +
    " [--k N] [--ties order|vote] -o PAGE.html [--limit N] [--jobs N] [--quiet]";
inline const std::string kReportDescription =
    "Classifies every test image as classify does and writes one HTML page that shows each\n"
    "test image beside its best learning image, with the window's value text; the page needs\n"
    "nothing but itself to be read. Without TEST-SET each learning image is classified against\n"
    "all the others (hold-one-out). Where the images carry labels, the page adds evaluate's\n"
    "figures and the confusion matrix, and groups the mistakes by their two labels, each beside\n"
    "the nearest learning image with its own label and its place in the order. With --k or\n"
    "--ties vote each row shows the vote, as classify words it, and the pictures of the\n"
    "learning images that voted, each with its number, label and value.";

inline void DeclareReportOptions(TOptionParser& p) {
    DeclareMeasureOptions(p);
    p.AddOption({"k",
                 std::string("The k nearest learning images vote (1 to 100; default 1), and "
                             "each row shows them. ") +
                     kNeighboursHelp,
                 "N"});
    DeclareTiesOption(p);
    p.AddOption({"output", "The page to write.", "PAGE.html", "o"});
    p.AddOption({"limit", "Rows shown at most (0 to 65535); default: 1000.", "N"});
    DeclareRunOptions(p);
    p.AddPositional("LEARNING-SET", "The learning set file.");
    p.AddPositional("TEST-SET", "The test set file (optional).", "[TEST-SET]");
}

inline const TSubcommand kReportCommand{"report", kReportSynopsis, kReportDescription,
                                        DeclareReportOptions};

// What report does once its command line has been understood; returns the exit status.
int RunReport(const TSubcommandLine& line);

// The measure as the page names it: "Minkowski distance, M = 2, on moments", "Hamming
// distance", "Tanimoto similarity".
std::string MeasureTitle(const TMeasureChoice& choice);

// Where the rows carry labels: marks the rows whose two labels differ and fills in the
// accuracy (rows with a test label count; a row not classified is not right), the per-label
// table and the confusion matrix of the classified rows, labels sorted as numbers where they
// all are numbers, else as text. Rows without a test label take no part.
void AddLabelFigures(TReportData& data);
