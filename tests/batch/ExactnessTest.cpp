// morvex-batch classify on generated sets of thousands of small images, where equal values are
// the rule: for every pixel measure, the best learning image and its value text of every test
// image are those that the measures' definitions and tie rules give, computed here in plain
// loops one cell at a time.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "classify/ValueText.h"
#include "tests/batch/BatchRun.h"
#include "tests/batch/ReferenceSets.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kRows = 6, kCols = 7, kCells = kRows * kCols;
TestImage Rows(const Cells& cells) {
    TestImage rows;
    for (int r = 0; r < kRows; ++r) {
        std::string row;
        for (int c = 0; c < kCols; ++c)
            row += cells[r * kCols + c] ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

struct Measure {
    std::vector<std::string> options;
    bool similarity;
    std::string prefix;
    std::function<double(const Cells&, const Cells&)> value;
};
const Measure kMeasures[] = {
    {{}, false, "Dt = ", [](const Cells& a, const Cells& b) { return Minkowski(a, b, 1); }},
    {{"--order", "2"},
     false,
     "Dt = ",
     [](const Cells& a, const Cells& b) { return Minkowski(a, b, 2); }},
    {{"--order", "3"},
     false,
     "Dt = ",
     [](const Cells& a, const Cells& b) { return Minkowski(a, b, 3); }},
    {{"--measure", "hamming"},
     false,
     "Dh = ",
     [](const Cells& a, const Cells& b) { return double(Hamming(a, b)); }},
    {{"--measure", "tanimoto"}, true, "Dt = ", Tanimoto},
};

// What the program prints for each test image: its best learning image by the first smallest
// distance or the last largest similarity, and its value as the window writes it; where a
// value is 0 / 0, the test image's error line instead.
struct Summary {
    std::string out, err;
    size_t decided = 0;  // test images whose best value more than one learning image has
};
Summary ExpectedSummary(const Measure& m, const std::vector<Cells>& learn,
                        const std::vector<Cells>& test) {
    Summary want;
    for (size_t t = 0; t < test.size(); ++t) {
        size_t best = 0;
        double bestValue = m.value(test[t], learn[0]);
        bool fault = std::isnan(bestValue);
        for (size_t n = 1; n < learn.size(); ++n) {
            const double v = m.value(test[t], learn[n]);
            fault |= std::isnan(v);
            // The first smallest distance, the last largest similarity.
            if (m.similarity ? v >= bestValue : v < bestValue) {
                best = n;
                bestValue = v;
            }
        }
        if (fault) {
            want.err += "morvex-batch: test " + std::to_string(t + 1) +
                        ": Invalid floating point operation\n";
            continue;
        }
        size_t atBest = 0;
        for (const Cells& l : learn)
            atBest += m.value(test[t], l) == bestValue;
        want.decided += atBest > 1;
        const std::string text =
            m.prefix == "Dh = " ? std::to_string(int(bestValue)) : ValueText(bestValue);
        // A best value that others share is tied, and says how many have it.
        want.out += "test " + std::to_string(t + 1) + ": learning " + std::to_string(best + 1) +
                    ", " + m.prefix + text +
                    (atBest > 1 ? ", tied " + std::to_string(atBest) : std::string()) + "\n";
    }
    return want;
}

// The program's summary of two sets under m, beside the expected one.
void ExpectProgramSummary(const Measure& m, const std::vector<Cells>& learn,
                          const std::vector<Cells>& test,
                          const std::vector<std::string>& more = {}) {
    std::vector<TestImage> learnRows, testRows;
    for (const Cells& c : learn)
        learnRows.push_back(Rows(c));
    for (const Cells& c : test)
        testRows.push_back(Rows(c));
    TempDir dir;
    std::vector<std::string> args = {"classify",
                                     dir.Write("learn.img", SetFileText(learnRows, kRows, kCols)),
                                     dir.Write("test.img", SetFileText(testRows, kRows, kCols))};
    args.insert(args.end(), m.options.begin(), m.options.end());
    args.insert(args.end(), more.begin(), more.end());
    const Summary want = ExpectedSummary(m, learn, test);
    const BatchRun run = RunBatch(args);
    EXPECT_EQ(run.exitCode, want.err.empty() ? 0 : 1) << run.err;
    EXPECT_EQ(run.err, want.err);
    EXPECT_EQ(run.out, want.out);
}

TEST(ExactnessTest, EveryTestImagesBestAndValueAreTheDefinitions) {
    std::mt19937 rng(2024);
    // Cells half figure, none blank (Tanimoto of two blank images has no value); a tenth of
    // the learning images repeat an earlier one and a fifth of the test images are copies, so
    // that equal smallest distances and equal largest similarities occur at every value.
    auto random = [&] {
        Cells cells(kCells);
        for (uint8_t& cell : cells)
            cell = rng() & 1;
        cells[rng() % kCells] = 1;
        return cells;
    };
    const std::vector<Image> learnSet = DrawImages(rng, 2500, 10, random);
    const std::vector<Image> testSet = DrawImages(rng, 400, 5, random, &learnSet);
    const std::vector<Cells> learn = CellsOf(learnSet), test = CellsOf(testSet);
    TempDir dir;
    const std::string learnFile = dir.Write("learn.img", SetText(learnSet, kRows, kCols));
    const std::string testFile = dir.Write("test.img", SetText(testSet, kRows, kCols));

    for (const Measure& m : kMeasures) {
        SCOPED_TRACE(::testing::PrintToString(m.options));
        const Summary want = ExpectedSummary(m, learn, test);
        EXPECT_GT(want.decided, test.size() / 8);
        std::vector<std::string> args = {"classify", learnFile, testFile};
        args.insert(args.end(), m.options.begin(), m.options.end());
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, want.out);
    }
}

// Where a search on counts could go wrong: hundreds of learning images at the best value, in
// every position of the search's blocks; Tanimoto shares equal as fractions with different
// counts (1/2 as 3/6 and 6/12); blank and full images, and Tanimoto's 0 / 0 of a blank
// test image against a blank learning image, which is that test image's error.
TEST(ExactnessTest, TiesEqualSharesBlankAndFullImages) {
    std::mt19937 rng(11);
    const Cells blank(kCells, 0), full(kCells, 1);
    // The first `figure` cells figure, from `from` on.
    auto run = [](int from, int figure) {
        Cells cells(kCells, 0);
        for (int k = from; k < from + figure; ++k)
            cells[k % kCells] = 1;
        return cells;
    };
    // Against the test image run(0, 6) the largest share is 1/2, as 3/6 (run(0, 3)) and as 6/12
    // (run(0, 12)), with 3/7 (run(40, 14)) and 1/3 (run(3, 6)) below it.
    std::vector<Cells> pool = {full, run(0, 14), run(0, 3), run(3, 6), run(0, 12), run(40, 14)};
    for (int n = 0; n < 8; ++n) {
        Cells c(kCells);
        for (uint8_t& cell : c)
            cell = rng() & 1;
        pool.push_back(c);
    }
    std::vector<Cells> learn;
    for (int n = 0; n < 900; ++n)
        learn.push_back(pool[rng() % pool.size()]);
    std::vector<Cells> test = {blank, full, run(0, 6), run(0, 14), run(20, 21), pool[7], pool[9]};
    for (const Measure& m : kMeasures) {
        SCOPED_TRACE(::testing::PrintToString(m.options));
        ExpectProgramSummary(m, learn, test);
        // A blank learning image among them, in the middle of a block.
        std::vector<Cells> withBlank = learn;
        withBlank[444] = blank;
        ExpectProgramSummary(m, withBlank, test, {"--jobs", "3"});
        // Only blank and full learning images.
        ExpectProgramSummary(m, {full, blank, full, blank, blank}, test);
    }
}

// The threads share the test images; the output and the error lines come in test order all
// the same. Blank test images fail under Tanimoto against the blank learning image 7, after
// the lines before it.
TEST(ExactnessTest, TheOutputIsTheSameForAnyNumberOfJobs) {
    std::mt19937 rng(7);
    auto image = [&](bool blank) {
        Cells cells(kCells);
        for (uint8_t& cell : cells)
            cell = !blank && rng() % 3 == 0;
        return Rows(cells);
    };
    std::vector<TestImage> learn, test;
    for (int n = 1; n <= 700; ++n)
        learn.push_back(image(n == 7));
    for (int n = 1; n <= 333; ++n)
        test.push_back(image(n % 50 == 0));
    TempDir dir;
    const std::string learnFile = dir.Write("learn.img", SetFileText(learn, kRows, kCols));
    const std::string testFile = dir.Write("test.img", SetFileText(test, kRows, kCols));
    const std::vector<std::vector<std::string>> outputs = {
        {"--measure", "tanimoto"}, {"--measure", "tanimoto", "--table"}, {"--csv", "--order", "3"}};
    for (const auto& options : outputs) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::string> args = {"classify", learnFile, testFile, "--jobs", "1"};
        args.insert(args.end(), options.begin(), options.end());
        const BatchRun one = RunBatch(args);
        EXPECT_GT(one.out.size(), 333u);
        // With --table a test image that faults stops at learning image 7 and the others make
        // 700 lines, so pieces finish out of order; each is printed in its place all the same.
        for (const char* jobs : {"2", "3", "5", "7", "40", "64"}) {
            args[4] = jobs;
            const BatchRun many = RunBatch(args);
            EXPECT_EQ(many.exitCode, one.exitCode) << jobs;
            EXPECT_EQ(many.out, one.out) << jobs;
            EXPECT_EQ(many.err, one.err) << jobs;
        }
        if (options[1] == "tanimoto") {
            EXPECT_EQ(one.exitCode, 1);
            EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 6) << one.err;
            EXPECT_EQ(one.err.substr(0, 28), "morvex-batch: test 50: Inval");
        }
    }
    EXPECT_EQ(RunBatch({"classify", learnFile, testFile, "--jobs", "0"}).exitCode, 2);
}

