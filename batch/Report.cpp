#include "batch/Report.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "base/Threads.h"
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

#ifndef MORVEX_VERSION
#error "MORVEX_VERSION must be defined by the build"
#endif

// What one test image gave, kept by its own thread until the page is made: its best learning
// image and, where that has another label, the nearest one with its own label.
struct TOutcome {
    uint16_t Best = 0;
    double Value = 0.0;
    std::string Error;
    TNearest Near;  // the nearest, without the list of those tied with it
    // What the tied images decide, taken while they are at hand: a set of many equal images
    // ties each test image with thousands, too many to keep for every row.
    bool Tied = false, MayChange = false;
    bool RightInSome = false, RightInAll = true;  // some / every order gives the test's label
    std::string TiedText;                         // the words classify adds to the line
    uint16_t NearestRight = 0;
    double NearestRightValue = 0.0;
    uint32_t NearestRightPlace = 0;
};

// Among the learning images whose label is label (ids[n - 1] for learning image n, each label
// a number of its own; all but leaveOut), the nearest by the measure's rule, and its place in
// the order of all of them: 1 + those that come before it, by a better value or by an equal one
// the tie rule puts first. values[n - 1] is learning image n's.
void NearestWithLabel(const std::vector<double>& values, const std::vector<uint32_t>& ids,
                      uint32_t label, uint16_t leaveOut, TBestRule rule, TOutcome& o) {
    std::size_t nearest = 0;
    for (std::size_t i = 1; i <= values.size(); ++i)
        if (ids[i - 1] == label && i != leaveOut &&
            (nearest == 0 || Better(rule, values[i - 1], values[nearest - 1])))
            nearest = i;
    if (nearest == 0)
        return;
    const double v = values[nearest - 1];
    uint32_t before = 0;
    // Those before it: better, or equal and first by the rule (earlier for a distance, later
    // for a similarity); the image left out has the value 0 and is taken back off.
    if (rule == TBestRule::FirstSmallest) {
        for (std::size_t i = 1; i <= values.size(); ++i)
            before += values[i - 1] < v || (values[i - 1] == v && i < nearest) ? 1 : 0;
    } else {
        for (std::size_t i = 1; i <= values.size(); ++i)
            before += values[i - 1] > v || (values[i - 1] == v && i > nearest) ? 1 : 0;
    }
    if (leaveOut != 0) {
        const double w = values[leaveOut - 1u];
        const bool counted = rule == TBestRule::FirstSmallest
                                 ? w < v || (w == v && leaveOut < nearest)
                                 : w > v || (w == v && leaveOut > nearest);
        before -= counted ? 1 : 0;
    }
    o.NearestRight = static_cast<uint16_t>(nearest);
    o.NearestRightValue = v;
    o.NearestRightPlace = before + 1;
}

// The value of every learning image for test (0 for leaveOut), as CalculateLines gives them: on
// the pixels straight from the counts of all of them at once, the way CalculateLines makes
// them, with no line handed on one by one.
std::vector<double> AllValues(const TTestVector& test, const TLearningSet& learn,
                              const TMeasureChoice& choice, uint16_t leaveOut) {
    std::vector<double> values(learn.Count(), 0.0);
    if (choice.WithMoments) {
        CalculateLines(
            test, learn, choice, [&](const TResultLine& line) { values[line.N - 1u] = line.Value; },
            TLineTexts::Skipped, nullptr, leaveOut);
        return values;
    }
    const TMeasureRow& row = MeasureRow(choice.Measure);
    std::vector<uint32_t> counts(learn.Count());
    const uint16_t words = PixelWords(learn.VecLen());
    if (row.Counts == TBitCount::Common)
        CountCommonBits(test.Bits().Words, learn.Bits(1), learn.Stride(), learn.Count(), words,
                        counts.data());
    else
        CountDifferingBits(test.Bits().Words, learn.Bits(1), learn.Stride(), learn.Count(), words,
                           counts.data());
    for (uint32_t i = 1; i <= learn.Count(); ++i)
        if (i != leaveOut)
            values[i - 1] = row.FromCounts(counts[i - 1], test.SetCount(),
                                           learn.SetCount(static_cast<uint16_t>(i)), choice.M);
    return values;
}

