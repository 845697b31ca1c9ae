#include "batch/ClassifyingSteps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "base/Threads.h"
#include "base/VisibleText.h"
#include "batch/Console.h"
#include "batch/LabelFigures.h"
#include "batch/LineEnds.h"
#include "classify/MeasureTable.h"

std::string MeasureNames() {
    std::string names;
    for (const TMeasureRow& row : MeasureRows()) {
        if (!names.empty())
            names += '|';
        names += row.OptionName;
    }
    return names;
}

std::string MeasureSynopsis() {
    return "[--measure " + MeasureNames() + "] [--order 1|2|3] [--moments]";
}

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

bool MeasureOptions(const TSubcommandLine& line, TMeasureChoice* choice, int* exitCode) {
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

namespace {

// Whether two files can be read at once with nothing to tell: both plain files with bytes in
// them, and not one file. A pipe, a device or a /proc file (whose size says 0) is read only
// once the one before it has been read, as each read may take what the other would see or
// wait for news.
bool ReadableSideBySide(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
           S_ISREG(sb.st_mode) && sa.st_size > 0 && sb.st_size > 0 &&
           !(sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

std::string SizeText(int rows, int cols) {
    return std::to_string(rows) + " x " + std::to_string(cols);
}

// A read given up because the other file of the pair could not be read.
struct TReadGivenUp {};

}  // namespace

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

bool TiesOption(const TSubcommandLine& line, TTieRule* ties, int* exitCode) {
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
    // The distinct labels are sorted, not every image's: most sets hold a few labels many times.
    std::map<std::string, uint32_t> place;
    for (const std::string& l : learnLabels)
        place.emplace(l, 0);
    std::vector<std::string> distinct;
    distinct.reserve(place.size());
    for (const auto& [l, i] : place)
        distinct.push_back(l);
    ranks.Labels = SortedLabels(std::move(distinct));
    for (uint32_t i = 0; i < ranks.Labels.size(); ++i)
        place[ranks.Labels[i]] = i;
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
                      TClassifySets& sets, bool labels, unsigned threads) {
    TPackedSet learn;
    // The two files are read at once where they can be: the test set while the learning set
    // packs. Their warnings and errors are printed as reading one after the other prints them:
    // the learning set's alone when it fails (the test set's read is then given up), else the
    // test set's after it.
    std::exception_ptr learnError, testError;
    std::atomic<bool> learnFailed{false};
    bool learnRead = false, testRead = false;
    std::atomic<int> next{0};
    // A test set of tens of megabytes is read after the learning set on every thread instead:
    // read on one, beside the learning set, it would keep the search waiting.
    struct stat testStat {};
    const bool largeTest = ::stat(testFile.c_str(), &testStat) == 0 && S_ISREG(testStat.st_mode) &&
                           static_cast<uint64_t>(testStat.st_size) >= 8 * kSideBySideBytes;
    const bool together = threads > 1 && !largeTest && ReadableSideBySide(learnFile, testFile);
    // Once per file: a set classified against itself is one file.
    std::optional<TLineEndWarning> learnWarning, testWarning;
    learnWarning.emplace(learnFile);
    if (testFile != learnFile)
        testWarning.emplace(testFile);
    auto read = [&] {
        for (int which; (which = next++) < 2;) {
            if (which == 1 && learnFailed)
                return;
            TPackedSet& set = which == 0 ? learn : sets.Test;
            const std::string& file = which == 0 ? learnFile : testFile;
            try {
                if (which == 0)
                    LoadPackedSet(set, file, together ? threads - 1 : threads);
                else if (!together && threads > 1)
                    LoadPackedSet(set, file, threads);
                else
                    LoadPackedSet(set, file, [&](uint64_t) {
                        if (learnFailed)
                            throw TReadGivenUp{};
                    });
                (which == 0 ? learnRead : testRead) = true;
                if (labels)
                    set.CheckLabels();
            } catch (const TReadGivenUp&) {
            } catch (...) {
                // Printed once both reads are over, as the step of that file would print it.
                (which == 0 ? learnError : testError) = std::current_exception();
                if (which == 0)
                    learnFailed = true;
            }
        }
    };
    RunOnThreads(together ? 2 : 1, read);
    const struct {
        std::exception_ptr error;
        const std::string* file;
        bool read;
        std::optional<TLineEndWarning>* warning;
    } files[] = {{learnError, &learnFile, learnRead, &learnWarning},
                 {testError, &testFile, testRead, &testWarning}};
    for (const auto& f : files) {
        if (f.read && *f.warning)
            (*f.warning)->Warn();
        if (f.error) {
            FileStepDone(*f.file, "reading it", [&] { std::rethrow_exception(f.error); });
            return false;
        }
    }
    const TActivity doing(learnFile, "preparing its images for the comparisons");
    const uint8_t rows = sets.Test.Rows(), cols = sets.Test.Cols();
    if (learn.Rows() != rows || learn.Cols() != cols) {
        ErrLine("warning: the learning images are " + SizeText(learn.Rows(), learn.Cols()) +
                " cells and the test images " + SizeText(rows, cols) +
                ": the learning images are compared at the test set's size, " +
                SizeText(rows, cols));
        learn = learn.Resized(rows, cols);
    }
    // The labels and the cells are taken over, not copied: tens of megabytes for a full set.
    sets.LearnLabels = std::move(learn).TakeLabels();
    sets.Learn->SetImages(std::move(learn), threads);
    return true;
}

bool LoadHoldOneOutSet(const std::string& file, TClassifySets& sets, unsigned threads) {
    TPackedSet learn;
    if (!FileStepDone(file, "reading it", [&] {
            TLineEndWarning warning(file);
            LoadPackedSet(learn, file, threads);
            warning.Warn();
            learn.CheckLabels();
        }))
        return false;
    const TActivity doing(file, "preparing its images for the comparisons");
    sets.Learn->SetImages(learn);
    for (uint32_t n = 1; n <= learn.Count(); ++n)
        sets.LearnLabels.push_back(learn.Label(static_cast<uint16_t>(n)));
    sets.Test = std::move(learn);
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

bool RunOptions(const TSubcommandLine& line, TRunOptions* options, int* exitCode) {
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

// Test images handed out in pieces of consecutive images as threads come free, and each
// piece's output printed in test order as soon as every piece before it is done: whichever
// thread finishes the lowest piece not yet printed prints it and every finished piece after it,
// while the others go on. A piece done ahead of the printing waits in one of a ring of slots;
// a thread that would run further ahead than the ring holds (one piece far slower than the
// rest) waits for the printing, so the output kept in memory stays bounded.
class TPieces {
public:
    TPieces(uint32_t total, uint32_t piece, uint32_t ring, TProgressLine& progress)
        : total_(total),
          piece_(piece),
          pieces_((total + piece - 1) / piece),
          slots_(std::min(ring, pieces_)),
          done_(slots_.size(), false),
          progress_(progress) {
        for (std::vector<TOutcome>& slot : slots_)
            slot.resize(piece);
    }
    uint32_t Pieces() const { return pieces_; }
    uint32_t Piece() const { return piece_; }
    // The images of piece p, from 0.
    uint32_t Begin(uint32_t p) const { return p * piece_; }
    uint32_t End(uint32_t p) const { return std::min(total_, (p + 1) * piece_); }

    // The next piece to run, once its slot is free; false when none is left or the run stops.
    bool Take(uint32_t* p) {
        *p = next_++;
        if (*p >= pieces_ || stop_)
            return false;
        std::unique_lock<std::mutex> lock(lock_);
        freed_.wait(lock, [&] { return stop_ || *p < printed_ + slots_.size(); });
        return !stop_;
    }
    std::vector<TOutcome>& Slot(uint32_t p) { return slots_[p % slots_.size()]; }
    // Piece p is done: printed now, with those after it that are done, unless a thread prints
    // already (it then prints this one too) or an earlier piece is still running.
    void Done(uint32_t p, uint32_t firstImage) {
        std::unique_lock<std::mutex> lock(lock_);
        done_[p % slots_.size()] = true;
        if (printing_)
            return;
        printing_ = true;
        // The printing thread alone draws the progress line, after each round of pieces.
        for (bool printed = true; printed;) {
            printed = false;
            while (printed_ < pieces_ && done_[printed_ % slots_.size()]) {
                const uint32_t q = printed_;
                lock.unlock();
                if (!printed)
                    progress_.Wipe();
                printed = true;
                Print(q, firstImage);
                lock.lock();
                done_[q % slots_.size()] = false;
                ++printed_;
                freed_.notify_all();
            }
            if (printed) {
                const uint32_t upTo = std::min(total_, printed_ * piece_);
                lock.unlock();
                progress_.Update(upTo);
                lock.lock();
            }
        }
        printing_ = false;
    }
    // A fault that is no calculation's ends the run: no thread takes another piece.
    void Stop() {
        const std::lock_guard<std::mutex> lock(lock_);
        stop_ = true;
        freed_.notify_all();
    }
    bool Stopped() const { return stop_; }
    int Failed() const { return failed_; }

private:
    void Print(uint32_t p, uint32_t firstImage) {
        const std::vector<TOutcome>& slot = Slot(p);
        for (uint32_t i = Begin(p); i < End(p); ++i) {
            const TOutcome& o = slot[i - Begin(p)];
            // The lines made before a fault are printed, as the window keeps them.
            Out(o.out);
            if (!o.error.empty()) {
                ErrLine("test " + std::to_string(firstImage + i) + ": " + o.error);
                ++failed_;
            }
        }
    }

    const uint32_t total_, piece_, pieces_;
    std::vector<std::vector<TOutcome>> slots_;
    std::vector<bool> done_;  // by slot, under lock_
    TProgressLine& progress_;
    std::atomic<uint32_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable freed_;
    uint32_t printed_ = 0;  // the pieces printed, under lock_
    bool printing_ = false;
    int failed_ = 0;  // written by the printing thread alone
};

}  // namespace

void WarnFewerThreads(unsigned made, unsigned wanted) {
    static std::atomic<bool> said{false};
    if (made < wanted && !said.exchange(true))
        ErrLine("warning: " + std::to_string(wanted) + " threads were asked for and only " +
                std::to_string(made) + " could be made: the run goes on with " +
                std::to_string(made));
}

namespace {

// How many consecutive test images a thread takes at a time, and how many pieces the ring
// holds. Without prepare a piece is one image: a table's image can be a megabyte of lines.
// With it, a run of images long enough for a search to pass over the learning tiles once for
// many (up to 256), and short enough that each thread gets several, so that the last pieces
// leave no thread idle for long. The ring keeps as many images as a thread's share of sixteen,
// or four pieces a thread, whichever is more.
struct TPieceSizes {
    uint32_t Piece, Ring;
};
TPieceSizes PieceSizes(uint32_t total, uint32_t jobs, bool prepared) {
    const uint32_t piece = prepared ? std::clamp<uint32_t>(total / (jobs * 8), 16, 256) : 1;
    const uint32_t ring = std::max(4 * jobs, (16 * jobs + piece - 1) / piece);
    return {piece, ring};
}

// Runs prepare for piece p's test images and then step for each, its output and a fault it
// raised in its slot; then hands the piece to the printing.
void RunPiece(TPieces& pieces, uint32_t p, uint16_t first, const TClassifySets& sets,
              const TTestStep& step, const TChunkStep& prepare, TTestVector& cells) {
    const uint32_t begin = pieces.Begin(p), end = pieces.End(p);
    if (prepare)
        prepare(static_cast<uint16_t>(first + begin), static_cast<uint16_t>(end - begin));
    std::vector<TOutcome>& slot = pieces.Slot(p);
    for (uint32_t i = begin; i < end; ++i) {
        TOutcome& o = slot[i - begin];
        o.out.clear();
        o.error.clear();
        const auto n = static_cast<uint16_t>(first + i);
        TTestImage test(sets.Test, n, cells);
        try {
            step(n, test, o.out);
        } catch (const MorvexError& e) {
            o.error = e.what();
        }
    }
    pieces.Done(p, first);
}

}  // namespace

int EachTestImage(const TClassifySets& sets, uint16_t first, uint16_t last, const TTestStep& step,
                  const TRunOptions& options, const TChunkStep& prepare) {
    if (first > last)
        return 0;
    const uint32_t total = uint32_t{last} - first + 1;
    const auto jobs = static_cast<uint32_t>(std::clamp<int>(options.Jobs, 1, 1024));
    const TPieceSizes sizes = PieceSizes(total, jobs, bool(prepare));
    TProgressLine progress(options.Progress, total);
    TPieces pieces(total, sizes.Piece, sizes.Ring, progress);
    auto work = [&] {
        TTestVector cells;
        try {
            for (uint32_t p; pieces.Take(&p);)
                RunPiece(pieces, p, first, sets, step, prepare, cells);
        } catch (...) {
            // Not a calculation's fault (memory ran out): the run ends with it.
            pieces.Stop();
            throw;
        }
    };
    const uint32_t threads = std::min(jobs, pieces.Pieces());
    RunOnThreads(threads, work, [threads](unsigned made) { WarnFewerThreads(made, threads); });
    return pieces.Failed();
}
