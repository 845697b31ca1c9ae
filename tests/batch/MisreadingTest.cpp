// No file read wrong in silence: the warning of the subcommands that read sets about lone LF
// line ends, check --fix, check on labels that look like rows, and what import and export say
// and keep of a labelled set.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "batch/Check.h"
#include "batch/CheckFix.h"
#include "imgsets/PackedSet.h"
#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// A set file of the images (rows of '0' and '1') with the separator texts given.
std::string LabelledSet(const std::vector<std::string>& labels,
                        const std::vector<TestImage>& images) {
    std::string text =
        SetFileHeader(int(images.size()), int(images[0].size()), int(images[0][0].size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        text += labels[i] + "\r\n";
        for (const std::string& row : images[i])
            text += row + "\r\n";
    }
    return text;
}

std::string WithLoneLineFeeds(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

TEST(MisreadingTest, LabelsAsLongAsARowAreNoImageOfAnotherSize) {
    TempDir dir;
    const TestImage eight(28, "01100110");
    const TestImage one = {"1", "0", "1"};
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"one-hot labels of 28 x 8 images",
         LabelledSet({"00000001", "00000010", "10000000"}, {eight, eight, eight}),
         {"00000001", "00000010", "10000000"}},
        {"a label of a word as long as a row",
         LabelledSet({"sevens_7", "eights_8"}, {eight, eight}),
         {"sevens_7", "eights_8"}},
        {"a digit label in a set of one column",
         LabelledSet({"5", "3", "5"}, {one, one, one}),
         {"5", "3", "5"}},
        {"row-like and empty separators mixed",
         LabelledSet({"00000001", "", "a 7"}, {eight, eight, eight}),
         {"00000001", "", "a 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write("labelled.img", c.bytes);
        const TCheckReport report = CheckImgFile(file);
        for (const TCheckFinding& f : report.Findings)
            ADD_FAILURE() << FindingLine(file, f);
        // What the check says the reader gets is what the reader gets.
        TPackedSet set;
        LoadPackedSet(set, file);
        ASSERT_EQ(report.Count, set.Count());
        std::vector<bool> cells;
        for (uint16_t n = 1; n <= set.Count(); ++n) {
            EXPECT_EQ(set.Label(n), c.labels[n - 1u]);
            for (int r = 1; r <= set.Rows(); ++r)
                for (int col = 1; col <= set.Cols(); ++col)
                    cells.push_back(set.Cell(n, r, col) != 0);
        }
        EXPECT_EQ(report.Cells, cells);
        const BatchRun run = RunBatch({"check", file});
        EXPECT_EQ(run.exitCode, 0) << run.out;
    }
    // A set whose images really differ in size is still found.
    const std::string mixed =
        dir.Write("mixed.img", "2 2 4\r\n\r\n0110\r\n1001\r\n\r\n0110\r\n1001\r\n0110\r\n\r\n");
    const TCheckReport report = CheckImgFile(mixed);
    ASSERT_FALSE(report.Findings.empty());
}

TEST(MisreadingTest, SubcommandsThatReadSetsWarnOnceOfLoneLineFeeds) {
    TempDir dir;
    const std::string crlf =
        LabelledSet({"0", "1", "0"}, {{"0110", "1001"}, {"1111", "0000"}, {"0111", "1001"}});
    const std::string good = dir.Write("good.img", crlf);
    const std::string lf = dir.Write("lf.img", WithLoneLineFeeds(crlf));
    const std::string labels = dir.Write("labels.txt", "a\nb\nc\n");
    const std::string warning =
        "morvex-batch: warning: " + lf +
        ": line 1: the header line ends in a lone LF, which ends no line: the reader's line runs "
        "on to the end of the file (the reader ends lines at a CR only; `morvex-batch check " +
        lf + "` shows every place, `check --fix` writes CR LF line ends)\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;  // as without the warning
    };
    const std::vector<Case> cases = {
        {"classify against itself", {"classify", lf, lf}, 0},
        {"classify as the test set", {"classify", good, lf}, 0},
        {"evaluate, which then finds no labels", {"evaluate", lf}, 1},
        {"report", {"report", good, lf, "-o", dir.File("page.html")}, 0},
        {"label", {"label", lf, "--from", labels}, 1},
        {"export to .npy", {"export", lf, dir.File("lf.npy")}, 0},
        {"export to pictures", {"export", lf, dir.File("pictures")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchRun run = RunBatch(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.err.substr(0, warning.size()), warning);
        EXPECT_EQ(run.err.find(warning, 1), std::string::npos) << "warned twice";
    }
    // CR LF files, and an LF that only follows the last image where the reader never looks,
    // give no warning: check finds nothing there either.
    const std::string trailing = dir.Write("trailing.img", crlf + "\n\n");
    EXPECT_EQ(RunBatch({"check", trailing}).exitCode, 0);
    for (const std::string& file : {good, trailing}) {
        const BatchRun run = RunBatch({"classify", file, file});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
    }
    // A lone LF inside a row is named where check names it.
    const std::string inRow = dir.Write("in-row.img", "1 1 4\r\n\r\n01\n10\r\n");
    const BatchRun run = RunBatch({"classify", inRow, inRow});
    EXPECT_NE(run.err.find("warning: " + inRow +
                           ": line 3: row 1 of image 1 ends after 2 "
                           "characters in a lone LF"),
              std::string::npos)
        << run.err;
}

TEST(MisreadingTest, FixWritesCrLfLineEndsAndTheCountOfTheImagesPresent) {
    TempDir dir;
    const std::string set = SetFileText({{"0110", "1001"}, {"1111", "0000"}, {"0111", "1001"}});
    const std::string body = set.substr(set.find("\r\n"));
    struct Case {
        const char* name;
        std::string bytes;
        std::string fixed;
        std::string said;  // what fix says after the file's name
        int exitCode;      // of the check of the fixed file
    };
    const std::vector<Case> cases = {
        {"LF line ends", WithLoneLineFeeds(set), set,
         "10 lone LF line ends made CR LF; the file is replaced", 0},
        {"CR line ends",
         [&] {
             std::string cr = WithLoneLineFeeds(set);
             std::replace(cr.begin(), cr.end(), '\n', '\r');
             return cr;
         }(),
         set, "10 lone CR line ends made CR LF; the file is replaced", 0},
        {"a count too low", "2 2 4" + body, set,
         "the header count 2 made 3, the images the file holds; the file is replaced", 0},
        {"a count too high, empty lines at the end", "05 2 4" + body + "\r\n\r\n", set + "\r\n\r\n",
         "the header count 05 made 3, the images the file holds; the file is replaced", 0},
        {"both, and the text after a byte 26 kept as it is",
         WithLoneLineFeeds("1 2 4" + body) + "\x1a\nrest", set + "\x1a\nrest",
         "10 lone LF line ends made CR LF, the header count 1 made 3, the images the file "
         "holds; the file is replaced",
         1},
        {"a row missing: the count is left, the rest reported",
         WithLoneLineFeeds("3 2 4\r\n\r\n0110\r\n\r\n1111\r\n0000\r\n"),
         "3 2 4\r\n\r\n0110\r\n\r\n1111\r\n0000\r\n",
         "6 lone LF line ends made CR LF; the file is replaced; the 5 lines after the header "
         "are no whole number of images of a separator line and 2 rows: the header count is "
         "left as it is",
         1},
        {"a sound file", set, set, "nothing to fix", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write("fix.img", c.bytes);
        EXPECT_EQ(FixedSet(c.bytes).Text, c.fixed);
        BatchRun run = RunBatch({"check", "--fix", file});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), file + ": " + c.said + "\n");
        EXPECT_EQ(TempDir::Read(file), c.fixed);
        if (c.exitCode == 0) {
            EXPECT_EQ(run.out, file + ": " + c.said + "\n" + file + ": ok, 3 images of 2 x 4\n");
        }
        // With -o the set stays as it was.
        dir.Write("fix.img", c.bytes);
        run = RunBatch({"check", "--fix", file, "-o", dir.File("out.img")});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(TempDir::Read(file), c.bytes);
        EXPECT_EQ(TempDir::Read(dir.File("out.img")), c.fixed);
    }

    // A sound file is not written at all.
    const std::string sound = dir.Write("sound.img", set);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(sound.c_str(), &before), 0);
    EXPECT_EQ(RunBatch({"check", "--fix", sound}).exitCode, 0);
    ASSERT_EQ(::stat(sound.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // The command line: -o goes with --fix and one set, never onto the set itself.
    EXPECT_EQ(RunBatch({"check", sound, "-o", dir.File("o.img")}).exitCode, 2);
    EXPECT_EQ(RunBatch({"check", "--fix", sound, sound, "-o", dir.File("o.img")}).exitCode, 2);
    const BatchRun onto = RunBatch({"check", "--fix", sound, "-o", sound});
    EXPECT_EQ(onto.exitCode, 1);
    EXPECT_NE(onto.err.find("nothing is written"), std::string::npos);
    // A file that cannot be read is an error line; the other files are still mended.
    const std::string lf = dir.Write("lf.img", WithLoneLineFeeds(set));
    const BatchRun missing = RunBatch({"check", "--fix", dir.File("none.img"), lf});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(TempDir::Read(lf), set);
}

TEST(MisreadingTest, FixWaitsForTheSetsOtherWriters) {
    if (::access("/usr/bin/flock", X_OK) != 0)
        GTEST_SKIP() << "flock(1) is not installed (util-linux)";
    TempDir dir;
    const std::string set = SetFileText({{"01", "10"}});
    const std::string file = dir.Write("held.img", WithLoneLineFeeds(set));
    // flock holds the set's lock as the drawing window's Append or label would; fix waits for
    // it to let go and then mends the file.
    const BatchRun run =
        RunShell("flock '" + file + "' sleep 1 & sleep 0.3; $B check --fix '" + file + "'; wait");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find(file + ": waiting for another program that is writing it"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(TempDir::Read(file), set);
}

TEST(MisreadingTest, ExportAndImportOfPicturesKeepTheLabels) {
    TempDir dir;
    const std::string set =
        dir.Write("labelled.img", LabelledSet({"seven", "", "1"}, {{"0110", "1001", "0110"},
                                                                   {"1111", "0000", "0110"},
                                                                   {"0010", "0110", "0010"}}));
    const std::string pictures = dir.File("pictures");
    BatchRun run = RunBatch({"export", set, pictures});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(pictures + "/labels.txt"), "seven\n\n1\n");
    const std::string again = dir.File("again.img");
    run =
        RunBatch({"import", "--rows", "3", "--cols", "4", pictures + "/1.png", pictures + "/2.png",
                  pictures + "/3.png", "--labels", pictures + "/labels.txt", "-o", again});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(again), TempDir::Read(set));
    // The folder gives the same: labels.txt is no picture.
    run = RunBatch({"import", "--rows", "3", "--cols", "4", pictures, "--labels",
                    pictures + "/labels.txt", "-o", again});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(again), TempDir::Read(set));

    // A set without labels gets no labels file.
    const std::string plain = dir.Write("plain.img", SetFileText({{"01", "10"}}));
    ASSERT_EQ(RunBatch({"export", plain, dir.File("plain")}).exitCode, 0);
    EXPECT_NE(::access(dir.File("plain/labels.txt").c_str(), F_OK), 0);
}

TEST(MisreadingTest, ImportSaysWhatItMadeAndWhatLooksWrong) {
    TempDir dir;
    // Dark strokes on light paper, exported as the negative of the cells: without --invert
    // the paper around each stroke becomes the figure.
    const std::string paper =
        dir.Write("paper.img", SetFileText({{"1111", "1001", "1111"}, {"1111", "1101", "1111"}}));
    ASSERT_EQ(RunBatch({"export", paper, dir.File("paper")}).exitCode, 0);
    BatchRun run = RunBatch(
        {"import", "--rows", "3", "--cols", "4", dir.File("paper"), "-o", dir.File("p.img")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err,
              "morvex-batch: warning: 2 of 2 pictures are more figure than ground along the "
              "border, as dark figures on light paper come out: --invert makes the dark strokes "
              "the figure\n");
    run = RunBatch({"import", "--rows", "3", "--cols", "4", "--invert", dir.File("paper"), "-o",
                    dir.File("p.img")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");

    // Pictures of kinds this program does not read are named in one note; the rest imported.
    dir.Write("paper/scan.tiff", "II*\0");
    dir.Write("paper/scan.webp", "RIFF");
    dir.Write("paper/README", "not a picture");
    run = RunBatch({"import", "--rows", "3", "--cols", "4", "--invert", dir.File("paper"), "-o",
                    dir.File("p.img")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "morvex-batch: note: " + dir.File("paper") +
                           ": 2 pictures of kinds this program does not read are passed over (" +
                           dir.File("paper") + "/scan.tiff, " + dir.File("paper") +
                           "/scan.webp); convert them to PNG to import them\n");

    // On a terminal one closing line says what was made, unless --quiet; elsewhere nothing.
    if (::access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "script(1) is not installed (bsdutils): no terminal to run import on";
    const std::string labels = dir.Write("labels.txt", "a\nb\n");
    const std::string import =
        std::string(MORVEX_BATCH) + " import --rows 3 --cols 4 --invert --labels " + labels + " " +
        dir.File("paper") + "/1.png " + dir.File("paper") + "/2.png -o " + dir.File("t.img");
    run = RunShell("script -qec '" + import + "' /dev/null");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("morvex-batch: 2 images of 3 x 4, 2 labels in " + dir.File("t.img")),
              std::string::npos)
        << run.out;
    run = RunShell("script -qec '" + import + " --quiet' /dev/null");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
}

}  // namespace
