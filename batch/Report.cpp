#include "batch/Report.h"

#include <malloc.h>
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
#include "batch/SameFile.h"
#include "classify/LabelNearest.h"
#include "classify/MeasureTable.h"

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
    // Where more than one image votes: the voters the page pictures, how many more voted, and
    // the vote.
    std::vector<TNeighbour> Voters;
    uint32_t MoreVoters = 0;
    uint32_t VoteRank = 0, Votes = 0, VoterCount = 0;
    uint16_t NearestRight = 0;
    double NearestRightValue = 0.0;
    uint32_t NearestRightPlace = 0;
};

// The size of file in bytes, 0 when it cannot be told.
uint64_t FileBytes(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// What the command line asks for.
struct TReportRun {
    std::string LearnFile, TestFile;  // TestFile empty for a hold-one-out
    std::string PageFile;
    TMeasureChoice Choice;
    uint32_t Limit = 1000;
    uint16_t K = 1;
    TTieRule Ties = TTieRule::Order;
    TRunOptions Run;
    bool HoldOneOut() const { return TestFile.empty(); }
    // More than one image votes: each row shows its voters.
    bool Voting() const { return K > 1 || Ties == TTieRule::Vote; }
    TBestRule Rule() const { return MeasureRow(Choice.Measure).Best; }
};

// False after a usage error, whose exit code is in *code.
bool ReadCommandLine(const TSubcommandLine& line, TReportRun& r, int* code) {
    const TOptionParser& p = line.Parser();
    const std::vector<std::string>& files = p.Positional();
    if (files.empty() || files.size() > 2) {
        *code = line.UsageError("LEARNING-SET and at most one TEST-SET are needed");
        return false;
    }
    if (!p.IsSet("output") || p.Value("output").empty()) {
        *code = line.UsageError("-o PAGE.html is needed");
        return false;
    }
    if (!MeasureOptions(line, &r.Choice, code))
        return false;
    int limit = 1000;
    if (!line.IntOption("limit", 0, 65535, 1000, &limit, code))
        return false;
    int k = 1;
    if (!line.IntOption("k", 1, 100, 1, &k, code))
        return false;
    if (!TiesOption(line, &r.Ties, code))
        return false;
    if (!RunOptions(line, &r.Run, code))
        return false;
    r.LearnFile = files[0];
    r.TestFile = files.size() == 2 ? files[1] : std::string();
    r.PageFile = p.Value("output");
    r.Limit = static_cast<uint32_t>(limit);
    r.K = static_cast<uint16_t>(k);
    return true;
}

// An empty label is an image without one.
std::optional<std::string> LearnLabel(const TClassifySets& sets, uint16_t n) {
    if (n >= 1 && n <= sets.LearnLabels.size() && !sets.LearnLabels[n - 1u].empty())
        return sets.LearnLabels[n - 1u];
    return std::nullopt;
}
std::optional<std::string> TestLabel(const TClassifySets& sets, uint16_t n) {
    if (!sets.Test.Label(n).empty())
        return sets.Test.Label(n);
    return std::nullopt;
}

// Whether the sets can be reported and prepared for the comparisons; false when they are
// refused, the error printed.
bool Prepared(const TReportRun& r, TClassifySets& sets) {
    // The figures of labels count a learning image without one as a prediction of nothing; as
    // evaluate does, such a set is refused wherever the test images have labels.
    bool testLabels = false;
    for (uint32_t n = 1; n <= sets.Test.Count() && !testLabels; ++n)
        testLabels = TestLabel(sets, static_cast<uint16_t>(n)).has_value();
    if (testLabels)
        for (uint32_t n = 1; n <= sets.LearnLabels.size(); ++n)
            if (sets.LearnLabels[n - 1].empty()) {
                ErrLine(r.LearnFile, UnlabelledImageText(n));
                return false;
            }
    if (r.Choice.WithMoments)
        sets.Learn->TakeAllFeatures();
    return true;
}

// What the vote of o.Near gives test image n: its answer, the words for its ties, its voters
// and how much of it equal values decide; the images tied past the voters are let go.
void TakeVote(const TReportRun& r, const TLabelRanks& ranks,
              const std::optional<std::string>& truth, TOutcome& o) {
    const TVote vote = VoteOf(o.Near, ranks.Rank, r.Rule(), r.Ties);
    // The answer is the winning label's nearest voter, as evaluate takes it: the nearest image
    // itself where one decides.
    const TNeighbour* answer = nullptr;
    for (const auto* list : {&o.Near.Near, &o.Near.Beyond})
        for (const TNeighbour& x : *list)
            if (answer == nullptr && ranks.Rank[x.N - 1u] == vote.Label)
                answer = &x;
    o.Best = answer->N;
    o.Value = answer->Value;
    o.Tied = o.Near.IsTied();
    o.MayChange = vote.MayChange();
    // Under the vote rule every image at the deciding value votes: no tie is left to tell of.
    if (r.Ties == TTieRule::Order)
        o.TiedText = TiedWords(o.Near, vote, ranks.Any);
    if (r.Voting()) {
        o.VoteRank = vote.Label;
        o.Votes = vote.Votes;
        o.VoterCount = vote.Voters;
        o.Voters = o.Near.Near;
        if (r.Ties == TTieRule::Vote)
            o.Voters.insert(o.Voters.end(), o.Near.Beyond.begin(), o.Near.Beyond.end());
        if (o.Voters.size() > kMaxPicturedVoters) {
            o.MoreVoters = static_cast<uint32_t>(o.Voters.size() - kMaxPicturedVoters);
            o.Voters.resize(kMaxPicturedVoters);
        }
    }
    if (truth)
        for (const uint32_t rank : vote.Possible) {
            o.RightInSome |= ranks.Labels[rank] == *truth;
            o.RightInAll &= ranks.Labels[rank] == *truth;
        }
    std::vector<TNeighbour>().swap(o.Near.Beyond);
}

// Classifies every test image into outcomes, its faults reported; returns how many faulted.
int ClassifyEach(const TReportRun& r, const TClassifySets& sets, const TLabelRanks& ranks,
                 std::vector<TOutcome>& outcomes) {
    const bool holdOneOut = r.HoldOneOut();
    // The best images are searched for many test images at once, as classify's summary does;
    // where the search has no answer the step calculates, and reports the fault, as the window
    // does.
    std::vector<TNearest> found(sets.Test.Count());
    std::vector<uint8_t> searched(sets.Test.Count(), 0);
    const TChunkStep prepare = [&](uint16_t n, uint16_t count) {
        NearestMatches(sets.Test, n, count, *sets.Learn, r.Choice, r.K, {holdOneOut, nullptr},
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
                FindNearest(test.Cells(), *sets.Learn, r.Choice, r.K, holdOneOut ? n : uint16_t{0},
                            o.Near);
            if (!o.Near.Near.empty())
                TakeVote(r, ranks, TestLabel(sets, n), o);
        } catch (const MorvexError& e) {
            o.Best = 0;
            o.Error = e.what();
            throw;  // for its error line
        }
    };
    return EachTestImage(sets, 1, sets.Test.Count(), step, r.Run, prepare);
}

// For each mistake, the nearest learning image with the right label and its place.
void FindNearestRightAnswers(const TReportRun& r, const TClassifySets& sets,
                             std::vector<TOutcome>& outcomes) {
    const bool holdOneOut = r.HoldOneOut();
    const TMeasureChoice& choice = r.Choice;
    const TRunOptions& run = r.Run;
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

    // For each mistake, the nearest learning image with the right label and its place: a pass
    // of its own over the mistakes alone, on all the threads, as they may lie anywhere among
    // the test images.
    std::vector<uint16_t> mistakes;
    for (uint32_t i = 1; i <= sets.Test.Count(); ++i) {
        const auto n = static_cast<uint16_t>(i);
        const TOutcome& o = outcomes[n - 1u];
        const std::optional<std::string> truth = TestLabel(sets, n),
                                         taken = LearnLabel(sets, o.Best);
        // A label no learning image has has no nearest image to show.
        if (o.Best != 0 && o.Error.empty() && truth && taken && *truth != *taken &&
            testIds[n - 1u] != 0)
            mistakes.push_back(n);
    }
    std::atomic<std::size_t> nextMistake{0};
    const auto nearestRight = [&] {
        TTestVector cells;
        TLabelNearestSearch search(*sets.Learn, choice, learnIds);
        for (std::size_t k; (k = nextMistake.fetch_add(1)) < mistakes.size();) {
            const uint16_t n = mistakes[k], leaveOut = holdOneOut ? n : uint16_t{0};
            cells.Set(sets.Test, n);
            // The values cannot fault where the search found a best one; should one all the
            // same, the row goes without its nearest right answer rather than the program down.
            try {
                const TLabelNearest right = search.Find(cells, testIds[n - 1u], leaveOut);
                TOutcome& o = outcomes[n - 1u];
                o.NearestRight = right.N;
                o.NearestRightValue = right.Value;
                o.NearestRightPlace = right.Place;
            } catch (const MorvexError&) {
            }
        }
    };
    // Where the system makes fewer threads, those it made do the rest; the search above has
    // said so already.
    RunOnThreads(static_cast<unsigned>(std::min<int>(run.Jobs, int(mistakes.size() / 8) + 1)),
                 nearestRight);
}

// The row of test image n as the page shows it; where k was cut, KCutTo of data says to how
// many.
TReportRow PageRow(const TReportRun& r, const TClassifySets& sets, const TLabelRanks& ranks,
                   uint16_t n, const TOutcome& o, TReportData& data) {
    const uint8_t rows = sets.Test.Rows(), cols = sets.Test.Cols();
    const auto cellsOf = [&](uint16_t learning) {
        return CellsOf(sets.Learn->Bits(learning), sets.Learn->Stride(), rows, cols);
    };
    TReportRow row;
    row.Test = n;
    row.TestLabel = TestLabel(sets, n);
    row.TestCells = CellsOf(sets.Test.Bits(n), sets.Test.Words(), rows, cols);
    row.Error = o.Error;
    row.Best = o.Best;
    if (o.Best != 0) {
        row.BestCells = cellsOf(o.Best);
        // With the words classify adds where equal values decide.
        row.Value = ResultLineText(r.Choice, o.Best, o.Value) + o.TiedText;
        row.BestLabel = LearnLabel(sets, o.Best);
    }
    if (o.NearestRight != 0) {
        row.NearestRight = o.NearestRight;
        row.NearestRightCells = cellsOf(o.NearestRight);
        row.NearestRightValue = ResultLineText(r.Choice, o.NearestRight, o.NearestRightValue);
        row.NearestRightPlace = o.NearestRightPlace;
    }
    if (r.Voting() && o.Best != 0) {
        for (const TNeighbour& v : o.Voters)
            row.Neighbours.push_back(
                {v.N, LearnLabel(sets, v.N), cellsOf(v.N), ResultLineText(r.Choice, v.N, v.Value)});
        row.MoreVoters = o.MoreVoters;
        if (ranks.Any)
            row.VoteLabel = ranks.Labels[o.VoteRank];
        row.Votes = o.Votes;
        row.Voters = o.VoterCount;
        row.VoteNote = o.TiedText;
        if (o.Near.Cut) {
            row.VoteNote += ", k cut to " + std::to_string(o.Near.Near.size());
            data.KCutTo = std::max<uint32_t>(data.KCutTo, uint32_t(o.Near.Near.size()));
        }
    }
    return row;
}

// How much of the answers equal values decide, as evaluate's ties line says it.
std::string TiesText(const TReportRun& r, const TClassifySets& sets,
                     const std::vector<TOutcome>& outcomes) {
    uint32_t tied = 0, changing = 0, fewest = 0, most = 0;
    for (uint32_t i = 1; i <= sets.Test.Count(); ++i) {
        const auto n = static_cast<uint16_t>(i);
        const TOutcome& o = outcomes[n - 1u];
        if (o.Best == 0 || !TestLabel(sets, n))
            continue;
        tied += o.Tied;
        changing += o.MayChange;
        fewest += o.RightInAll;
        most += o.RightInSome;
    }
    const std::string text = std::to_string(tied) + " tied, ";
    if (r.Ties == TTieRule::Vote)
        return text + "each with every image at the deciding value voting; no order changes the " +
               "answer";
    return text + "label may change for " + std::to_string(changing) +
           "; right over every order: " + std::to_string(fewest) + " to " + std::to_string(most);
}

// Everything the page shows.
TReportData PageData(const TSubcommandLine& line, const TReportRun& r, const TClassifySets& sets,
                     const TLabelRanks& ranks, const std::vector<TOutcome>& outcomes) {
    TReportData data;
    data.LearnFile = r.LearnFile;
    data.TestFile = r.TestFile;
    data.Measure = MeasureTitle(r.Choice);
    data.Similarity = r.Rule() == TBestRule::LastLargest;
    data.LearnCount = sets.Learn->Count();
    data.TestCount = sets.Test.Count();
    data.ImageRows = sets.Test.Rows();
    data.ImageCols = sets.Test.Cols();
    data.Files.push_back({r.LearnFile, data.LearnCount, FileBytes(r.LearnFile)});
    if (!r.HoldOneOut())
        data.Files.push_back({r.TestFile, data.TestCount, FileBytes(r.TestFile)});
    std::vector<std::string> words = line.Args();
    words.insert(words.begin(), "morvex-batch");
    data.CommandLine = ShellLine(words);
    data.Version = MORVEX_VERSION;
    data.Limit = r.Limit;
    data.K = r.K;
    data.VoteTies = r.Ties == TTieRule::Vote;
    data.Threads = unsigned(r.Run.Jobs);
    data.Rows.reserve(sets.Test.Count());
    // Counted wider than the 16 bits of an image number: a set may hold 65 535 images.
    for (uint32_t i = 1; i <= sets.Test.Count(); ++i)
        data.Rows.push_back(
            PageRow(r, sets, ranks, static_cast<uint16_t>(i), outcomes[i - 1u], data));
    AddLabelFigures(data);
    if (data.Right)
        data.Ties = TiesText(r, sets, outcomes);
    return data;
}

// Makes the page and writes it whole; false when it could not be written, the error printed.
bool WritePage(const std::string& pageFile, const TReportData& data) {
    std::string page;
    {
        const TActivity making(pageFile, "making the page");
        page = ReportPage(data);
    }
    return FileStepDone(pageFile, "writing it", [&] {
        TextWriter writer(pageFile, TextWriter::Mode::Replace);
        writer.Write(page);
        writer.Close();
    });
}

int Report(const TSubcommandLine& line) {
    int code = kExitOk;
    TReportRun r;
    if (!ReadCommandLine(line, r, &code))
        return code;
    if (!OutputApartFromInputs(r.PageFile, line.Parser().Positional()))
        return kExitFailure;
    TClassifySets sets;
    const auto threads = static_cast<unsigned>(r.Run.Jobs);
    if (r.HoldOneOut() ? !LoadHoldOneOutSet(r.LearnFile, sets, threads)
                       : !LoadClassifySets(r.LearnFile, r.TestFile, sets, true, threads))
        return kExitFailure;
    const TActivity doing(r.HoldOneOut() ? r.LearnFile : r.TestFile, "classifying its images");
    if (!Prepared(r, sets))
        return kExitFailure;
    const TLabelRanks ranks = RankLabels(sets.LearnLabels);
    std::vector<TOutcome> outcomes(sets.Test.Count());
    const int failed = ClassifyEach(r, sets, ranks, outcomes);
    FindNearestRightAnswers(r, sets, outcomes);
    if (!WritePage(r.PageFile, PageData(line, r, sets, ranks, outcomes)))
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

int RunReport(const TSubcommandLine& line) {
    // The PNG writer takes some hundred kilobytes for every picture and gives them back: at the
    // default threshold each picture grew and shrank the heap again, two system calls and fresh
    // pages each, which was more than the encoding itself. The program ends soon after.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return Report(line);
}