// Under a limit of the address space that leaves room for a few threads' stacks (each as large
// as the stack limit), the run goes on with the threads the system could make: the output of a
// run on one thread, and one line on standard error that says so, once for the whole run.
TEST(ExactnessTest, ThreadsThatCannotBeMadeAreDoneWithout) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit leaves";
#endif
    std::mt19937 rng(11);
    auto image = [&] {
        Cells cells(kCells);
        for (uint8_t& cell : cells)
            cell = rng() % 3 == 0;
        cells[0] = 1;
        return Rows(cells);
    };
    std::vector<TestImage> learn, test;
    for (int n = 1; n <= 3000; ++n)
        learn.push_back(image());
    for (int n = 1; n <= 500; ++n)
        test.push_back(image());
    test[99] = TestImage(kRows, std::string(kCols, '0'));  // its moments fault: an error line
    TempDir dir;
    const std::string learnFile = dir.Write("learn.img", SetFileText(learn, kRows, kCols));
    const std::string testFile = dir.Write("test.img", SetFileText(test, kRows, kCols));
    // With moments the learning features are taken first, on as many threads as runs of 256
    // images (11 here); the line comes from whichever step first finds fewer threads.
    const std::string warning = " threads were asked for and only ";
    const std::vector<std::vector<std::string>> commands = {
        {"classify", learnFile, testFile},
        {"classify", learnFile, testFile, "--moments", "--order", "2"},
        {"classify", learnFile, testFile, "--measure", "tanimoto", "--table"},
        {"evaluate", MORVEX_FIXTURES "/../../examples/handwritten-digits.img", "--all"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(::testing::PrintToString(command));
        std::vector<std::string> args = command;
        args.insert(args.end(), {"--jobs", "1"});
        const BatchRun one = RunBatch(args);
        ASSERT_EQ(one.signal, 0);
        args.back() = "12";
        std::string shell =
            "ulimit -s 1000000 && ulimit -v 2600000 && exec '" + std::string(MORVEX_BATCH) + "'";
        for (const std::string& a : args)
            shell += " '" + a + "'";
        const BatchRun few = RunProgram("/bin/sh", {"-c", shell});
        ASSERT_EQ(few.signal, 0) << few.err;
        EXPECT_EQ(few.exitCode, one.exitCode) << few.err;
        EXPECT_EQ(few.out, one.out);
        const auto at = few.err.rfind("morvex-batch: warning: ", few.err.find(warning));
        ASSERT_NE(few.err.find(warning), std::string::npos) << few.err;
        ASSERT_NE(at, std::string::npos) << few.err;
        const auto end = few.err.find('\n', at) + 1;
        EXPECT_EQ(few.err.substr(0, at) + few.err.substr(end), one.err);
        EXPECT_NE(few.err.substr(at, end - at).find(" could be made: the run goes on with "),
                  std::string::npos)
            << few.err;
    }
}

