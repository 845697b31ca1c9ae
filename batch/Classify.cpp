#include "batch/Classify.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Errors.h"
#include "batch/Console.h"
#include "batch/LabelFigures.h"
#include "classify/MeasureTable.h"

std::string MeasureNames() {
    std::string names;
    for (const TMeasureRow& row : MeasureRows())
        names += (names.empty() ? "" : "|") + std::string(row.OptionName);
    return names;
}

std::string MeasureSynopsis() {
    return "[--measure " + MeasureNames() + "] [--order 1|2|3] [--moments]";
}

namespace {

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
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return {buf, end};
}

// "Dt[17] =   4.2426" becomes "Dt =   4.2426": the window's own line for the best image,
// without its number.
std::string WithoutNumber(const std::string& line) {
    const auto open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos)
        return line;
    return line.substr(0, open) + line.substr(close + 1);
}

std::string SizeText(int rows, int cols) {
    return std::to_string(rows) + " x " + std::to_string(cols);
}

int Classify(const SubcommandLine& line) {
    int code = kExitOk;
    const TOptionParser& p = line.Parser();
    const std::vector<std::string>& files = p.Positional();
    if (files.size() != 2)
        return line.UsageError("LEARNING-SET and TEST-SET are needed");
    TMeasureChoice choice;
    if (!MeasureOptions(line, &choice, &code))
        return code;
    int onlyTest = 0;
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
    const bool voteRows = output == TOutput::Csv && (p.IsSet("k") || p.IsSet("ties"));
    const bool nearest = output == TOutput::Summary || voteRows;
    TRunOptions run;
    if (!RunOptions(line, &run, &code))
        return code;

    TClassifySets sets;
    const std::string& testFile = files[1];
    if (!LoadClassifySets(files[0], testFile, sets))
        return kExitFailure;
    if (onlyTest > sets.Test.Count()) {
        ErrLine(testFile, "there is no test image " + std::to_string(onlyTest) +
                              ", the set holds " + std::to_string(sets.Test.Count()));
        return kExitFailure;
    }
    const TLabelRanks ranks = RankLabels(sets.LearnLabels);
    if (voteRows)
        Out("test,vote,votes,voters,tied,label_may_change,neighbours\n");
    else if (output == TOutput::Csv)
        Out("test,learning,value\n");
    // Taken once, before the threads share them.
    if (choice.WithMoments)
        sets.Learn->TakeAllFeatures(static_cast<unsigned>(run.Jobs));

    const TBestRule rule = MeasureRow(choice.Measure).Best;
    const TLineTexts texts = output == TOutput::Table ? TLineTexts::Made : TLineTexts::Skipped;
    // The nearest images are searched for many test images at once, before their steps; where
    // the search has no answer (a fault to report) the step calculates as the window does.
    std::vector<TNearest> found(nearest ? sets.Test.Count() : 0);
    std::vector<uint8_t> searched(found.size(), 0);
    TChunkStep prepare;
    if (nearest)
        prepare = [&](uint16_t n, uint16_t count) {
            NearestMatches(sets.Test, n, count, *sets.Learn, choice, k, {}, &found[n - 1u],
                           &searched[n - 1u]);
        };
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
        TNearest& near = found[n - 1u];
        if (!searched[n - 1u])
            FindNearest(test.Cells(), *sets.Learn, choice, k, 0, near);
        const TVote vote = VoteOf(near, ranks.Rank, rule, ties);
        const std::string voteLabel = near.Near.empty() ? "" : ranks.Labels[vote.Label];
        const std::vector<TNeighbour>& shown = near.Near;
        std::vector<TNeighbour> voters = near.Near;
        if (ties == TTieRule::Vote)
            voters.insert(voters.end(), near.Beyond.begin(), near.Beyond.end());
        if (voteRows) {
            std::string list;
            for (const TNeighbour& v : voters)
                list += (list.empty() ? "" : " ") + std::to_string(v.N);
            const bool tied = ties == TTieRule::Order && near.IsTied();
            out += testNumber + "," + voteLabel + "," + std::to_string(vote.Votes) + "," +
                   std::to_string(vote.Voters) + "," + std::to_string(tied ? near.Tied() : 0) +
                   "," + (vote.MayChange() ? "1" : "0") + "," + list + "\n";
            return;
        }
        const std::string testName = "test " + testNumber + LabelSuffix(sets.Test.Label(n));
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
        if (ranks.Any)
            out += "vote " + (voteLabel.empty() ? std::string("(none)") : voteLabel) + ", " +
                   std::to_string(vote.Votes) + " of " + std::to_string(vote.Voters);
        else
            out += std::to_string(vote.Voters) + " nearest";
        out += tied;
        if (near.Cut)
            out += ", k cut to " + std::to_string(near.Near.size());
        out += "\n";
        for (const TNeighbour& v : voters)
            out += "  " + neighbourText(v) + "\n";
    };
    const auto first = static_cast<uint16_t>(onlyTest ? onlyTest : 1);
    const auto last = static_cast<uint16_t>(onlyTest ? onlyTest : sets.Test.Count());
    return EachTestImage(sets, first, last, step, run, prepare) ? kExitFailure : kExitOk;
}

}  // namespace

