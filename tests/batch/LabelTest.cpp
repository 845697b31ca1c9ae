// morvex-batch label, run as the user runs it: the labels of a set's images from a text file,
// every other byte of the set kept, and nothing written when anything is wrong.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// Three images of 1 x 2 with odd bytes around them: a long row, a separator that had text,
// data after the last image.
const std::string kSet = "3 1 2 header words\r\nold\r\n01 long\r\n\r\n10\r\n\r\n11\r\ntail\r\n";

TEST(LabelTest, EveryLineOfTheFileBecomesTheLabelOfItsImage) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string labels;
        std::string set;
    };
    const Case cases[] = {
        {"LF line ends", "3\n7\n3\n",
         "3 1 2 header words\r\n3\r\n01 long\r\n7\r\n10\r\n3\r\n11\r\ntail\r\n"},
        {"CR LF line ends, no end on the last line, blanks around", "  cat\r\n\r\nbig dog \t",
         "3 1 2 header words\r\ncat\r\n01 long\r\n\r\n10\r\nbig dog\r\n11\r\ntail\r\n"},
        // Editors on Windows end every line so, and put a byte order mark in front.
        {"CR LF after every line", "a\r\nb\r\nc\r\n",
         "3 1 2 header words\r\na\r\n01 long\r\nb\r\n10\r\nc\r\n11\r\ntail\r\n"},
        {"CR line ends", "a\rb\rc\r",
         "3 1 2 header words\r\na\r\n01 long\r\nb\r\n10\r\nc\r\n11\r\ntail\r\n"},
        {"a byte order mark",
         "\xEF\xBB\xBF"
         "a\r\nb\r\n\xEF\xBB\xBF"
         "c\r\n",
         "3 1 2 header words\r\na\r\n01 long\r\nb\r\n10\r\n\xEF\xBB\xBF"
         "c\r\n11\r\ntail\r\n"},
        {"a byte 26 ends the text",
         "a\nb\nc\n\x1a"
         "d\n",
         "3 1 2 header words\r\na\r\n01 long\r\nb\r\n10\r\nc\r\n11\r\ntail\r\n"},
    };
    for (const Case& c : cases) {
        const std::string set = dir.Write("set.img", kSet);
        ::chmod(set.c_str(), 0640);
        const BatchRun run = RunBatch({"label", set, "--from", dir.Write("labels.txt", c.labels)});
        EXPECT_EQ(run.exitCode, 0) << c.what << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(TempDir::Read(set), c.set) << c.what;
        struct stat st {};
        ::stat(set.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << c.what;
    }
}

TEST(LabelTest, AFileThatDoesNotFitTheSetChangesNothing) {
    TempDir dir;
    const std::string set = dir.Write("set.img", kSet);
    const std::string lf = dir.Write("lf.img", "1 1 2\n\n01\n");
    struct Case {
        std::string set, labels, err;
    };
    const Case cases[] = {
        {set, "1\n2\n", set + ": 3 images, but " + dir.File("labels.txt") + " has 2 lines"},
        {set, "1\n2\n3\n4\n", set + ": 3 images, but " + dir.File("labels.txt") + " has 4 lines"},
        {set, "", set + ": 3 images, but " + dir.File("labels.txt") + " has 0 lines"},
        {set, "1\n" + std::string(65, 'x') + "\n3\n",
         dir.File("labels.txt") + ": line 2: a label is at most 64 bytes"},
        {set, "1\r\n2\r\n3\r\n4\r\n",
         set + ": 3 images, but " + dir.File("labels.txt") + " has 4 lines"},
        {set, std::string(70000, '\n'),
         set + ": 3 images, but " + dir.File("labels.txt") + " has 70000 lines"},
        // Control characters would reach the terminal of whoever prints the labels; a tab is
        // most likely a table given for a list of labels.
        {set, "a\n\x1b[2Jb\nc\n",
         dir.File("labels.txt") + ": line 2: byte 27 is a control character, which a label "
                                  "cannot hold"},
        {set, std::string("a\nb\rc\0d\n", 9),
         dir.File("labels.txt") + ": line 3: byte 0 is a control character, which a label "
                                  "cannot hold"},
        {set, "a\nb\nc\x7f\n",
         dir.File("labels.txt") + ": line 3: byte 127 is a control character, which a label "
                                  "cannot hold"},
        {set, "a\nbig\tdog\nc\n",
         dir.File("labels.txt") + ": line 2: a tab inside a label, which holds blanks only"},
        {dir.File("none.img"), "1\n", dir.File("none.img") + ": File not found"},
        {dir.Write("bad.img", "three 1 2\r\n"), "1\n",
         dir.File("bad.img") + ": Invalid numeric input"},
        // LF line ends: the reader finds no separator line to hold a label.
        {lf, "5\n",
         lf + ": the file ends before the separator line of image 1, which cannot take a label"},
    };
    for (const Case& c : cases) {
        const std::string before = TempDir::Read(c.set);
        const BatchRun run =
            RunBatch({"label", c.set, "--from", dir.Write("labels.txt", c.labels)});
        EXPECT_EQ(run.exitCode, 1) << c.err;
        // The set of LF line ends is warned of first.
        const std::string warning = c.set == lf ? "morvex-batch: warning: " + lf +
                                                      ": line 1: the header line ends in a "
                                                      "lone LF"
                                                : "";
        EXPECT_EQ(run.err.substr(0, warning.size()), warning);
        EXPECT_EQ(
            run.err.substr(run.err.find('\n') + 1 == run.err.size() ? 0 : run.err.find('\n') + 1),
            "morvex-batch: " + c.err + "\n");
        EXPECT_EQ(TempDir::Read(c.set), before) << c.err;
    }
    const BatchRun noFile = RunBatch({"label", set, "--from", dir.File("missing.txt")});
    EXPECT_EQ(noFile.exitCode, 1);
    EXPECT_EQ(noFile.err, "morvex-batch: " + dir.File("missing.txt") + ": File not found\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"label", set},
          {"label", "--from", dir.File("labels.txt")},
          {"label", set, set, "--from", dir.File("labels.txt")}}) {
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    }
    EXPECT_EQ(TempDir::Read(set), kSet);
}

TEST(LabelTest, ImportedSetsTakeLabelsAndKeepTheirImages) {
    TempDir dir;
    const std::string set = dir.Write("set.img", SetFileText({{"01"}, {"10"}}));
    // Labels from a pipe, as a shell's process substitution gives them.
    const BatchRun run =
        RunShell("printf '4\\n2\\n' | \"$B\" label '" + set + "' --from /dev/stdin");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(set), SetFileHeader(2, 1, 2) + "4\r\n01\r\n2\r\n10\r\n");
}

}  // namespace
