// What morvex-batch prints for a person never lets a file's bytes act on the terminal: labels,
// the bytes a finding quotes and the names found in a folder are shown with visible escapes, as
// the windows show data; the CSV keeps the bytes as data.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// Labels as anyone may write them: escape sequences that clear the screen and set the
// terminal's title, a lone LF followed by a forged result line, and DEL, a C1 control in UTF-8,
// a stray byte and a tab among text that stays as it is.
const std::string kEscapes =
    "a\x1b[2J\x1b]0;owned\x07"
    "b";
const std::string kForged = "7\ntest 9 (7): learning 1 (7), Dt =   0.0000";
const std::string kOthers = "\x7f\xc2\x9b\x9b\xc3\xa9\tz";
const std::string kEscapesShown = "a\\x1B[2J\\x1B]0;owned\\x07b";
const std::string kForgedShown = "7\\ntest 9 (7): learning 1 (7), Dt =   0.0000";
const std::string kOthersShown = "\\x7F\\u009B\\x9B\xc3\xa9\\tz";

// No byte that a terminal acts on: no control byte but the line ends, and none of the CSI
// byte 0x9B, alone or in the C1 control U+009B, that the labels here hold.
void ExpectNothingForTheTerminal(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        ASSERT_FALSE((b < 0x20 && b != '\n') || b == 0x7f || b == 0x9b)
            << "byte " << int(b) << " at " << i;
    }
}

// Each image is its own nearest: the result lines name both labels.
TEST(ShownTextTest, LabelsPrintAsVisibleEscapesAndTheCsvKeepsTheirBytes) {
    TempDir dir;
    const std::string set = dir.Write("set.img", WithLabels(SetFileText({{"10"}, {"01"}, {"11"}}),
                                                            1, {kEscapes, kForged, kOthers}));

    const BatchRun classify = RunBatch({"classify", set, set});
    ASSERT_EQ(classify.exitCode, 0) << classify.err;
    EXPECT_EQ(classify.out, "test 1 (" + kEscapesShown + "): learning 1 (" + kEscapesShown +
                                "), Dt =   0.0000\n"
                                "test 2 (" +
                                kForgedShown + "): learning 2 (" + kForgedShown +
                                "), Dt =   0.0000\n"
                                "test 3 (" +
                                kOthersShown + "): learning 3 (" + kOthersShown +
                                "), Dt =   0.0000\n");

    const BatchRun evaluate = RunBatch({"evaluate", set, set, "--measure", "hamming"});
    ASSERT_EQ(evaluate.exitCode, 0) << evaluate.err;
    ExpectNothingForTheTerminal(evaluate.out);
    // The per-label table, each label padded to the widest as shown.
    const std::size_t width = kForgedShown.size();
    for (const std::string& shown : {kEscapesShown, kForgedShown, kOthersShown})
        EXPECT_NE(evaluate.out.find("\n" + shown + std::string(width - shown.size(), ' ') +
                                    "        1        1  100.00 %   100.00 %  100.00 %\n"),
                  std::string::npos)
            << shown;
    // Five header lines (kappa and ties among them), the table's header and three rows, the
    // averages' three lines, the matrix's two header lines, its three rows and its totals, and
    // the three empty lines between.
    EXPECT_EQ(std::count(evaluate.out.begin(), evaluate.out.end(), '\n'), 21);

    // The CSV is data: the bytes as they are, quoted where a field holds a comma or a line end.
    const BatchRun csv = RunBatch({"evaluate", set, set, "--measure", "hamming", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::string forgedField = "\"" + kForged + "\"";
    EXPECT_NE(csv.out.find("image,label,learning,predicted,right,tied,label_may_change\n1," +
                           kEscapes + ",1," + kEscapes + ",1,0,0\n2," + forgedField + ",2," +
                           forgedField + ",1,0,0\n3," + kOthers + ",3," + kOthers + ",1,0,0\n"),
              std::string::npos)
        << csv.out;
}

// check quotes a header number that is none; DEL and a C1 control in it are shown escaped.
TEST(ShownTextTest, CheckShowsTheBytesItQuotesAsVisibleEscapes) {
    TempDir dir;
    const std::string set = dir.Write("set.img", "1\x7f\xc2\x9b 1 1\r\n\r\n1\r\n");
    const BatchRun run = RunBatch({"check", set});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    ExpectNothingForTheTerminal(run.out);
    EXPECT_NE(run.out.find(set + ": line 1: the header's image count '1\\x7F\\u009B' is no number"),
              std::string::npos)
        << run.out;
}

// The names export and import find in a folder are anyone's: their error lines show them
// escaped, while a name the user typed is printed as typed.
TEST(ShownTextTest, NamesFoundInAFolderAreShownWithVisibleEscapes) {
    TempDir dir;
    const std::string set = dir.Write("set.img", SetFileText({{"10"}}));
    const std::string planted = "a\x1b]0;owned\x07.png";
    const std::string out = dir.File("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    std::ofstream(out + "/" + planted) << "x";

    const BatchRun refused = RunBatch({"export", set, out});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "morvex-batch: " + out +
                               ": the folder already holds files (a\\x1B]0;owned\\x07.png among "
                               "them); give --force to write beside them\n");
    const BatchRun forced = RunBatch({"export", set, out, "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.err, "morvex-batch: warning: " + out +
                              ": 1 older file is left beside the new pictures "
                              "(a\\x1B]0;owned\\x07.png among them)\n");

    // import: a picture that is none, and a subfolder whose name is no label.
    const std::string pictures = dir.File("pictures");
    ASSERT_EQ(::mkdir(pictures.c_str(), 0777), 0);
    std::ofstream(pictures + "/bad\x1b[31m.png") << "no picture";
    const BatchRun unread = RunBatch({"import", pictures, "--rows", "1", "--cols", "1"});
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_EQ(unread.err.rfind("morvex-batch: " + pictures + "/bad\\x1B[31m.png: ", 0), 0u)
        << unread.err;
    ExpectNothingForTheTerminal(unread.err);

    const std::string labelled = dir.File("labelled");
    ASSERT_EQ(::mkdir(labelled.c_str(), 0777), 0);
    const std::string sub = labelled + "/x\ny";
    ASSERT_EQ(::mkdir(sub.c_str(), 0777), 0);
    const BatchRun badLabel = RunBatch({"import", labelled, "--rows", "1", "--cols", "1"});
    EXPECT_EQ(badLabel.exitCode, 1);
    EXPECT_EQ(badLabel.err.rfind("morvex-batch: " + labelled + "/x\\ny: ", 0), 0u) << badLabel.err;
    EXPECT_EQ(std::count(badLabel.err.begin(), badLabel.err.end(), '\n'), 1);
}

}  // namespace