void DeclareMeasureOptions(TOptionParser& p) {
    std::string measures;
    for (const TMeasureRow& row : MeasureRows()) {
        measures += measures.empty() ? "" : "; ";
        measures += std::string(row.OptionName) + ", " + row.Help;
    }
    p.AddOption({"measure",
                 "The measure: " + measures +
                     ". Default: " + MeasureRow(TMeasure::Minkowski).OptionName + ".",
                 MeasureNames()});
    p.AddOption({"order", "The order M of the Minkowski distance: 1 (default), 2 or 3.", "1|2|3"});
    p.AddOption({"moments",
                 "Compare the five shape features from moments instead of the pixels "
                 "(Minkowski only)."});
}

bool MeasureOptions(const SubcommandLine& line, TMeasureChoice* choice, int* exitCode) {
    const TOptionParser& p = line.Parser();
    const TMeasureRow* row = &MeasureRow(TMeasure::Minkowski);
    if (p.IsSet("measure")) {
        row = FindMeasure(p.Value("measure"));
        if (row == nullptr) {
            std::vector<std::string> names;
            for (const TMeasureRow& r : MeasureRows())
                names.emplace_back(r.OptionName);
            std::string list;
            for (std::size_t i = 0; i + 1 < names.size(); ++i)
                list += (i ? ", " : "") + names[i];
            *exitCode = line.UsageError("--measure is " + list + " or " + names.back() + ", not '" +
                                        p.Value("measure") + "'");
            return false;
        }
    }
    // As in the window, the order and the moments belong to the Minkowski distance alone.
    if (!row->TakesOrder && (p.IsSet("order") || p.IsSet("moments"))) {
        *exitCode = line.UsageError("--order and --moments go with --measure minkowski only");
        return false;
    }
    int order = 1;
    if (!line.IntOption("order", 1, 3, 1, &order, exitCode))
        return false;
    choice->Measure = row->Measure;
    choice->M = static_cast<uint8_t>(order);
    choice->WithMoments = p.IsSet("moments");
    return true;
}

const char* const kNeighboursHelp =
    "The nearest are the first k in the window's order: by value, equal values as the window "
    "breaks them (the first of equal distances, the last of equal Tanimoto shares first), so "
    "--k 1 is the window's answer. Each gives its label one vote; most votes win, a vote tie "
    "going to the tied label whose nearest member comes first. Fewer learning images than k: "
    "all of them vote, and the output says k was cut.";

void DeclareTiesOption(TOptionParser& p) {
    p.AddOption({"ties",
                 "order (default): the first k in the window's order vote, and a line says where "
                 "learning images outside them have the k-th's value; vote: every learning image "
                 "at least as near as the k-th votes, so that no order of the images in the file "
                 "changes the answer, a vote tie going to the label whose voters are nearer in "
                 "sum (the smaller sum of distances, the larger of shares), then to the first "
                 "label in label order.",
                 "order|vote"});
}

