#pragma once
// What the benchmarks of morvex-batch share: their files in a folder of their own, the text of a
// set file as the program reads it, images of random cells for the generated sets, the
// processors a run may use, and morvex-batch (or any program) run to its exit and timed as the
// user waits for it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imgsets/ImgSets.h"

// A folder in the temporary folder ($TMPDIR, else /tmp) named for this process, so that two
// runs side by side keep apart; it and every file named through it go when it does.
class TBenchFolder {
public:
    explicit TBenchFolder(const std::string& stem);
    ~TBenchFolder();
    TBenchFolder(const TBenchFolder&) = delete;
    TBenchFolder& operator=(const TBenchFolder&) = delete;

    // The path of name inside the folder.
    std::string File(const std::string& name);

private:
    std::string Dir;
    std::vector<std::string> Files;
};

// A set file's text built one image after another: the header "count rows cols", then each
// image after its separator line (its label, or empty), every line ended by CR LF.
class TSetText {
public:
    TSetText(int count, int rows, int cols);
    void Add(const TBinImg& img, const std::string& label = {});
    void Write(const std::string& path) const;

private:
    int Rows, Cols;
    std::string Text;
};

// img blank but for rows x cols cells (rows and cols at most 63), each figure with probability
// one half: one draw of rng a row, its bits from bit 1 on for the row's cells.
void RandomCells(TBinImg& img, int rows, int cols, std::mt19937_64& rng);

// The processors this process may run on: all but those a taskset leaves out.
uint32_t Cores();

// morvex-batch and then args, then options split at each blank ("--order 2").
std::vector<std::string> BatchArgs(std::vector<std::string> args, const std::string& options = {});

// Runs args[0] (a path, or a name found on PATH) with args to its exit, its standard output
// thrown away; true when it exited with status 0.
bool RunQuiet(const std::vector<std::string>& args);

// Runs args once an iteration; a run that fails ends the benchmark with an error that names the
// program (and morvex-batch's subcommand).
void TimeRuns(benchmark::State& state, const std::vector<std::string>& args);
