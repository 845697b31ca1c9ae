#pragma once
// The steps that every subcommand that classifies shares (classify, evaluate and report): the
// measure and run options, the loading of the two sets, the progress line and the driver that
// runs a step for each test image on the threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/Console.h"
#include "classify/Calculation.h"
#include "classify/Neighbours.h"
#include "imgsets/PackedSet.h"

// --measure, --order and --moments, each measure named as its row names it.
void DeclareMeasureOptions(TOptionParser& parser);
// "minkowski|hamming|tanimoto", in the window's order.
std::string MeasureNames();
// "[--measure minkowski|hamming|tanimoto] [--order 1|2|3] [--moments]", for the synopses.
std::string MeasureSynopsis();
// The choice they make; false after a usage error, whose exit code is in *exitCode.
bool MeasureOptions(const TSubcommandLine& line, TMeasureChoice* choice, int* exitCode);

// --ties, and the parts of the help that say what --k and --ties do.
void DeclareTiesOption(TOptionParser& parser);
extern const char* const kNeighboursHelp;
// The rule --ties chooses; false after a usage error, whose exit code is in *exitCode.
bool TiesOption(const TSubcommandLine& line, TTieRule* ties, int* exitCode);

// Every learning image's label as its place in the label order (numbers as numbers where every
// label is one, else byte by byte), and the labels in that order.
struct TLabelRanks {
    std::vector<uint32_t> Rank;       // learning image n's at n - 1
    std::vector<std::string> Labels;  // by rank
    bool Any = false;                 // some learning image has a label
};
TLabelRanks RankLabels(const std::vector<std::string>& learnLabels);

// The words a tied deciding place adds to a line: ", tied 4", and with labels where another
// order could give another label " (label may change)"; nothing when it is not tied, but
// " (label may change)" where equal values before the k-th decide a vote tie.
std::string TiedWords(const TNearest& near, const TVote& vote, bool labels);

// A learning set and a test set as classify reads them: the learning set first, then the test
// set, whose size both are compared at.
struct TClassifySets {
    TPackedSet Test;
    std::unique_ptr<TLearningSet> Learn = std::make_unique<TLearningSet>();
    std::vector<std::string> LearnLabels;  // learning image n's label at n - 1, empty for none
};
// " (7)" for the label 7, nothing for an image without a label: what follows an image's number
// in the lines that name it. The label is shown as VisibleText shows it: a label's bytes are
// anyone's, and a line break or an escape sequence in one must not reach the terminal.
std::string LabelSuffix(const std::string& label);
// Reads both files (any count their headers hold) and prints the warning when their sizes
// differ. False when a file could not be read (or, with labels, holds a separator line too long
// for a label); its error has been printed. With threads above 1 the two files are read at
// once where both are plain files.
bool LoadClassifySets(const std::string& learnFile, const std::string& testFile,
                      TClassifySets& sets, bool labels = false, unsigned threads = 1);
// A learning set that is its own test set, for a hold-one-out: each image is compared with all
// the others. False when the file could not be read or holds a separator line too long for a
// label; its error has been printed.
bool LoadHoldOneOutSet(const std::string& file, TClassifySets& sets, unsigned threads);

// --jobs and --quiet: how many threads, and whether a terminal is shown the progress.
void DeclareRunOptions(TOptionParser& parser);
struct TRunOptions {
    int Jobs = 1;
    bool Progress = false;  // standard error is a terminal and --quiet was not given
};
// False after a usage error, whose exit code is in *exitCode.
bool RunOptions(const TSubcommandLine& line, TRunOptions* options, int* exitCode);

// Says in one line on standard error, the first time only, that a run goes on with fewer
// threads than it asked for, as the system could make no more.
void WarnFewerThreads(unsigned made, unsigned wanted);

// Test image n of a set as a step sees it: its cells are unpacked the first time the step asks
// for them, so that a step the search on counts has already answered never unpacks them.
class TTestImage {
public:
    TTestImage(const TPackedSet& set, uint16_t n, TTestVector& cells)
        : set_(set), n_(n), cells_(cells) {}
    const TTestVector& Cells() {
        if (!unpacked_) {
            cells_.Set(set_, n_);
            unpacked_ = true;
        }
        return cells_;
    }

private:
    const TPackedSet& set_;
    uint16_t n_;
    TTestVector& cells_;
    bool unpacked_ = false;
};

// What one test image gives: step(n, test, out) writes test image n's output to out and may
// throw the calculation's fault. Called from several threads at once, each with its own test
// and out; the learning set's features must have been taken before (TakeAllFeatures).
using TTestStep = std::function<void(uint16_t n, TTestImage& test, std::string& out)>;
// Runs step for test images first to last on options.Jobs threads and prints each one's output
// in test order, and for each that threw what it wrote before and the line "test n: error":
// the same bytes for any number of threads. Returns the number that threw. The threads take
// pieces of the test images as they come free, and each piece is printed as soon as those
// before it are, by the thread that finished the last of them; on fewer threads where the
// system can make no more (said once on standard error).
//
// With prepare, each thread takes a run of consecutive test images at a time and calls
// prepare(n, count) for test images n to n + count - 1 before the step of each of them, on the
// same thread: work that goes faster over many test images at once (a whole-table search) is
// done there and read by the steps.
using TChunkStep = std::function<void(uint16_t first, uint16_t count)>;
int EachTestImage(const TClassifySets& sets, uint16_t first, uint16_t last, const TTestStep& step,
                  const TRunOptions& options, const TChunkStep& prepare = {});
