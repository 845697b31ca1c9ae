#include "batch/Report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "batch/Classify.h"
#include "batch/LabelFigures.h"
#include "batch/LineEnds.h"
#include "batch/SameFile.h"
#include "classify/MeasureTable.h"
#include "classify/PixelBits.h"

namespace {

TReportCells CellsOf(const uint64_t* bits, std::size_t words, uint8_t rows, uint8_t cols) {
    TReportCells cells;
    cells.Rows = rows;
    cells.Cols = cols;
    cells.Bits.assign(bits, bits + words);
    return cells;
}

// What one test image gave, kept by its own thread until the page is made.
struct TOutcome {
    uint16_t Best = 0;
    double Value = 0.0;
    std::string Error;
};

int Report(const SubcommandLine& line) {
    int code = kExitOk;
    const TOptionParser& p = line.Parser();
    const std::vector<std::string>& files = p.Positional();
    if (files.empty() || files.size() > 2)
        return line.UsageError("LEARNING-SET and at most one TEST-SET are needed");
    if (!p.IsSet("output") || p.Value("output").empty())
        return line.UsageError("-o PAGE.html is needed");
    TMeasureChoice choice;
    if (!MeasureOptions(line, &choice, &code))
        return code;
    int limit = 1000;
    if (!line.IntOption("limit", 0, 65535, 1000, &limit, &code))
        return code;
    TRunOptions run;
    if (!RunOptions(line, &run, &code))
        return code;

    const std::string& learnFile = files[0];
    const bool holdOneOut = files.size() == 1;
    if (!OutputApartFromInputs(p.Value("output"), files))
        return kExitFailure;
    TClassifySets sets;
    if (holdOneOut) {
        // The learning set is its own test set: each image is compared with all the others.
        if (!FileStepDone(learnFile, [&] {
                TLineEndWarning warning(learnFile);
                LoadPackedSet(sets.Test, learnFile);
                warning.Warn();
                sets.Test.CheckLabels();
            }))
            return kExitFailure;
        sets.Learn->SetImages(sets.Test);
        for (uint32_t n = 1; n <= sets.Test.Count(); ++n)
            sets.LearnLabels.push_back(sets.Test.Label(static_cast<uint16_t>(n)));
    } else if (!LoadClassifySets(learnFile, files[1], sets, true)) {
        return kExitFailure;
    }
    // An empty label is an image without one.
    const auto learnLabel = [&](uint16_t n) -> std::optional<std::string> {
        if (n >= 1 && n <= sets.LearnLabels.size() && !sets.LearnLabels[n - 1u].empty())
            return sets.LearnLabels[n - 1u];
        return std::nullopt;
    };
    const auto testLabel = [&](uint16_t n) -> std::optional<std::string> {
        if (!sets.Test.Label(n).empty())
            return sets.Test.Label(n);
        return std::nullopt;
    };
    if (choice.WithMoments)
        sets.Learn->TakeAllFeatures();

    std::vector<TOutcome> outcomes(sets.Test.Count());
    // The best images are searched for many test images at once, as classify's summary does;
    // where the search has no answer the step calculates, and reports the fault, as the window
    // does.
    std::vector<TBestMatch> matches(sets.Test.Count());
    const TChunkStep prepare = [&](uint16_t n, uint16_t count) {
        BestMatches(sets.Test, n, count, *sets.Learn, choice, &matches[n - 1u], TSearchCode::Widest,
                    {holdOneOut, nullptr});
    };
    const TTestStep step = [&](uint16_t n, TTestImage& test, std::string&) {
        TOutcome& o = outcomes[n - 1u];
        if (matches[n - 1u].Found) {
            o.Best = matches[n - 1u].N;
            o.Value = matches[n - 1u].Value;
            return;
        }
        try {
            // In a hold-one-out the image itself is left out of its own comparison, so an image
            // alone has nothing to be compared with.
            if (sets.Learn->Count() > (holdOneOut ? 1 : 0))
                o.Best = CalculateLines(test.Cells(), *sets.Learn, choice, {}, TLineTexts::Skipped,
                                        &o.Value, holdOneOut ? n : uint16_t{0});
        } catch (const MorvexError& e) {
            o.Best = 0;
            o.Error = e.what();
            throw;  // for its error line
        }
    };
    const int failed = EachTestImage(sets, 1, sets.Test.Count(), step, run, prepare);

    TReportData data;
    data.LearnFile = learnFile;
    data.TestFile = holdOneOut ? std::string() : files[1];
    data.Measure = MeasureTitle(choice);
    data.LearnCount = sets.Learn->Count();
    data.TestCount = sets.Test.Count();
    data.Limit = static_cast<uint32_t>(limit);
    data.Rows.resize(sets.Test.Count());
    const uint8_t rows = sets.Test.Rows(), cols = sets.Test.Cols();
    // Counted wider than the 16 bits of an image number: a set may hold 65 535 images.
    for (uint32_t i = 1; i <= sets.Test.Count(); ++i) {
        const auto n = static_cast<uint16_t>(i);
        TReportRow& row = data.Rows[n - 1u];
        const TOutcome& o = outcomes[n - 1u];
        row.Test = n;
        row.TestLabel = testLabel(n);
        row.TestCells = CellsOf(sets.Test.Bits(n), sets.Test.Words(), rows, cols);
        row.Error = o.Error;
        row.Best = o.Best;
        if (o.Best != 0) {
            row.BestCells = CellsOf(sets.Learn->Bits(o.Best), sets.Learn->Stride(), rows, cols);
            row.Value = ResultLineText(choice, o.Best, o.Value);
            row.BestLabel = learnLabel(o.Best);
        }
    }
    AddLabelFigures(data);

    const std::string pageFile = p.Value("output");
    const std::string page = ReportPage(data);
    if (!FileStepDone(pageFile, [&] {
            TextWriter writer(pageFile, TextWriter::Mode::Replace);
            writer.Write(page);
            writer.Close();
        }))
        return kExitFailure;
    return failed ? kExitFailure : kExitOk;
}

}  // namespace

std::string MeasureTitle(const TMeasureChoice& choice) {
    switch (choice.Measure) {
        case TMeasure::Hamming:
            return "Hamming distance";
        case TMeasure::Tanimoto:
            return "Tanimoto similarity";
        case TMeasure::Minkowski:
            break;
    }
    return "Minkowski distance, M = " + std::to_string(choice.M) +
           (choice.WithMoments ? ", on moments" : ", on pixels");
}

void AddLabelFigures(TReportData& data) {
    std::vector<TLabelPair> pairs;
    for (TReportRow& row : data.Rows) {
        row.Differ = row.TestLabel && row.BestLabel && *row.TestLabel != *row.BestLabel;
        if (row.TestLabel)
            pairs.push_back({*row.TestLabel, row.BestLabel});
    }
    if (pairs.empty())
        return;
    const TLabelFigures figures = LabelFigures(pairs);
    data.Right = figures.Right;
    data.Total = figures.Total;
    data.MatrixLabels = figures.Labels;
    data.Matrix = figures.Cells;
    data.Labels = figures.Rows;
}

int RunReport(const SubcommandLine& line) {
    return Report(line);
}
