// morvex-batch check: its findings on the traps newcomers meet, and the proof that it reads
// files as the reader does: on every file here, and on thousands of random ones, the cells
// the check says the reader gets are the cells LoadPackedSet gets, and LoadImgFile's where the
// windows open the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "batch/Check.h"
#include "imgsets/ImgFile.h"
#include "imgsets/ImgSets.h"
#include "imgsets/PackedSet.h"
#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// Holds what the check says the reader makes of file against what LoadPackedSet makes of it,
// and against LoadImgFile, which refuses besides a count above the windows' 100 images.
void ExpectSameAsReader(const std::string& file) {
    // A file the reader would refuse comes back from the check as a report with Refused set, so
    // this call stands outside any try, while the two loaders below tell a refusal by throwing
    // MorvexError.
    const TCheckReport report = CheckImgFile(file);
    TPackedSet packed;
    bool refused = false;
    try {
        // Only a MorvexError counts as a refusal; an exception of another type leaves this
        // function and fails the test instead of passing for an expected outcome.
        LoadPackedSet(packed, file);
    } catch (const MorvexError&) {
        refused = true;
    }
    auto sets = std::make_unique<TImgSets>();
    bool windowRefused = false;
    try {
        // Loading with LS fills the side that is compared below, LSCount and LSBank, with the size
        // in Rows and Cols.
        LoadImgFile(*sets, file, LS);
    } catch (const MorvexError&) {
        windowRefused = true;
    }
    // The ASSERT macros return from this function only, not from the test that calls it, so a
    // caller that wants to stop has to ask for the failure itself.
    ASSERT_EQ(report.Refused, refused);
    // A file of 101 good images must be refused here and yet load as a packed set; one of exactly
    // 100 must load in both. Where the packed set was refused, the count no longer matters.
    ASSERT_EQ(windowRefused, refused || report.Count > kMaxImages);
    // After a refusal there are no cells to compare, and agreeing on the refusal is the whole
    // result.
    if (refused)
        return;
    // The set keeps the first image whose separator text is too long for a label.
    EXPECT_EQ(report.LongLabels.empty() ? 0 : report.LongLabels.front(), packed.LongLabel());
    // The text of such an image is dropped, not cut to 64 bytes, so its label has to read as
    // empty; the image itself still counts and its cells are compared below.
    for (const uint16_t n : report.LongLabels)
        EXPECT_EQ(packed.Label(n), "") << "image " << n;
    // These must hold before the loops run: the loops take their bounds from the report and index
    // the loaded sets with them, so a wrong size would read outside a set.
    ASSERT_EQ(report.Count, packed.Count());
    ASSERT_EQ(report.Rows, packed.Rows());
    ASSERT_EQ(report.Cols, packed.Cols());
    // A set the window loader refused is not looked at, neither its sizes here nor its cells
    // below.
    if (!windowRefused) {
        ASSERT_EQ(report.Count, sets->LSCount);
        ASSERT_EQ(report.Rows, sets->Rows);
        ASSERT_EQ(report.Cols, sets->Cols);
    }
    // The cells as each reader has them, in the check's order; compared whole, as a count of
    // 65 535 images gives millions.
    std::vector<bool> fromPacked, fromWindow;
    // The order is image, then row, then column, all counted from 1, with the column moving
    // fastest; report.Cells has to be laid out the same way. The counter is an int because a
    // 16-bit one would wrap to 0 after image 65535 and never end the loop.
    for (int n = 1; n <= report.Count; ++n)
        for (int r = 1; r <= report.Rows; ++r)
            for (int c = 1; c <= report.Cols; ++c) {
                // Both sides are brought to true for figure and false for blank, whatever nonzero
                // value a reader stores for a figure cell.
                fromPacked.push_back(packed.Cell(uint16_t(n), r, c) != 0);
                if (!windowRefused)
                    fromWindow.push_back(sets->LSBank[n](r, c) != 0);
            }
    // A failed ASSERT or FAIL in here leaves only the lambda, so a difference in the packed cells
    // does not keep the window's cells from being compared too. It also reports only the first
    // differing cell, not one message for each of perhaps millions.
    const auto expectSame = [&](const std::vector<bool>& cells, const char* reader) {
        // std::mismatch is given no end for report.Cells, so a shorter list would be read past its
        // end; equal sizes have to be settled first.
        ASSERT_EQ(report.Cells.size(), cells.size()) << reader;
        const auto at = std::mismatch(cells.begin(), cells.end(), report.Cells.begin()).first;
        if (at == cells.end())
            return;
        // Turns the place in the flat list back into numbers from 1. With images of 3 x 4, size is
        // 12, and k = 17 gives image 17 / 12 + 1 = 2, row 5 / 4 + 1 = 2 and column 17 % 4 + 1 = 2.
        // Neither divisor can be 0, since a differing cell exists only where there are rows and
        // columns.
        const auto k = std::size_t(at - cells.begin()),
                   size = std::size_t(report.Rows) * report.Cols;
        FAIL() << reader << ": image " << k / size + 1 << ", cell " << k % size / report.Cols + 1
               << ", " << k % report.Cols + 1;
    };
    expectSame(fromPacked, "LoadPackedSet");
    if (!windowRefused)
        expectSame(fromWindow, "LoadImgFile");
}

