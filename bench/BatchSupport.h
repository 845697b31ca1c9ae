#pragma once
// What the benchmarks of morvex-batch share: their files in a folder of their own, the text of a
// set file as the program reads it, and morvex-batch (or any program) run to its exit and timed
// as the user waits for it.

#include <benchmark/benchmark.h>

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

// morvex-batch and then args, then options split at each blank ("--order 2").
std::vector<std::string> BatchArgs(std::vector<std::string> args, const std::string& options = {});

// Runs args[0] (a path, or a name found on PATH) with args to its exit, its standard output
// thrown away; true when it exited with status 0.
bool RunQuiet(const std::vector<std::string>& args);

// Runs args once an iteration; a run that fails ends the benchmark with an error that names the
// program (and morvex-batch's subcommand).
void TimeRuns(benchmark::State& state, const std::vector<std::string>& args);
