// morvex-batch at the limits of memory and of its inputs, run as the user runs it: memory that
// runs out is one line naming the file and the step, a separator line or a set file of
// gigabytes costs no more memory than a small one, and images without cells are classified
// as the window classifies them.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/MemoryLimit.h"
#include "tests/support/TempDir.h"

namespace {

constexpr std::streamoff kMegabyte = std::streamoff{1} << 20;

// A file of head, a hole of size zero bytes (taking no room on the disk) and tail.
std::string SparseFile(const TempDir& dir, const std::string& name, const std::string& head,
                       std::streamoff size, const std::string& tail = {}) {
    const std::string file = dir.File(name);
    std::ofstream out(file, std::ios::binary);
    out << head;
    out.seekp(size, std::ios::cur);
    out << tail;
    if (tail.empty()) {  // the hole ends the file
        out.seekp(-1, std::ios::cur);
        out.put('\0');
    }
    return file;
}

// Runs morvex-batch with args under a limit of kilobytes of address space.
BatchRun RunLimited(long kilobytes, const std::vector<std::string>& args) {
    std::string script = "ulimit -v " + std::to_string(kilobytes) + "; exec \"$B\"";
    for (const std::string& arg : args)
        script += " '" + arg + "'";
    return RunShell(script);
}

#define SKIP_WITHOUT_MEMORY_LIMITS() \
    if (!kMemoryLimitsWork)          \
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit"

TEST(LimitsTest, MemoryThatRunsOutIsOneLineNamingTheFileAndTheStep) {
    SKIP_WITHOUT_MEMORY_LIMITS();
    TempDir dir;
    // 65 535 images of 50 x 50 cells ask for 21 MB as the set is read, and as much again to
    // lay the learning images out for the search; the file itself is the header alone.
    const std::string big = dir.Write("big.img", "65535 50 50\r\n");
    const std::string small = dir.Write("small.img", "1 50 50\r\n");
    struct Case {
        long kilobytes;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {20000, {"classify", small, big}, big + ": out of memory while reading it"},
        {40000,
         {"classify", big, small, "--jobs", "1"},
         big + ": out of memory while preparing its images for the comparisons"},
        {20000, {"evaluate", big}, big + ": out of memory while reading it"},
        {40000,
         {"evaluate", big, "--jobs", "1"},
         big + ": out of memory while preparing its images for the comparisons"},
        {20000, {"check", big}, big + ": out of memory while checking it"},
        // The picture program, whose Qt libraries take 80 MB of the 100, puts the page's rows
        // together.
        {100000,
         {"report", small, big, "-o", dir.File("page.html"), "--jobs", "1"},
         big + ": out of memory while classifying its images"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const BatchRun run = RunLimited(c.kilobytes, c.args);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "morvex-batch: " + c.err + "\n");
    }
}

TEST(LimitsTest, ASeparatorLineOfHalfAGigabyteTakesNoMoreMemoryThanAShortOne) {
    SKIP_WITHOUT_MEMORY_LIMITS();
    TempDir dir;
    // Zero bytes are blanks around a label; a byte of text at either end of the hole makes the
    // line a text of half a gigabyte, too long for a label.
    const std::string blank =
        SparseFile(dir, "blank.img", "2 1 2\r\n", kMegabyte << 9, "seven\r\n01\r\n\r\n10\r\n");
    const std::string text =
        SparseFile(dir, "text.img", "2 1 2\r\nx", kMegabyte << 9, "y\r\n01\r\nb\r\n10\r\n");
    const std::string test = dir.Write("test.img", "1 1 2\r\nt\r\n01\r\n");
    BatchRun run = RunLimited(100000, {"classify", blank, test});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "test 1 (t): learning 1 (seven), Dt =   0.0000\n");
    run = RunLimited(100000, {"classify", text, test});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "test 1 (t): learning 1, Dt =   0.0000\n");
    run = RunLimited(100000, {"evaluate", text, test});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + text + ": image 1: its separator line holds " +
                           std::to_string((kMegabyte << 9) + 2) +
                           " bytes, more than the 64 of a label\n");
}

TEST(LimitsTest, CheckKeepsOnlyTheFindingsItPrints) {
    SKIP_WITHOUT_MEMORY_LIMITS();
    TempDir dir;
    // A finding in every row, 262 140 of them, whose texts would take 50 MB, and a note.
    std::string many = "65535 4 1\r\n";
    for (int n = 0; n < 65535; ++n)
        many += "\r\nx\r\nx\r\nx\r\nx\r\n";
    const std::string file = dir.Write("many.img", many);
    const BatchRun all = RunBatch({"check", "--all", file});
    const auto lines = std::count(all.out.begin(), all.out.end(), '\n');
    EXPECT_EQ(lines, 4 * 65535 + 1);
    const BatchRun limited = RunLimited(30000, {"check", file});
    EXPECT_EQ(limited.exitCode, 1) << limited.err;
    EXPECT_EQ(limited.err, "");
    // The first 20 of them, in the order of the file, and the count of the rest.
    std::string first20;
    std::size_t at = 0;
    for (int k = 0; k < 20; ++k)
        at = all.out.find('\n', at) + 1;
    first20 = all.out.substr(0, at);
    EXPECT_EQ(limited.out, first20 + file + ": " + std::to_string(lines - 20) +
                               " more findings (--all shows every one)\n");
}