// What the program writes to a terminal on its standard error, and its standard output.
struct TerminalRun {
    std::string terminal, out;
};
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
    TerminalRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return run;
    TempDir scratch;
    const std::string outFile = scratch.File("out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, ::ptsname(master), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addclose(&actions, master);
    std::string program = MORVEX_BATCH;
    std::vector<std::string> copies = args;
    std::vector<char*> argv = {program.data()};
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (started) {
        // The terminal's end reads until the program has closed its side (EIO then).
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            run.terminal.append(buf, std::size_t(n));
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
        }
    }
    ::close(master);
    run.out = TempDir::Read(outFile);
    return run;
}

// On a terminal a progress line shows while the test images are compared, and is wiped; not
// with --quiet, and never in the output.
TEST(ExactnessTest, AProgressLineOnATerminalOnly) {
    std::vector<TestImage> learn, test;
    std::mt19937 rng(3);
    for (int n = 0; n < 2000; ++n) {
        Cells cells(kCells);
        for (uint8_t& cell : cells)
            cell = rng() & 1;
        cells[0] = 1;
        (n < 1600 ? learn : test).push_back(Rows(cells));
    }
    TempDir dir;
    const std::vector<std::string> args = {
        "classify", dir.Write("learn.img", SetFileText(learn, kRows, kCols)),
        dir.Write("test.img", SetFileText(test, kRows, kCols)), "--jobs", "2"};
    const BatchRun plain = RunBatch(args);
    EXPECT_EQ(plain.err, "");
    const TerminalRun shown = RunOnTerminal(args);
    EXPECT_EQ(shown.out, plain.out);
    // A line while it runs, before the last.
    const auto at = shown.terminal.find("morvex-batch: ");
    ASSERT_NE(at, std::string::npos) << shown.terminal;
    const std::string first =
        shown.terminal.substr(at + 14, shown.terminal.find(',', at) - at - 14);
    EXPECT_LT(std::stoi(first), 400) << shown.terminal;
    EXPECT_NE(first.find(" of 400 test images"), std::string::npos) << shown.terminal;
    EXPECT_NE(shown.terminal.find(" a second, "), std::string::npos) << shown.terminal;
    EXPECT_NE(shown.terminal.find(" left\r"), std::string::npos) << shown.terminal;
    // Wiped at the end: blanks over the last line, and the cursor back at its start.
    ASSERT_GE(shown.terminal.size(), 2u);
    EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - 2), " \r");
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    const TerminalRun hidden = RunOnTerminal(quiet);
    EXPECT_EQ(hidden.out, plain.out);
    EXPECT_EQ(hidden.terminal, "");
}

}  // namespace