bool TiesOption(const SubcommandLine& line, TTieRule* ties, int* exitCode) {
    const TOptionParser& p = line.Parser();
    *ties = TTieRule::Order;
    if (!p.IsSet("ties") || p.Value("ties") == "order")
        return true;
    if (p.Value("ties") == "vote") {
        *ties = TTieRule::Vote;
        return true;
    }
    *exitCode = line.UsageError("--ties is order or vote, not '" + p.Value("ties") + "'");
    return false;
}

TLabelRanks RankLabels(const std::vector<std::string>& learnLabels) {
    TLabelRanks ranks;
    ranks.Labels = SortedLabels(learnLabels);
    std::map<std::string, uint32_t> place;
    for (uint32_t i = 0; i < ranks.Labels.size(); ++i)
        place.emplace(ranks.Labels[i], i);
    ranks.Rank.reserve(learnLabels.size());
    for (const std::string& l : learnLabels) {
        ranks.Rank.push_back(place.at(l));
        ranks.Any |= !l.empty();
    }
    return ranks;
}

std::string TiedWords(const TNearest& near, const TVote& vote, bool labels) {
    const std::string change = labels && vote.MayChange() ? " (label may change)" : "";
    if (!near.IsTied())
        return change;
    return ", tied " + std::to_string(near.Tied()) + change;
}

bool LoadClassifySets(const std::string& learnFile, const std::string& testFile,
                      TClassifySets& sets, bool labels) {
    TPackedSet learn;
    auto load = [labels](TPackedSet& set, const std::string& file) {
        LoadPackedSet(set, file);
        if (labels)
            set.CheckLabels();
    };
    if (!FileStepDone(learnFile, [&] { load(learn, learnFile); }))
        return false;
    if (!FileStepDone(testFile, [&] { load(sets.Test, testFile); }))
        return false;
    const uint8_t rows = sets.Test.Rows(), cols = sets.Test.Cols();
    if (learn.Rows() != rows || learn.Cols() != cols) {
        ErrLine("warning: the learning images are " + SizeText(learn.Rows(), learn.Cols()) +
                " cells and the test images " + SizeText(rows, cols) +
                ": the learning images are compared at the test set's size, " +
                SizeText(rows, cols));
        learn = learn.Resized(rows, cols);
    }
    sets.Learn->SetImages(learn);
    sets.LearnLabels.clear();
    for (uint32_t n = 1; n <= learn.Count(); ++n)
        sets.LearnLabels.push_back(learn.Label(static_cast<uint16_t>(n)));
    return true;
}

std::string LabelSuffix(const std::string& label) {
    return label.empty() ? std::string() : " (" + label + ")";
}

void DeclareRunOptions(TOptionParser& p) {
    p.AddOption({"jobs",
                 "Threads to compare on (1 to 1024); default: one per processor. The output is "
                 "the same for any number.",
                 "N"});
    p.AddOption({"quiet", "No progress line on standard error (shown only on a terminal)."});
}

bool RunOptions(const SubcommandLine& line, TRunOptions* options, int* exitCode) {
    const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    if (!line.IntOption("jobs", 1, 1024, processors, &options->Jobs, exitCode))
        return false;
    options->Progress = !line.Parser().IsSet("quiet") && ::isatty(STDERR_FILENO) == 1;
    return true;
}

namespace {

// The progress of a run on a terminal: one line on standard error, redrawn in place at most a
// few times a second and wiped before anything else is printed.
class TProgressLine {
public:
    TProgressLine(bool shown, uint32_t total) : shown_(shown), total_(total) {}
    ~TProgressLine() { Wipe(); }

    void Update(uint32_t done) {
        if (!shown_)
            return;
        const auto now = Clock::now();
        if (now - drawn_ < std::chrono::milliseconds(200) && !text_.empty())
            return;
        drawn_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? done / seconds : 0.0;
        const long left = rate > 0 ? std::lround((total_ - done) / rate) : 0;
        char text[128];
        std::snprintf(text, sizeof text, "%s: %u of %u test images, %.0f a second, %ld:%02ld left",
                      kProgramName, done, total_, rate, left / 60, left % 60);
        Wipe();
        text_ = text;
        std::fflush(stdout);
        std::fprintf(stderr, "%s\r", text_.c_str());
        std::fflush(stderr);
    }
    // Clears the line, so that output and error lines never mix with it.
    void Wipe() {
        if (text_.empty())
            return;
        std::fprintf(stderr, "%s\r", std::string(text_.size(), ' ').c_str());
        std::fflush(stderr);
        text_.clear();
    }

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    uint32_t total_;
    Clock::time_point start_ = Clock::now(), drawn_{};
    std::string text_;
};

// What one test image gave.
struct TOutcome {
    std::string out;
    std::string error;  // the fault's text, empty when none
};

}  // namespace

