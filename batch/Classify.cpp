/*
 * Carries out one classification run: checks the command line, loads both sets, then gives each
 * wanted test image a text made on worker threads and printed in test order. Two paths lead to
 * that text. The table and the plain pair rows pass through a sink, called for the lines
 * CalculateLines makes. The summary and the vote rows start from nearest neighbours that a prepare
 * step finds for a run of test images, and a per-image step then turns them into a vote. Options
 * are settled before any file is read, and the sets are loaded before labels are ranked or moments
 * taken.
 */
#include "batch/Classify.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "base/VisibleText.h"
#include "batch/Console.h"
#include "batch/EvaluateCsv.h"
#include "batch/LineEnds.h"
#include "classify/MeasureTable.h"

namespace {

// Defined above kClassifyCommand, which is built from it: objects in one source file are
// initialised in the order of their definitions.
const std::string kSynopsis =
    "classify LEARNING-SET TEST-SET " + MeasureSynopsis() +
    " [--k N] [--ties order|vote] [--test N] [--table | --csv] [--jobs N] [--quiet]";
const std::string kDescription =
    "Compares every test image with every learning image, as the classification window's\n"
    "Calculate does, and prints one line per test image: the best learning image and its value\n"
    "(\"test 3: learning 17, Dt =   4.2426\"), with the images' labels where they have any\n"
    "(\"test 3 (7): learning 17 (7), Dt =   4.2426\"). The learning set is read first, then\n"
    "the test set, whose size the learning images are compared at. A line whose best value\n"
    "other learning images share ends in \", tied 4\" (four have it), and in \" (label may\n"
    "change)\" when another order of the learning images with equal values would give another\n"
    "label. With --k or --ties vote each test image's line gives the vote (\"vote 7, 2 of 3\")\n"
    "and the lines of its neighbours follow it.";

// The option names declared here are the strings Classify asks the parser for, so a name changed
// in one place must change in the other.
void DeclareOptions(TOptionParser& p) {
    DeclareMeasureOptions(p);
    p.AddOption({"k",
                 std::string("The k nearest learning images vote (1 to 100; default 1). ") +
                     kNeighboursHelp,
                 "N"});
    DeclareTiesOption(p);
    p.AddOption({"test", "Only test image N.", "N"});
    p.AddOption({"table",
                 "For each test image, exactly the lines the classification window lists, each "
                 "ended by CR LF; with --test, the bytes its Save writes."});
    p.AddOption({"csv",
                 "test,learning,value rows for every pair, the value in full precision (the "
                 "shortest text that reads back as the same number); with --k or --ties, one "
                 "row per test image: its vote, the votes, the voters, how many are tied at the "
                 "deciding place, whether the label may change, and the voters' numbers."});
    DeclareRunOptions(p);
    p.AddPositional("LEARNING-SET", "The learning set file.");
    p.AddPositional("TEST-SET", "The test set file.");
}

enum class TOutput { Summary, Table, Csv };

// The shortest text that reads back as exactly v.
std::string ShortestText(double v) {
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so 32 always hold it. to_chars writes no ending zero, hence the string is built from the two
    // pointers.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return {buf, end};
}

// "Dt[17] =   4.2426" becomes "Dt =   4.2426": the window's own line for the best image,
// without its number.
std::string WithoutNumber(const std::string& line) {
    // For "Dt[17] =   4.2426" the brackets are at 2 and 5: the text before 2 and the text after 5
    // are joined. A line without both brackets comes back as it is.
    const auto open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos)
        return line;
    return line.substr(0, open) + line.substr(close + 1);
}