// Formats the findings under the fixed name f.img, so that the expected texts do not depend on the
// path of the temporary folder.
std::vector<std::string> Lines(const TCheckReport& report) {
    std::vector<std::string> lines;
    for (const TCheckFinding& f : report.Findings)
        lines.push_back(FindingLine("f.img", f));
    return lines;
}

// Two images of 3 x 4 as the drawing window's Append writes them: no header.
std::string Appended(const TempDir& dir) {
    // The file is written by the real append code and read back as bytes, so the cases built on it
    // follow what that code writes. Each image comes out as an empty separator line and its rows,
    // all ended by CR LF.
    const std::string file = dir.File("drawn.img");
    TBinImg img{};
    const char* rows[] = {"0110", "1001", "0110"};
    // The image counts its cells from 1 and the text rows count from 0, hence the two
    // subtractions.
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            img(r, c) = rows[r - 1][c - 1] == '1';
    AppendImgFile(file, 0, img, 3, 4);
    AppendImgFile(file, 1, img, 3, 4);
    return TempDir::Read(file);
}

TEST(CheckTest, EachTrapIsFoundWithItsLineAndWhatTheReaderMakesOfIt) {
    TempDir dir;
    const std::string drawn = Appended(dir);
    const std::string image = "\r\n0110\r\n1001\r\n0110\r\n";
    // The expected lines are compared whole and in order, so a missing, extra or moved finding
    // fails the case. An empty list means no finding at all, not even a note.
    struct Case {
        const char* name;
        // Where a digit follows a byte 26 the literal is split after the escape, because C++ takes
        // all hex digits behind \x into one character.
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a header typed with printf in front of appended images",
         "2 3 4\n" + drawn,
         {"f.img: line 1: the header line ends in a lone LF, which ends no line: the reader's "
          "line runs on to the end of line 2 in an editor, and image 1 starts at line 3 in an "
          "editor",
          "f.img: line 5 (line 6 in an editor): row 3 of image 1 is 0 characters long, not 4: "
          "the reader takes its line end and the next line's start as its last 4 cells (figure "
          "but for a '0') and skips the rest of that next line; every later row is read one "
          "line further down",
          "f.img: line 9 (line 10 in an editor): the header promises 2 images, the text ends in "
          "row 2 of image 2: its remaining cells read as figure"}},
        {"LF line ends throughout",
         "2 3 4\n\n0110\n1001\n0110\n\n1111\n0000\n1111\n",
         {"f.img: line 1: the header line ends in a lone LF, which ends no line: the reader's "
          "line runs on to the end of the file",
          "f.img: line 1 (line 10 in an editor): the file holds 0 images of the 2 the header "
          "promises: images 1 to 2 read as all figure"}},
        {"LF rows after a CR LF header",
         "1 3 4\r\n\r\n0110\n1001\n0110\n",
         {"f.img: line 3: row 1 of image 1 ends in a lone LF, which ends no line: the reader's "
          "line runs on to the end of the file",
          "f.img: line 3 (line 6 in an editor): the header promises 1 image, the text ends in row "
          "2 of image 1: its remaining cells read as figure"}},
        {"a row with a lone LF among its cells",
         "1 2 6\r\n\r\n0110\n1\r\n000000\r\n",
         {"f.img: line 3: row 1 of image 1 ends after 4 characters in a lone LF, which ends no "
          "line: the reader takes the LF and the next line's start as its last 2 cells (figure "
          "but for a '0')"}},
        {"the file without a header that Append makes",
         drawn,
         {"f.img: line 2: the header's image count is read from '0110', a row of cells: the "
          "file has no header line (the drawing window's Append writes none); put one in front "
          "of it",
          "f.img: line 3: the header's row count 1001 is taken as 233 (the reader keeps its low "
          "8 bits)",
          "f.img: line 4: the header asks for 110 images of 233 x 110 cells: the reader refuses "
          "the file (\"Image set too large: at most 100 images of at most 50 x 50 cells\")"}},
        {"a count above the images present",
         "3 3 4\r\n" + image,
         {"f.img: line 6: the file holds 1 image of the 3 the header promises: images 2 to 3 "
          "read as all figure"}},
        {"a count below the images present",
         "1 3 4\r\n" + image + image + image,
         {"f.img: line 7: 2 more images after the last one the header counts: the reader "
          "ignores them; with the count 3 in the header it reads them too"}},
        {"short rows, the next line swallowed",
         "2 3 4\r\n\r\n01\r\n1001\r\n0110\r\n\r\n1111\r\n0000\r\n1111\r\n",
         {"f.img: line 3: row 1 of image 1 is 2 characters long, not 4: the reader takes its "
          "line end and the next line's start as its last 2 cells (figure but for a '0') and "
          "skips the rest of that next line; every later row is read one line further down",
          "f.img: line 6: row 3 of image 1 is 0 characters long, not 4: the reader takes its "
          "line end and the next line's start as its last 4 cells (figure but for a '0') and "
          "skips the rest of that next line; every later row is read one line further down",
          "f.img: line 10: the header promises 2 images, the text ends in row 2 of image 2: its "
          "remaining cells read as figure"}},
        {"a long row, and characters other than 0 and 1",
         "1 3 4\r\n\r\n0110abc\r\n1 0x\r\n0\t10\r\n",
         {"f.img: line 3: row 1 of image 1 is 7 characters long, not 4: the reader ignores the 3 "
          "after column 4",
          "f.img: line 4: row 2 of image 1: a blank at column 2, 'x' at column 4 are no 0 or 1: "
          "the reader takes them as figure cells",
          "f.img: line 5: row 3 of image 1: a tab at column 2 is no 0 or 1: the reader takes it "
          "as a figure cell"}},
        {"a byte 26 in an image",
         "2 3 4\r\n\r\n0110\r\n10\x1a"
         "01\r\n0110\r\n",
         {"f.img: line 4: a byte 26 ends the text here, and the reader reads nothing after it; "
          "the header promises 2 images, the text ends in row 2 of image 1: its remaining cells "
          "and every cell of the images after it read as figure"}},
        {"images after a byte 26",
         "1 3 4\r\n" + image + "\x1a" + image,
         {"f.img: line 6: a byte 26 ends the text here: the reader reads none of the 12 "
          "characters after it"}},
        {"an image appended at another size",
         "2 3 4\r\n" + image + "\r\n11111\r\n00000\r\n11111\r\n00000\r\n",
         {"f.img: line 7: row 1 of image 2 is 5 characters long, not 4: the reader ignores the 1 "
          "after column 4",
          "f.img: line 7: an image of 4 x 5 cells begins here, not 3 x 4 as the header says: the "
          "reader reads it at 3 x 4, and what follows out of step",
          "f.img: line 8: row 2 of image 2 is 5 characters long, not 4: the reader ignores the 1 "
          "after column 4",
          "f.img: line 9: row 3 of image 2 is 5 characters long, not 4: the reader ignores the 1 "
          "after column 4",
          "f.img: line 10: data after the last image: the reader ignores it"}},
        {"data after the last image",
         "1 3 4\r\n" + image + "the end\r\n",
         {"f.img: line 6: data after the last image: the reader ignores it"}},
        {"a header number that is no number",
         "x 3 4\r\n" + image,
         {"f.img: line 1: the header's image count 'x' is no number: the reader refuses the "
          "file (\"Invalid numeric input\")"}},
        {"a size cut to its low 8 bits",
         "1 266 10\r\n",
         {"f.img: line 1: the header's row count 266 is taken as 10 (the reader keeps its low 8 "
          "bits)",
          "f.img: line 2: the file holds 0 images of the 1 the header promises: image 1 reads as "
          "all figure"}},
        {"more images than the windows open, and a clean file otherwise",
         SetFileText(101, 1, 1, nullptr),
         {"f.img: line 1: note: the windows open at most 100 images, not this file's 101"}},
        {"as many images as the windows open", SetFileText(100, 1, 1, nullptr), {}},
        {"more images than the windows open, the last one missing",
         "102" + SetFileText(101, 1, 1, nullptr).substr(3),
         {"f.img: line 1: note: the windows open at most 100 images, not this file's 102",
          "f.img: line 204: the file holds 101 images of the 102 the header promises: image 102 "
          "reads as all figure"}},
        {"a count cut to its low 16 bits, far more images than the windows open",
         "-1 2 2\r\n",
         {"f.img: line 1: the header's image count -1 is taken as 65535 (the reader keeps its low "
          "16 bits)",
          "f.img: line 1: note: the windows open at most 100 images, not this file's 65535",
          "f.img: line 2: the file holds 0 images of the 65535 the header promises: images 1 to "
          "65535 read as all figure"}},
        {"a separator text longer than a label",
         "2 1 4\r\n\r\n0110\r\n" + std::string(65, 'x') + "\r\n1001\r\n",
         {"f.img: line 4: note: the separator line of image 2 holds 65 bytes, more than the 64 "
          "of a label: evaluate and report, which need labels, refuse the set; classify and "
          "export read it, image 2 without a label"}},
        {"a label of 64 bytes with blanks around it",
         "1 1 4\r\n \t" + std::string(64, 'x') + " \r\n0110\r\n",
         {}},
        {"a separator text that runs on past a lone LF",
         "1 1 4\r\nlabel\n" + std::string(59, 'x') + "\r\n0110\r\n",
         {"f.img: line 2: note: the separator line of image 1 holds 65 bytes, more than the 64 "
          "of a label: evaluate and report, which need labels, refuse the set; classify and "
          "export read it, image 1 without a label",
          "f.img: line 2: the separator line of image 1 ends in a lone LF, which ends no line: "
          "the reader's line runs on to the end of line 3 in an editor, and row 1 of image 1 "
          "starts at line 4 in an editor"}},
        {"a separator text that the end of the file cuts",
         "1 1 4\r\ncut " + std::string(61, 'x'),
         {"f.img: line 2: note: the separator line of image 1 holds 65 bytes, more than the 64 "
          "of a label: evaluate and report, which need labels, refuse the set; classify and "
          "export read it, image 1 without a label",
          "f.img: line 2: the file holds 0 images of the 1 the header promises: image 1 reads "
          "as all figure"}},
        {"an empty file",
         "",
         {"f.img: line 1: the file ends before the header: the reader takes its three numbers "
          "as 0",
          "f.img: line 1: the header counts no images: the reader gives an empty set, which the "
          "main window does not show (\"Scrollbar property out of range\")"}},
        // What the reader takes as meant: none of these is a finding.
        {"a clean file", "2 3 4\r\n" + image + image, {}},
        {"a header over three lines, text after it, labelled separators, a final byte 26",
         "2\r\n3\r\n4 digits\r\nfirst\r\n0110\r\n1001\r\n0110\r\nsecond\r\n1111\r\n0000\r\n1111"
         "\r\n\r\n\x1a",
         {}},
        {"trailing blanks after a row, no line end after the last", "1 2 2\r\n\r\n01  \r\n10", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name, so both the findings and the comparison with the readers
        // are done before the next case writes it again.
        const std::string file = dir.Write("case.img", c.bytes);
        const TCheckReport report = CheckImgFile(file);
        EXPECT_EQ(Lines(report), c.lines);
        // Expected texts alone could agree with a wrong idea of the reader; this holds the same
        // bytes against the real loaders. A failure here does not end the loop, so the remaining
        // cases still run.
        ExpectSameAsReader(file);
    }
}