// label reads the set and the label file a piece at a time: a set of gigabytes, a label file
// of gigabytes and a file of the system's that gives bytes without end each give one line or
// the labelled set under a limit far below their size.
TEST(LimitsTest, LabelReadsSetsAndLabelFilesOfGigabytesAPieceAtATime) {
    SKIP_WITHOUT_MEMORY_LIMITS();
    TempDir dir;
    const std::string images = "3 1 2\r\n\r\n01\r\n\r\n10\r\n\r\n11\r\n";
    const std::string huge = SparseFile(dir, "huge.img", images, kMegabyte << 12);  // 4 GB
    const std::string labels = dir.Write("labels.txt", "a\nb\nc\n");
    const std::string zeros = SparseFile(dir, "zeros.txt", "", kMegabyte << 12);
    const std::string small = dir.Write("small.img", images);
    struct Case {
        std::string set, labels, err;
    };
    const Case cases[] = {
        {huge, dir.Write("two.txt", "a\nb\n"),
         huge + ": 3 images, but " + dir.File("two.txt") + " has 2 lines"},
        {small, zeros,
         zeros + ": line 1: byte 0 is a control character, which a label cannot hold"},
        {small, "/proc/self/pagemap",
         "/proc/self/pagemap: line 1: byte 0 is a control character, which a label cannot "
         "hold"},
        {"/proc/self/pagemap", labels,
         "/proc/self/pagemap: the file holds more than the 0 bytes its size says (a file the "
         "system makes, as in /proc, or one that grows while it is read): no set to label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const BatchRun run = RunLimited(200000, {"label", c.set, "--from", c.labels});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "morvex-batch: " + c.err + "\n");
    }
    EXPECT_EQ(TempDir::Read(small), images);

    // 200 MB after the last image are copied behind the new labels; a label followed by 150 MB
    // of blanks is that label.
    const std::string tail = SparseFile(dir, "tail.img", images, kMegabyte * 200, "end");
    const std::string blanks = dir.File("blanks.txt");
    const BatchRun run = RunShell(
        "{ printf 'cat\\n\\n'; head -c 157286400 /dev/zero | tr '\\0' ' '; "
        "printf 'dog\\n'; } > '" +
        blanks + "'; ulimit -v 100000; exec \"$B\" label '" + tail + "' --from '" + blanks + "'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(tail, std::ios::binary);
    std::string head(27, '\0'), end(3, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    EXPECT_EQ(head, "3 1 2\r\ncat\r\n01\r\n\r\n10\r\ndog\r\n");
    in.seekg(-3, std::ios::end);
    in.read(end.data(), 3);
    EXPECT_EQ(end, "end");
    EXPECT_EQ(std::streamoff(in.tellg()), std::streamoff(images.size() + 6) + kMegabyte * 200 + 3);
}

TEST(LimitsTest, ImagesWithoutCellsGetWhatTheWindowGivesThem) {
    TempDir dir;
    // The header "1 0 0": one image of no cell, as the drawing window can make one.
    const std::string one = dir.Write("one.img", "1 0 0\r\n");
    const std::string two = dir.Write("two.img", "2 0 0\r\na\r\nb\r\n");
    const std::string fault = "morvex-batch: test 1: Invalid floating point operation\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out, err;
    };
    // Every distance over no cell is 0, so the first learning image is the best; the Tanimoto
    // share is 0 / 0 and the moments of no figure pixel too, as in the window.
    const Case cases[] = {
        {{"classify", one, one}, 0, "test 1: learning 1, Dt =   0.0000\n", ""},
        {{"classify", one, one, "--measure", "hamming"}, 0, "test 1: learning 1, Dh = 0\n", ""},
        {{"classify", one, one, "--order", "3"}, 0, "test 1: learning 1, Dt =   0.0000\n", ""},
        {{"classify", one, one, "--measure", "tanimoto"}, 1, "", fault},
        {{"classify", one, one, "--moments"}, 1, "", fault},
        {{"classify", two, one, "--table"}, 0, "Dt[1] =   0.0000\r\nDt[2] =   0.0000\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const BatchRun run = RunBatch(c.args);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // In a hold-one-out each image's best is the other one; against itself, image 1 for both.
    BatchRun run = RunBatch({"evaluate", two});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("right: 0 of 2 (0.00 %)\n"), std::string::npos) << run.out;
    run = RunBatch({"evaluate", two, two, "--measure", "hamming"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("right: 1 of 2 (50.00 %)\n"), std::string::npos) << run.out;
    run = RunBatch({"evaluate", two, "--measure", "tanimoto"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, fault + "morvex-batch: test 2: Invalid floating point operation\n");
    const std::string page = dir.File("page.html");
    run = RunBatch({"report", two, "-o", page});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(TempDir::Read(page).find("</html>"), std::string::npos);
}

}  // namespace