// The size of file in bytes, 0 when it cannot be told.
uint64_t FileBytes(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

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
        if (!FileStepDone(learnFile, "reading it", [&] {
                TLineEndWarning warning(learnFile);
                LoadPackedSet(sets.Test, learnFile);
                warning.Warn();
                sets.Test.CheckLabels();
            }))
            return kExitFailure;
        const TActivity doing(learnFile, "preparing its images for the comparisons");
        sets.Learn->SetImages(sets.Test);
        for (uint32_t n = 1; n <= sets.Test.Count(); ++n)
            sets.LearnLabels.push_back(sets.Test.Label(static_cast<uint16_t>(n)));
    } else if (!LoadClassifySets(learnFile, files[1], sets, true,
                                 static_cast<unsigned>(run.Jobs))) {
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
    const TActivity doing(holdOneOut ? learnFile : files[1], "classifying its images");
    // The figures of labels count a learning image without one as a prediction of nothing; as
    // evaluate does, such a set is refused wherever the test images have labels.
    bool testLabels = false;
    for (uint32_t n = 1; n <= sets.Test.Count() && !testLabels; ++n)
        testLabels = testLabel(static_cast<uint16_t>(n)).has_value();
    if (testLabels)
        for (uint32_t n = 1; n <= sets.LearnLabels.size(); ++n)
            if (sets.LearnLabels[n - 1].empty()) {
                ErrLine(learnFile, UnlabelledImageText(n));
                return kExitFailure;
            }
    if (choice.WithMoments)
        sets.Learn->TakeAllFeatures();
    const TBestRule rule = MeasureRow(choice.Measure).Best;
    // The learning labels as numbers, so that a mistake's nearest right answer is looked for
    // without comparing texts; the test labels likewise, 0 for one no learning image has.
    std::map<std::string, uint32_t> labelIds;
    std::vector<uint32_t> learnIds(sets.LearnLabels.size());
    for (std::size_t i = 0; i < learnIds.size(); ++i)
        learnIds[i] = labelIds.emplace(sets.LearnLabels[i], labelIds.size() + 1).first->second;
    std::vector<uint32_t> testIds(sets.Test.Count(), 0);
    for (uint32_t n = 1; n <= sets.Test.Count(); ++n)
        if (const auto at = labelIds.find(sets.Test.Label(static_cast<uint16_t>(n)));
            at != labelIds.end())
            testIds[n - 1] = at->second;

    const TLabelRanks ranks = RankLabels(sets.LearnLabels);
    std::vector<TOutcome> outcomes(sets.Test.Count());
    // The best images are searched for many test images at once, as classify's summary does;
    // where the search has no answer the step calculates, and reports the fault, as the window
    // does.
    std::vector<TNearest> found(sets.Test.Count());
    std::vector<uint8_t> searched(sets.Test.Count(), 0);
    const TChunkStep prepare = [&](uint16_t n, uint16_t count) {
        NearestMatches(sets.Test, n, count, *sets.Learn, choice, 1, {holdOneOut, nullptr},
                       &found[n - 1u], &searched[n - 1u]);
    };
    const TTestStep step = [&](uint16_t n, TTestImage& test, std::string&) {
        TOutcome& o = outcomes[n - 1u];
        try {
            // In a hold-one-out the image itself is left out of its own comparison, so an image
            // alone has nothing to be compared with.
            if (searched[n - 1u])
                o.Near = std::move(found[n - 1u]);
            else if (sets.Learn->Count() > (holdOneOut ? 1 : 0))
                FindNearest(test.Cells(), *sets.Learn, choice, 1, holdOneOut ? n : uint16_t{0},
                            o.Near);
            if (!o.Near.Near.empty()) {
                o.Best = o.Near.Near.front().N;
                o.Value = o.Near.Near.front().Value;
                const TVote vote = VoteOf(o.Near, ranks.Rank, rule, TTieRule::Order);
                o.Tied = o.Near.IsTied();
                o.MayChange = vote.MayChange();
                o.TiedText = TiedWords(o.Near, vote, ranks.Any);
                if (const std::optional<std::string> truth = testLabel(n))
                    for (const uint32_t r : vote.Possible) {
                        o.RightInSome |= ranks.Labels[r] == *truth;
                        o.RightInAll &= ranks.Labels[r] == *truth;
                    }
                std::vector<TNeighbour>().swap(o.Near.Beyond);
            }
        } catch (const MorvexError& e) {
            o.Best = 0;
            o.Error = e.what();
            throw;  // for its error line
        }
    };
    const int failed = EachTestImage(sets, 1, sets.Test.Count(), step, run, prepare);

    // For each mistake, every value, for the nearest learning image with the right label and
    // its place: a pass of its own over the mistakes alone, on all the threads, as they may lie
    // anywhere among the test images.
    std::vector<uint16_t> mistakes;
    for (uint32_t i = 1; i <= sets.Test.Count(); ++i) {
        const auto n = static_cast<uint16_t>(i);
        const TOutcome& o = outcomes[n - 1u];
        const std::optional<std::string> truth = testLabel(n), taken = learnLabel(o.Best);
        // A label no learning image has has no nearest image to show.
        if (o.Best != 0 && o.Error.empty() && truth && taken && *truth != *taken &&
            testIds[n - 1u] != 0)
            mistakes.push_back(n);
    }
    std::atomic<std::size_t> nextMistake{0};
    const auto nearestRight = [&] {
        TTestVector cells;
        for (std::size_t k; (k = nextMistake.fetch_add(1)) < mistakes.size();) {
            const uint16_t n = mistakes[k], leaveOut = holdOneOut ? n : uint16_t{0};
            cells.Set(sets.Test, n);
            // The values cannot fault where the search found a best one; should one all the
            // same, the row goes without its nearest right answer rather than the program down.
            try {
                NearestWithLabel(AllValues(cells, *sets.Learn, choice, leaveOut), learnIds,
                                 testIds[n - 1u], leaveOut, rule, outcomes[n - 1u]);
            } catch (const MorvexError&) {
            }
        }
    };
    // Where the system makes fewer threads, those it made do the rest; the search above has
    // said so already.
    RunOnThreads(static_cast<unsigned>(std::min<int>(run.Jobs, int(mistakes.size() / 8) + 1)),
                 nearestRight);

    TReportData data;
    data.LearnFile = learnFile;
    data.TestFile = holdOneOut ? std::string() : files[1];
    data.Measure = MeasureTitle(choice);
    data.Similarity = rule == TBestRule::LastLargest;
    data.LearnCount = sets.Learn->Count();
    data.TestCount = sets.Test.Count();
    data.ImageRows = sets.Test.Rows();
    data.ImageCols = sets.Test.Cols();
    data.Files.push_back({learnFile, data.LearnCount, FileBytes(learnFile)});
    if (!holdOneOut)
        data.Files.push_back({files[1], data.TestCount, FileBytes(files[1])});
    std::vector<std::string> words = line.Args();
    words.insert(words.begin(), "morvex-batch");
    data.CommandLine = ShellLine(words);
    data.Version = MORVEX_VERSION;
    data.Limit = static_cast<uint32_t>(limit);
    data.Threads = unsigned(run.Jobs);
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
            // With the words classify adds where equal values decide.
            row.Value = ResultLineText(choice, o.Best, o.Value) + o.TiedText;
            row.BestLabel = learnLabel(o.Best);
        }
        if (o.NearestRight != 0) {
            row.NearestRight = o.NearestRight;
            row.NearestRightCells =
                CellsOf(sets.Learn->Bits(o.NearestRight), sets.Learn->Stride(), rows, cols);
            row.NearestRightValue = ResultLineText(choice, o.NearestRight, o.NearestRightValue);
            row.NearestRightPlace = o.NearestRightPlace;
        }
    }
    AddLabelFigures(data);
    // How much of it equal values decide, as evaluate says it.
    if (data.Right) {
        uint32_t tied = 0, changing = 0, fewest = 0, most = 0;
        for (uint32_t i = 1; i <= sets.Test.Count(); ++i) {
            const auto n = static_cast<uint16_t>(i);
            const TOutcome& o = outcomes[n - 1u];
            const std::optional<std::string> truth = testLabel(n);
            if (o.Best == 0 || !truth)
                continue;
            tied += o.Tied;
            changing += o.MayChange;
            fewest += o.RightInAll;
            most += o.RightInSome;
        }
        data.Ties =
            std::to_string(tied) + " tied, label may change for " + std::to_string(changing) +
            "; right over every order: " + std::to_string(fewest) + " to " + std::to_string(most);
    }

    const std::string pageFile = p.Value("output");
    std::string page;
    {
        const TActivity making(pageFile, "making the page");
        page = ReportPage(data);
    }
    if (!FileStepDone(pageFile, "writing it", [&] {
            TextWriter writer(pageFile, TextWriter::Mode::Replace);
            writer.Write(page);
            writer.Close();
        }))
        return kExitFailure;
    return failed ? kExitFailure : kExitOk;
}

}  // namespace

std::string MeasureTitle(const TMeasureChoice& choice) {
    const TMeasureRow& row = MeasureRow(choice.Measure);
    if (!row.TakesOrder)
        return row.Title;
    return std::string(row.Title) + ", M = " + std::to_string(choice.M) +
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
    data.NotClassified = figures.NotPredicted;
    data.Kappa = figures.Kappa;
    data.Macro = figures.Macro;
    data.Weighted = figures.Weighted;
    data.MatrixLabels = figures.Labels;
    data.Matrix = figures.Cells;
    data.Labels = figures.Rows;
}

int RunReport(const SubcommandLine& line) {
    return Report(line);
}