// Files built of the pieces that make the reader's rules matter, thrown together at random:
// the check's cells and the reader's must agree on every one.
TEST(CheckTest, ReadsEveryFileAsTheReaderDoes) {
    TempDir dir;
    // A fixed seed makes each run build the same files, so a failure can be repeated. The numbers
    // are cut down with % because the standard fixes what mt19937 yields, but leaves the results
    // of its distributions to each library.
    std::mt19937 random(20261201);
    // Besides plain sizes there are counts and sizes of 0, a header that is refused, numbers cut
    // to their low bits (266 rows become 10, -1 images become 65535) and 101 images, which only
    // the packed set loads. The empty header and the one with two numbers leave the reader to look
    // for the rest in the pieces that follow.
    const std::vector<std::string> headers = {
        "2 3 4", "3 2 5", "1 1 1", "$2 +3 4",  "0 3 4",  "2 3 4 text", "2\r\n3\n4", "x 3 4",
        "2 3",   "",      "4 2 3", "1 266 10", "-1 2 2", "101 2 2",    "2 0 4",     "2 3 0",
    };
    // Line ends come whole and as a lone CR or LF, rows come short, fitting and long, and a byte
    // 26 can end the text anywhere. The longer pieces make it likelier that some rows and images
    // fall into step with the header.
    const std::vector<std::string> pieces = {
        "\r\n",   "\n",   "\r",   "0",        "1",
        "01",     "0110", "1001", "11111",    " ",
        "x",      "\x1a", "\t",   "0110\r\n", "\r\n0110\r\n1001\r\n0110\r\n",
        "1111\n",
    };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = headers[random() % headers.size()];
        // About three headers in four end in CR LF; the rest end in a lone LF, which makes the
        // header line run on into the pieces.
        bytes += random() % 4 ? "\r\n" : "\n";
        // The number of pieces is drawn once, from 0 to 29; with 0 the file ends right after its
        // header.
        for (int n = int(random() % 30); n > 0; --n)
            bytes += pieces[random() % pieces.size()];
        // PrintToString escapes control characters, so a failure message shows the exact bytes of
        // the file, line ends included.
        SCOPED_TRACE(testing::PrintToString(bytes));
        ExpectSameAsReader(dir.Write("random.img", bytes));
        // A fatal failure in the helper has only ended the helper. Stopping here keeps one
        // disagreement from being reported again in up to 3000 rounds.
        if (HasFatalFailure())
            return;
    }
}