int EachTestImage(const TClassifySets& sets, uint16_t first, uint16_t last, const TTestStep& step,
                  const TRunOptions& options, const TChunkStep& prepare) {
    if (first > last)
        return 0;
    const uint32_t total = uint32_t{last} - first + 1;
    const auto jobs = static_cast<uint32_t>(std::clamp<int>(options.Jobs, 1, 1024));
    // The test images go in blocks: the threads share a block image by image, each writing its
    // own slots, and the block is printed in order once they are done. A few images a thread
    // keeps every thread busy; a table's image can be a megabyte of lines, so fewer then.
    // With prepare, a run of images for each thread in a block: enough for a search to pass
    // over the learning tiles once for many (up to 256), few enough that a run shows a few
    // progress steps.
    const uint32_t run = prepare ? std::clamp<uint32_t>(total / (jobs * 4), 16, 256) : 1;
    const uint32_t block = prepare ? jobs * run : jobs * 16;
    std::vector<TOutcome> outcomes(std::min(block, total));
    TProgressLine progress(options.Progress, total);
    int failed = 0;
    for (uint32_t start = 0; start < total; start += block) {
        const uint32_t count = std::min(block, total - start);
        std::exception_ptr unexpected;
        std::mutex unexpectedLock;
        std::atomic<bool> stop{false};
        // Not a calculation's fault (memory ran out): the run ends with it.
        auto fail = [&] {
            const std::lock_guard<std::mutex> lock(unexpectedLock);
            stop = true;
            if (!unexpected)
                unexpected = std::current_exception();
        };
        auto stepOne = [&](uint32_t i, TTestVector& cells) {
            TOutcome& o = outcomes[i];
            o.out.clear();
            o.error.clear();
            const auto n = static_cast<uint16_t>(first + start + i);
            TTestImage test(sets.Test, n, cells);
            try {
                step(n, test, o.out);
            } catch (const MorvexError& e) {
                o.error = e.what();
            } catch (...) {
                fail();
            }
        };
        // Without prepare a thread takes one image at a time, with it a run of them.
        std::atomic<uint32_t> nextRun{0};
        auto work = [&] {
            TTestVector cells;
            for (uint32_t r; !stop && (r = nextRun++ * run) < count;) {
                const uint32_t end = std::min(count, r + run);
                if (prepare) {
                    try {
                        prepare(static_cast<uint16_t>(first + start + r),
                                static_cast<uint16_t>(end - r));
                    } catch (...) {
                        fail();
                        return;
                    }
                }
                for (uint32_t i = r; !stop && i < end; ++i)
                    stepOne(i, cells);
            }
        };
        const uint32_t threads = std::min(jobs, (count + run - 1) / run);
        if (threads <= 1) {
            work();
        } else {
            std::vector<std::thread> pool;
            for (uint32_t t = 0; t < threads; ++t)
                pool.emplace_back(work);
            for (std::thread& t : pool)
                t.join();
        }
        if (unexpected)
            std::rethrow_exception(unexpected);
        progress.Wipe();
        for (uint32_t i = 0; i < count; ++i) {
            // The lines made before a fault are printed, as the window keeps them.
            Out(outcomes[i].out);
            if (!outcomes[i].error.empty()) {
                ErrLine("test " + std::to_string(first + start + i) + ": " + outcomes[i].error);
                ++failed;
            }
        }
        progress.Update(start + count);
    }
    return failed;
}

const Subcommand kClassifyCommand{"classify", kSynopsis, kDescription, DeclareOptions, Classify};