// The option helpers return false after putting the exit status in code, so each failure returns
// code at once, before a set is read or a line printed.
int Classify(const TSubcommandLine& line) {
    int code = kExitOk;
    const TOptionParser& p = line.Parser();
    const std::vector<std::string>& files = p.Positional();
    if (files.size() != 2)
        return line.UsageError("LEARNING-SET and TEST-SET are needed");
    TMeasureChoice choice;
    if (!MeasureOptions(line, &choice, &code))
        return code;
    int onlyTest = 0;
    // The default 0 lies below the accepted range and so stands for "every test image" in the rest
    // of the function.
    if (!line.IntOption("test", 1, 65535, 0, &onlyTest, &code))
        return code;
    int kOption = 1;
    if (!line.IntOption("k", 1, 100, 1, &kOption, &code))
        return code;
    const auto k = static_cast<uint16_t>(kOption);
    TTieRule ties = TTieRule::Order;
    if (!TiesOption(line, &ties, &code))
        return code;
    if (p.IsSet("table") && p.IsSet("csv"))
        return line.UsageError("--table and --csv cannot go together");
    const TOutput output = p.IsSet("table") ? TOutput::Table
                           : p.IsSet("csv") ? TOutput::Csv
                                            : TOutput::Summary;
    // One line a test image as the window's best, or the vote and its neighbours' lines.
    const bool voteLines = k > 1 || ties == TTieRule::Vote;
    // Asks whether the options were given, not what they hold: --csv --k 1 gives one vote row per
    // test image, while --csv alone gives a row for every pair. With --table neither option
    // changes the lines.
    const bool voteRows = output == TOutput::Csv && (p.IsSet("k") || p.IsSet("ties"));
    const bool nearest = output == TOutput::Summary || voteRows;
    TRunOptions run;
    if (!RunOptions(line, &run, &code))
        return code;

    // The sets are left to the process's end, which gives their tens of megabytes back to the
    // system at once: freed piece by piece here they cost the run milliseconds. A handler
    // called again in one process frees those of the call before.
    static TClassifySets* kept = nullptr;
    delete kept;
    // Cleared before the new, so that an allocation that throws leaves no pointer to freed sets
    // for a later call to delete again.
    kept = nullptr;
    kept = new TClassifySets;
    TClassifySets& sets = *kept;
    const std::string& testFile = files[1];
    if (!LoadClassifySets(files[0], testFile, sets, false, static_cast<unsigned>(run.Jobs)))
        return kExitFailure;
    // Checked before the CSV header goes out, so a wrong number leaves standard output empty.
    if (onlyTest > sets.Test.Count()) {
        ErrLine(testFile, "there is no test image " + std::to_string(onlyTest) +
                              ", the set holds " + std::to_string(sets.Test.Count()));
        return kExitFailure;
    }
    const TActivity doing(testFile, "classifying its images");
    const TLabelRanks ranks = RankLabels(sets.LearnLabels);
    if (voteRows)
        Out("test,vote,votes,voters,tied,label_may_change,neighbours\n");
    else if (output == TOutput::Csv)
        Out("test,learning,value\n");
    // Taken once, before the threads share them.
    if (choice.WithMoments) {
        // At most one thread for every 256 learning images: with 8 jobs, 1000 images get 3 threads
        // and 100 images get 1.
        const auto wanted = static_cast<unsigned>(
            std::clamp<int>(run.Jobs, 1, std::max(1, sets.Learn->Count() / 256)));
        WarnFewerThreads(sets.Learn->TakeAllFeatures(wanted), wanted);
    }

    const TBestRule rule = MeasureRow(choice.Measure).Best;
    const TLineTexts texts = output == TOutput::Table ? TLineTexts::Made : TLineTexts::Skipped;
    // The nearest images are searched for many test images at once, before their steps; where
    // the search has no answer (a fault to report) the step calculates as the window does.
    std::vector<TNearest> found(nearest ? sets.Test.Count() : 0);
    // Bytes and not vector<bool>, whose packed bits neighbouring images would share: pieces on
    // different threads write their own entries at the same time.
    std::vector<uint8_t> searched(found.size(), 0);
    TChunkStep prepare;
    if (nearest)
        prepare = [&](uint16_t n, uint16_t count) {
            NearestMatches(sets.Test, n, count, *sets.Learn, choice, k, {}, &found[n - 1u],
                           &searched[n - 1u]);
        };
    // Runs on several threads at once, so it writes only to its own out and its own entry of
    // found. EachTestImage prints out in test order; calling Out from here would mix the images'
    // lines.
    const TTestStep step = [&](uint16_t n, TTestImage& test, std::string& out) {
        const std::string testNumber = std::to_string(n);
        if (!nearest) {
            TLineSink sink;
            if (output == TOutput::Table)
                sink = [&out](const TResultLine& result) {
                    out += result.Text;
                    out += "\r\n";
                };
            else
                sink = [&out, &testNumber](const TResultLine& result) {
                    out += testNumber + "," + std::to_string(result.N) + "," +
                           ShortestText(result.Value) + "\n";
                };
            CalculateLines(test.Cells(), *sets.Learn, choice, sink, texts);
            return;
        }
        // Taken out, so that its list of tied images goes with the step: a set of many equal
        // images ties each test image with thousands.
        TNearest near = std::move(found[n - 1u]);
        if (!searched[n - 1u])
            FindNearest(test.Cells(), *sets.Learn, choice, k, 0, near);
        const TVote vote = VoteOf(near, ranks.Rank, rule, ties);
        const std::string voteLabel = near.Near.empty() ? "" : ranks.Labels[vote.Label];
        const std::vector<TNeighbour>& shown = near.Near;
        std::vector<TNeighbour> voters = near.Near;
        // Near holds the first k and Beyond the others as near as the k-th. Under the vote rule
        // both vote, so both must be listed for the voters to match the count.
        if (ties == TTieRule::Vote)
            voters.insert(voters.end(), near.Beyond.begin(), near.Beyond.end());
        if (voteRows) {
            std::string list;
            for (const TNeighbour& v : voters) {
                if (!list.empty())
                    list += ' ';
                list += std::to_string(v.N);
            }
            // Under the vote rule the tied images have all voted and none is left out, so the
            // column is 0.
            const bool tied = ties == TTieRule::Order && near.IsTied();
            out += testNumber + "," + CsvField(voteLabel) + "," + std::to_string(vote.Votes) + "," +
                   std::to_string(vote.Voters) + "," + std::to_string(tied ? near.Tied() : 0) +
                   "," + (vote.MayChange() ? "1" : "0") + "," + list + "\n";
            return;
        }
        const std::string testName = "test " + testNumber + LabelSuffix(sets.Test.Label(n));
        // Must come before shown.front() below, which needs at least one neighbour.
        if (near.Near.empty()) {
            out += testName + ": no learning image\n";
            return;
        }
        auto neighbourText = [&](const TNeighbour& v) {
            return "learning " + std::to_string(v.N) + LabelSuffix(sets.LearnLabels[v.N - 1u]) +
                   ", " + WithoutNumber(ResultLineText(choice, v.N, v.Value));
        };
        const std::string tied = ties == TTieRule::Order ? TiedWords(near, vote, ranks.Any) : "";
        if (!voteLines) {
            out += testName + ": " + neighbourText(shown.front()) + tied + "\n";
            return;
        }
        out += testName + ": ";
        // Without a single label in the learning set a vote means nothing, and the line says "3
        // nearest" instead of "vote 7, 2 of 3". Where only some images have labels, those without
        // can win, shown as "(none)".
        if (ranks.Any)
            out += "vote " + (voteLabel.empty() ? std::string("(none)") : VisibleText(voteLabel)) +
                   ", " + std::to_string(vote.Votes) + " of " + std::to_string(vote.Voters);
        else
            out += std::to_string(vote.Voters) + " nearest";
        out += tied;
        // With --k 5 and 3 learning images the line ends in ", k cut to 3".
        if (near.Cut)
            out += ", k cut to " + std::to_string(near.Near.size());
        out += "\n";
        for (const TNeighbour& v : voters)
            out += "  " + neighbourText(v) + "\n";
    };
    const auto first = static_cast<uint16_t>(onlyTest ? onlyTest : 1);
    // An empty test set gives last 0, below first 1, and EachTestImage then does nothing and
    // returns 0: the run succeeds.
    const auto last = static_cast<uint16_t>(onlyTest ? onlyTest : sets.Test.Count());
    // The number returned counts the images whose step raised a fault. One is enough for the
    // failure status, though the other images' lines are still printed.
    return EachTestImage(sets, first, last, step, run, prepare) ? kExitFailure : kExitOk;
}

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// Classify.h is what lets other files link to this one.
const TSubcommand kClassifyCommand{"classify", kSynopsis, kDescription, DeclareOptions};

int RunClassify(const TSubcommandLine& line) {
    return Classify(line);
}
