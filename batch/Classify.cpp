#include "batch/Classify.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Errors.h"
#include "base/VisibleText.h"
#include "batch/Console.h"
#include "batch/LineEnds.h"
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

const std::string kSynopsis = "classify LEARNING-SET TEST-SET " + MeasureSynopsis() +
                              " [--test N] [--table | --csv] [--jobs N] [--quiet]";
const std::string kDescription =
    "Compares every test image with every learning image, as the classification window's\n"
    "Calculate does, and prints one line per test image: the best learning image and its value\n"
    "(\"test 3: learning 17, Dt =   4.2426\"), with the images' labels where they have any\n"
    "(\"test 3 (7): learning 17 (7), Dt =   4.2426\"). The learning set is read first, then\n"
    "the test set, whose size the learning images are compared at.";

void DeclareOptions(TOptionParser& p) {
    DeclareMeasureOptions(p);
    p.AddOption({"test", "Only test image N.", "N"});
    p.AddOption({"table",
                 "For each test image, exactly the lines the classification window lists, each "
                 "ended by CR LF; with --test, the bytes its Save writes."});
    p.AddOption({"csv",
                 "test,learning,value rows for every pair, the value in full precision (the "
                 "shortest text that reads back as the same number)."});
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
    if (p.IsSet("table") && p.IsSet("csv"))
        return line.UsageError("--table and --csv cannot go together");
    const TOutput output = p.IsSet("table") ? TOutput::Table
                           : p.IsSet("csv") ? TOutput::Csv
                                            : TOutput::Summary;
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
    if (output == TOutput::Csv)
        Out("test,learning,value\n");
    // Taken once, before the threads share them.
    if (choice.WithMoments)
        sets.Learn->TakeAllFeatures(static_cast<unsigned>(run.Jobs));

    // The summary needs only the best value; its one text per test image is made from it, as
    // the line's own text would have been. The rows need the values, the table the texts.
    const TLineTexts texts = output == TOutput::Table ? TLineTexts::Made : TLineTexts::Skipped;
    // The summary's best images are searched for many test images at once, before their steps;
    // where the search has no answer (a fault to report) the step calculates as the window does.
    std::vector<TBestMatch> matches(output == TOutput::Summary ? sets.Test.Count() : 0);
    TChunkStep prepare;
    if (output == TOutput::Summary)
        prepare = [&](uint16_t n, uint16_t count) {
            BestMatches(sets.Test, n, count, *sets.Learn, choice, &matches[n - 1u]);
        };
    const TTestStep step = [&](uint16_t n, TTestImage& test, std::string& out) {
        const std::string testNumber = std::to_string(n);
        TLineSink sink;
        if (output == TOutput::Table)
            sink = [&out](const TResultLine& result) {
                out += result.Text;
                out += "\r\n";
            };
        else if (output == TOutput::Csv)
            sink = [&out, &testNumber](const TResultLine& result) {
                out += testNumber + "," + std::to_string(result.N) + "," +
                       ShortestText(result.Value) + "\n";
            };
        uint16_t best = 0;
        double bestValue = 0.0;
        if (output == TOutput::Summary && matches[n - 1].Found) {
            best = matches[n - 1].N;
            bestValue = matches[n - 1].Value;
        } else {
            best = CalculateLines(test.Cells(), *sets.Learn, choice, sink, texts, &bestValue);
        }
        if (output != TOutput::Summary)
            return;
        const std::string testName = "test " + testNumber + LabelSuffix(sets.Test.Label(n));
        if (sets.Learn->Count() == 0)
            out += testName + ": no learning image\n";
        else
            out += testName + ": learning " + std::to_string(best) +
                   LabelSuffix(sets.LearnLabels[best - 1u]) + ", " +
                   WithoutNumber(ResultLineText(choice, best, bestValue)) + "\n";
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

bool LoadClassifySets(const std::string& learnFile, const std::string& testFile,
                      TClassifySets& sets, bool labels) {
    TPackedSet learn;
    auto load = [&](TPackedSet& set, const std::string& file) {
        // Once per file: a set classified against itself is one file.
        std::optional<TLineEndWarning> warning;
        if (&set == &learn || file != learnFile)
            warning.emplace(file);
        LoadPackedSet(set, file);
        if (warning)
            warning->Warn();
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
    return label.empty() ? std::string() : " (" + VisibleText(label) + ")";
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