// The exit status sums up the whole run: 0 when there are no findings or only notes, 1 when a file
// has a finding or cannot be read, 2 when the command line is wrong.
TEST(CheckTest, TheProgramPrintsOkOrTheFindingsAndExitsByThem) {
    TempDir dir;
    const std::string good = dir.Write("good.img", SetFileText(2, 3, 4, nullptr));
    const std::string bad = dir.Write("bad.img", "3 3 4\r\n\r\n0110\r\n1001\r\n0110\r\n");

    BatchRun run = RunBatch({"check", good});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, good + ": ok, 2 images of 3 x 4\n");
    EXPECT_EQ(run.err, "");

    // One file with findings makes the status 1 for the run, but the good file keeps its ok line,
    // and the output follows the order of the arguments.
    run = RunBatch({"check", good, bad});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, good + ": ok, 2 images of 3 x 4\n" + bad +
                           ": line 6: the file holds 1 image of the 3 the header promises: "
                           "images 2 to 3 read as all figure\n");

    // A file that cannot be read is the usual error line; the others are still checked.
    run = RunBatch({"check", dir.File("none.img"), good});
    EXPECT_EQ(run.exitCode, 1);
    // The unreadable file appears only on the error stream; the standard output holds nothing but
    // the results of files that were read.
    EXPECT_EQ(run.err, "morvex-batch: " + dir.File("none.img") + ": File not found\n");
    EXPECT_EQ(run.out, good + ": ok, 2 images of 3 x 4\n");

    // A note alone leaves the file ok, and the exit status 0.
    const std::string large = dir.Write("large.img", SetFileText(150, 2, 2, nullptr));
    run = RunBatch({"check", large, good});
    EXPECT_EQ(run.exitCode, 0);
    // The ok line is worded differently here because the windows would refuse 150 images; the note
    // that says so follows it, and the next file comes after that.
    EXPECT_EQ(run.out, large + ": ok for morvex-batch, 150 images of 2 x 2\n" + large +
                           ": line 1: note: the windows open at most 100 images, not this file's "
                           "150\n" +
                           good + ": ok, 2 images of 3 x 4\n");
    EXPECT_EQ(run.err, "");
    // The file with only a note comes first, and the status must still be 1 for the finding in the
    // second.
    run = RunBatch({"check", large, bad});
    EXPECT_EQ(run.exitCode, 1);
    // A separator text too long for a label is a note too: classify reads the set.
    const std::string longLabel =
        dir.Write("long-label.img", "1 1 4\r\n" + std::string(70, 'x') + "\r\n0110\r\n");
    run = RunBatch({"check", longLabel});
    EXPECT_EQ(run.exitCode, 0);
    // Unlike the 150 images above, this file gets the plain ok: its one image is within what the
    // windows open, and the note concerns labels alone.
    EXPECT_EQ(run.out, longLabel + ": ok, 1 image of 1 x 4\n" + longLabel +
                           ": line 2: note: the separator line of image 1 holds 70 bytes, more "
                           "than the 64 of a label: evaluate and report, which need labels, "
                           "refuse the set; classify and export read it, image 1 without a "
                           "label\n");
    // These two runs hold the note to its word: classify accepts the set, here as learning and
    // test set at once, and evaluate refuses it.
    EXPECT_EQ(RunBatch({"classify", longLabel, longLabel}).exitCode, 0);
    EXPECT_EQ(RunBatch({"evaluate", longLabel}).exitCode, 1);

    // No file at all is a usage error, told apart from a bad file by the status 2.
    run = RunBatch({"check"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");

    // Past 20 findings one line counts the rest, unless every one is asked for.
    std::string many = "30 1 4\r\n";
    // Each row has 2 of its 4 characters, so the reader fills it from its line end and skips the
    // next line. An image then uses up three lines where only two were written for it, and the 60
    // lines are spent after image 20 of the 30. The number of findings is thus not simply 30, and
    // the test takes it from the report.
    for (int n = 1; n <= 30; ++n)
        many += "\r\n01\r\n";
    const std::string manyFile = dir.Write("many.img", many);
    run = RunBatch({"check", manyFile});
    EXPECT_EQ(run.exitCode, 1);
    // Each finding is printed on a line of its own, so counting line feeds counts what was
    // printed.
    const auto count = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    const TCheckReport report = CheckImgFile(manyFile);
    // The size is unsigned: with fewer than 20 findings the subtraction below would wrap to a huge
    // number, so this has to stop the test first.
    ASSERT_GT(report.Findings.size(), 20u);
    // Twenty findings and the line that counts the rest; a file with findings gets no ok line.
    EXPECT_EQ(count(run.out), 21);
    EXPECT_NE(run.out.find(manyFile + ": " + std::to_string(report.Findings.size() - 20) +
                           " more findings (--all shows every one)\n"),
              std::string::npos);
    run = RunBatch({"check", "--all", manyFile});
    // With --all there is one line for each finding and no counting line. The cast matches the
    // signed result of std::count.
    EXPECT_EQ(count(run.out), long(report.Findings.size()));

    // The line that counts the rest names the notes apart: here a note and a finding an image.
    std::string mixed = "15 1 4\r\n";
    // The 65 bytes of the separator give a note and the x in the row gives a finding, 30 entries
    // in file order. The first 20 are those of images 1 to 10, which leaves 5 findings and 5 notes
    // for the last line.
    for (int n = 1; n <= 15; ++n)
        mixed += std::string(65, 'x') + "\r\n01x0\r\n";
    const std::string mixedFile = dir.Write("mixed.img", mixed);
    run = RunBatch({"check", mixedFile});
    // The notes do not count towards the status; the 15 findings alone make it 1.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(count(run.out), 21);
    EXPECT_NE(run.out.find(mixedFile + ": 5 more findings and 5 more notes (--all shows every "
                                       "one)\n"),
              std::string::npos);
}

}  // namespace
