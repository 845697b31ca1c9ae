// morvex-batch classify, run as the user runs it, on small sets whose values can be followed by
// hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "imgsets/ImgReader.h"
#include "tests/batch/BatchRun.h"
#include "tests/support/CountedImages.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// gtest builds a new fixture object for each test, so each test has a directory of its own. Within
// a test, every call of Classify writes learn.img and test.img again, so the files hold the sets
// of the latest call only.
class ClassifyTest : public ::testing::Test {
protected:
    BatchRun Classify(const std::vector<TestImage>& learn, const std::vector<TestImage>& test,
                      std::vector<std::string> options) {
        // The options are taken by value so that the command and the two paths can go in front of
        // them. Both sets are written as 4 x 8; a test that needs another size or its own
        // separators writes its files itself and calls RunBatch.
        options.insert(options.begin(),
                       {"classify", dir.Write("learn.img", SetFileText(learn, 4, 8)),
                        dir.Write("test.img", SetFileText(test, 4, 8))});
        return RunBatch(options);
    }
    TempDir dir;
};

TEST_F(ClassifyTest, EachMeasureNamesTheBestLearningImageByTheWindowsRules) {
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    const Case cases[] = {
        // The first of equal smallest distances; the last of equal largest similarities; and
        // how many share the value.
        {{}, "test 1: learning 1, Dt =   8.0000, tied 2\n"},
        {{"--order", "2"}, "test 1: learning 1, Dt =   2.8284, tied 2\n"},
        {{"--measure", "minkowski", "--order", "3"}, "test 1: learning 1, Dt =   2.0000, tied 2\n"},
        {{"--measure", "hamming"}, "test 1: learning 1, Dh = 8, tied 2\n"},
        {{"--measure", "tanimoto"}, "test 1: learning 4, Dt =   0.5000, tied 3\n"},
    };
    for (const Case& c : cases) {
        const BatchRun run = Classify(kLearn4x8, {kTest4x8}, c.options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
    // A test set of several images gives one line each, in order; --test picks one.
    const BatchRun all =
        Classify(kLearn4x8, {kTest4x8, kLearn4x8[4], kLearn4x8[1]}, {"--measure", "hamming"});
    EXPECT_EQ(all.out,
              "test 1: learning 1, Dh = 8, tied 2\n"
              "test 2: learning 5, Dh = 0\n"
              "test 3: learning 2, Dh = 0\n");
    const BatchRun one = Classify(kLearn4x8, {kTest4x8, kLearn4x8[4], kLearn4x8[1]},
                                  {"--measure", "hamming", "--test", "2"});
    EXPECT_EQ(one.out, "test 2: learning 5, Dh = 0\n");
}

TEST_F(ClassifyTest, TableAndCsvGiveEveryLine) {
    const BatchRun ham =
        Classify(kLearn4x8, {kTest4x8, kLearn4x8[2]}, {"--measure", "hamming", "--table"});
    // Table lines don't name the test image: the learning numbers simply start again at 1 for the
    // next one. They end in CR LF, while the summary and the CSV end in LF.
    EXPECT_EQ(ham.out,
              "Dh[1] = 8\r\nDh[2] = 8\r\nDh[3] = 15\r\nDh[4] = 16\r\nDh[5] = 31\r\n"
              "Dh[1] = 7\r\nDh[2] = 9\r\nDh[3] = 0\r\nDh[4] = 31\r\nDh[5] = 16\r\n");
    const BatchRun tan = Classify(kLearn4x8, {kTest4x8, kLearn4x8[2]},
                                  {"--measure", "tanimoto", "--table", "--test", "1"});
    // The last value is 1 / 32 = 0.03125, exactly halfway between two four-decimal numbers, and
    // the table rounds it up to 0.0313. In its default rounding mode glibc's printf gives 0.0312
    // here, so a plain %.4f would break this line.
    EXPECT_EQ(tan.out,
              "Dt[1] =   0.5000\r\nDt[2] =   0.5000\r\nDt[3] =   0.0625\r\nDt[4] =   0.5000\r\n"
              "Dt[5] =   0.0313\r\n");
    // Full precision, where the window shows four decimals.
    const BatchRun csv = Classify(kLearn4x8, {kTest4x8}, {"--order", "2", "--csv"});
    // These are the square roots of the Hamming counts 8, 8, 15, 16 and 31. A whole value is
    // written without a decimal point.
    EXPECT_EQ(csv.out,
              "test,learning,value\n1,1,2.8284271247461903\n1,2,2.8284271247461903\n"
              "1,3,3.872983346207417\n1,4,4\n1,5,5.5677643628300215\n");
    const BatchRun csvTan = Classify(kLearn4x8, {kTest4x8}, {"--measure", "tanimoto", "--csv"});
    EXPECT_EQ(csvTan.out,
              "test,learning,value\n1,1,0.5\n1,2,0.5\n1,3,0.0625\n1,4,0.5\n1,5,0.03125\n");
    const BatchRun csvHam =
        Classify(kLearn4x8, {kTest4x8}, {"--measure", "hamming", "--csv", "--test", "1"});
    EXPECT_EQ(csvHam.out, "test,learning,value\n1,1,8\n1,2,8\n1,3,15\n1,4,16\n1,5,31\n");
}

// Labels follow the image numbers they belong to, where the images have any; the table and the
// CSV rows are the bytes the same sets without labels give.
TEST_F(ClassifyTest, LabelsFollowTheNumbersWhereThereAreAny) {
    const std::string learn = SetFileText(kLearn4x8, 4, 8);
    const std::string test = SetFileText({kTest4x8, kLearn4x8[4], kLearn4x8[1]}, 4, 8);
    const std::string labelledLearn =
        dir.Write("learn-l.img", WithLabels(learn, 4, {"a", "two", " 3 ", "", "5"}));
    const std::string labelledTest = dir.Write("test-l.img", WithLabels(test, 4, {"7", "", "x y"}));
    const std::string plainLearn = dir.Write("learn.img", learn);
    const std::string plainTest = dir.Write("test.img", test);
    struct Case {
        std::string learn, test, out;
    };
    const Case cases[] = {
        {labelledLearn, labelledTest,
         "test 1 (7): learning 1 (a), Dh = 8, tied 2 (label may change)\n"
         "test 2: learning 5 (5), Dh = 0\n"
         "test 3 (x y): learning 2 (two), Dh = 0\n"},
        {plainLearn, labelledTest,
         "test 1 (7): learning 1, Dh = 8, tied 2\ntest 2: learning 5, Dh = 0\n"
         "test 3 (x y): learning 2, Dh = 0\n"},
        {labelledLearn, plainTest,
         "test 1: learning 1 (a), Dh = 8, tied 2 (label may change)\n"
         "test 2: learning 5 (5), Dh = 0\ntest 3: learning 2 (two), Dh = 0\n"},
    };
    for (const Case& c : cases) {
        const BatchRun run = RunBatch({"classify", c.learn, c.test, "--measure", "hamming"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
    for (const char* output : {"--table", "--csv"}) {
        const BatchRun plain = RunBatch({"classify", plainLearn, plainTest, output});
        const BatchRun labelled = RunBatch({"classify", labelledLearn, labelledTest, output});
        EXPECT_EQ(labelled.out, plain.out) << output;
        EXPECT_EQ(labelled.exitCode, 0);
    }
    // A separator text too long for a label is no label here: classify reads the file as before.
    const std::string longText = dir.Write(
        "learn-long.img", WithLabels(learn, 4, {"a", std::string(65, 'z'), "3", "4", "5"}));
    const BatchRun longRun = RunBatch({"classify", longText, plainTest, "--measure", "hamming"});
    EXPECT_EQ(longRun.exitCode, 0);
    EXPECT_EQ(longRun.out,
              "test 1: learning 1 (a), Dh = 8, tied 2 (label may change)\n"
              "test 2: learning 5 (5), Dh = 0\ntest 3: learning 2, Dh = 0\n");
}

TEST_F(ClassifyTest, AFaultyTestImageKeepsTheLinesBeforeItAndTheOthersGoOn) {
    // The expected text comes from the error object, while the moments checks below spell the same
    // message out.
    const std::string fault =
        "morvex-batch: test 1: " + std::string(InvalidFloatOpError().what()) + "\n";
    // Test image 1 is blank: against learning image 1 (row 1) it shares nothing of 8, against
    // the blank learning image 2 it is 0 / 0.
    const std::vector<TestImage> learn = {kLearn4x8[0], kBlank4x8}, test = {kBlank4x8, kTest4x8};
    const BatchRun table = Classify(learn, test, {"--measure", "tanimoto", "--table"});
    EXPECT_EQ(table.exitCode, 1);
    // The first line is what test image 1 gave before its fault: 0 of 8 against learning image 1.
    // The other two belong to test image 2: 8 of 16 cells shared, then 0 of 16 with the blank
    // image.
    EXPECT_EQ(table.out, "Dt[1] =   0.0000\r\nDt[1] =   0.5000\r\nDt[2] =   0.0000\r\n");
    EXPECT_EQ(table.err, fault);
    const BatchRun summary = Classify(learn, test, {"--measure", "tanimoto"});
    EXPECT_EQ(summary.exitCode, 1);
    // The summary drops test image 1 altogether, although it had a value against learning image 1:
    // a best image is named only when every comparison went through.
    EXPECT_EQ(summary.out, "test 2: learning 1, Dt =   0.5000\n");
    EXPECT_EQ(summary.err, fault);
    const BatchRun csv = Classify(learn, test, {"--measure", "tanimoto", "--csv"});
    // As in the table, the value found before the fault stays; here the first column tells whose
    // it is.
    EXPECT_EQ(csv.out, "test,learning,value\n1,1,0\n2,1,0.5\n2,2,0\n");

    // With moments a blank test image has no features: no line at all for it. The block's
    // features are 0.5, 0.5, 1, 1, 0, the diagonal's 0.5, 0.5, 0.5, 0.5, 0.5: 1.5 apart.
    const std::vector<TestImage> shapes = {{"11000000", "11000000", "00000000", "00000000"},
                                           {"10000000", "01000000", "00100000", "00000000"}};
    const BatchRun moments =
        Classify(shapes, {shapes[0], kBlank4x8, shapes[1]}, {"--moments", "--table"});
    EXPECT_EQ(moments.exitCode, 1);
    // The first two lines are test image 1 and the last two test image 3; nothing marks the gap
    // where image 2 failed. The 1.5 is the order 1 sum of the feature differences 0, 0, 0.5, 0.5
    // and 0.5.
    EXPECT_EQ(moments.out,
              "Dt[1] =   0.0000\r\nDt[2] =   1.5000\r\nDt[1] =   1.5000\r\nDt[2] =   0.0000\r\n");
    EXPECT_EQ(moments.err, "morvex-batch: test 2: Invalid floating point operation\n");
    // A learning image without features fails every test image, each named.
    const BatchRun allFail =
        Classify({shapes[0], kBlank4x8}, {shapes[0], shapes[1]}, {"--moments"});
    EXPECT_EQ(allFail.exitCode, 1);
    EXPECT_EQ(allFail.out, "");
    // The fault lies in learning image 2, but the messages name the test images, since it is their
    // comparison that can't be finished. Learning image 1 alone would have given values.
    EXPECT_EQ(allFail.err,
              "morvex-batch: test 1: Invalid floating point operation\n"
              "morvex-batch: test 2: Invalid floating point operation\n");
}

TEST_F(ClassifyTest, SetsOfOtherSizesAreComparedAtTheTestSetsSizeWithAWarning) {
    // The learning images are read first, at 4 x 8; the test set's header makes the size 2 x 8,
    // so only their first two rows are compared.
    const std::string learn = dir.Write("learn.img", SetFileText(kLearn4x8, 4, 8));
    const std::string test = dir.Write("test.img", SetFileText({{"11111111", "11111111"}}, 2, 8));
    const BatchRun run = RunBatch({"classify", learn, test, "--measure", "hamming", "--table"});
    EXPECT_EQ(run.exitCode, 0);
    // The test image fills all 16 cells that count. Learning image 4 is full as well, so its
    // distance is 0: its lower two rows, 16 more cells, play no part.
    EXPECT_EQ(run.out, "Dh[1] = 8\r\nDh[2] = 8\r\nDh[3] = 15\r\nDh[4] = 0\r\nDh[5] = 15\r\n");
    // The difference in size is only a warning: the exit code stays 0, and the text goes to the
    // error stream so that the output holds values alone.
    EXPECT_EQ(run.err,
              "morvex-batch: warning: the learning images are 4 x 8 cells and the test images "
              "2 x 8: the learning images are compared at the test set's size, 2 x 8\n");
}

// Sets beyond the window's 100 images: learning image n holds n in binary along its first
// row, so a copy of it is at distance 0 from it alone.
TEST_F(ClassifyTest, SetsOfAnyCountTheHeaderHolds) {
    // Column c holds bit c - 1 of n, the lowest bit first: n = 5 fills columns 1 and 3. Twelve
    // columns tell numbers up to 4095 apart, so all 300 learning images differ and no tie can blur
    // the result.
    const auto binary = [](int n, int r, int c) { return r == 1 && (n >> (c - 1) & 1); };
    const std::string learn = dir.Write("learn.img", SetFileText(300, 2, 12, binary));
    // Test image n is drawn as number 2n, so 150 test images reach up to learning image 300, the
    // last one.
    const std::string test =
        dir.Write("test.img", SetFileText(150, 2, 12, [&](int n, int r, int c) {
                      return binary(n * 2, r, c);  // learning image 2n
                  }));
    const BatchRun run = RunBatch({"classify", learn, test, "--measure", "hamming"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string want;
    for (int n = 1; n <= 150; ++n)
        want += "test " + std::to_string(n) + ": learning " + std::to_string(2 * n) + ", Dh = 0\n";
    EXPECT_EQ(run.out, want);
    // Test image 150 is learning image 300, 100101100 in binary: 5 cells differ from image 1.
    const BatchRun table = RunBatch({"classify", learn, test, "--table", "--test", "150"});
    // 300 = 256 + 32 + 8 + 4 fills four cells, and image 1 fills column 1, which is not among
    // them: 4 + 1 = 5. The first line is 18 bytes long, CR LF included.
    EXPECT_EQ(table.out.substr(0, 18), "Dt[1] =   5.0000\r\n");
    // The CR LF in front makes the match begin at the start of a line.
    EXPECT_NE(table.out.find("\r\nDt[300] =   0.0000\r\n"), std::string::npos);
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 300);
}

TEST_F(ClassifyTest, EmptySetsGiveNoValues) {
    // A blank test image faults under Tanimoto only against another blank one. With no learning
    // images nothing is compared, so the exit code stays 0.
    const BatchRun noLearning = Classify({}, {kTest4x8, kBlank4x8}, {"--measure", "tanimoto"});
    EXPECT_EQ(noLearning.exitCode, 0);
    EXPECT_EQ(noLearning.out, "test 1: no learning image\ntest 2: no learning image\n");
    const BatchRun table = Classify({}, {kTest4x8}, {"--table"});
    EXPECT_EQ(table.out, "");
    const BatchRun noTest = Classify(kLearn4x8, {}, {});
    EXPECT_EQ(noTest.exitCode, 0);
    EXPECT_EQ(noTest.out, "");
}

TEST_F(ClassifyTest, AFileErrorIsOneLineNamingTheFile) {
    const std::string good = dir.Write("good.img", SetFileText({kTest4x8}, 4, 8));
    // Any count a header holds is read; a grid holds 50 x 50 cells.
    const std::string capacity = CellCapacityError().what();
    struct Case {
        std::string learn, test, err;
    };
    const Case cases[] = {
        {dir.File("none.img"), good, dir.File("none.img") + ": File not found"},
        {good, dir.File("none.img"), dir.File("none.img") + ": File not found"},
        {dir.Write("bad.img", "x 3 4\r\n"), good, dir.File("bad.img") + ": Invalid numeric input"},
        {good, dir.Write("big.img", "1 51 4\r\n"), dir.File("big.img") + ": " + capacity},
        {good, dir.Path().string(), dir.Path().string() + ": a folder, not a file"},
        {good, "/dev/zero", "/dev/zero: File access denied"},
        {dir.File("no/such.img"), good,
         dir.File("no/such.img") + ": the folder " + dir.File("no") + " does not exist"},
        // The learning set is read first: its error is the one told, also where both files
        // are read at once.
        {dir.File("a.img"), dir.File("b.img"), dir.File("a.img") + ": File not found"},
        {dir.File("bad.img"), dir.File("big.img"), dir.File("bad.img") + ": Invalid numeric input"},
        {dir.File("big.img"), dir.File("bad.img"), dir.File("big.img") + ": " + capacity},
        {good, good + "\xff\n", good + "\xff\n: File not found"},
    };
    for (const Case& c : cases)
        for (const char* jobs : {"1", "4"}) {
            const BatchRun run = RunBatch({"classify", c.learn, c.test, "--jobs", jobs});
            EXPECT_EQ(run.exitCode, 1) << c.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "morvex-batch: " + c.err + "\n") << jobs;
        }
    const BatchRun beyond = RunBatch({"classify", good, good, "--test", "2"});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_EQ(beyond.err,
              "morvex-batch: " + good + ": there is no test image 2, the set holds 1\n");
}

// A learning set of some megabytes is read on every thread: labelled, with a label too long to
// keep and a short row in image 4500, it gives the same lines for every number of jobs, and
// each test image finds the learning image before 4500 it copies (the short row takes the next
// line as its own, so the images after it are read a line later, for any number of jobs).
TEST_F(ClassifyTest, ALargeLearningSetReadOnEveryThreadGivesTheSameLines) {
    const auto figure = [](int n, int r, int c) {
        return r == 1 ? (n >> (c - 1) & 1) == 1 : (n * 7 + r * 3 + c) % 5 == 0;
    };
    const int count = 6000;
    std::vector<std::string> labels;
    for (int n = 1; n <= count; ++n)
        labels.push_back(n == 3001 ? std::string(70, 'x') : std::string("L") + std::to_string(n));
    std::string text = WithLabels(SetFileText(count, 28, 28, figure), 28, labels);
    ASSERT_GT(text.size(), kSideBySideBytes);
    const std::size_t odd = text.find("\r\nL4500\r\n") + 9 + 3 * 30;  // row 4 of image 4500
    text.erase(odd, 10);
    const std::string learn = dir.Write("learn.img", text);
    const int copies[] = {1, 2999, 3001, 3002, 4499, 4501, 6000};
    std::vector<TestImage> tests;
    for (const int n : copies) {
        TestImage img;
        for (int r = 1; r <= 28; ++r) {
            std::string row;
            for (int c = 1; c <= 28; ++c)
                row += figure(n, r, c) ? '1' : '0';
            img.push_back(row);
        }
        tests.push_back(img);
    }
    const std::string test = dir.Write("test.img", SetFileText(tests, 28, 28));
    const BatchRun one = RunBatch({"classify", learn, test, "--measure", "hamming", "--jobs", "1"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    for (std::size_t k = 0; k < 5; ++k) {
        const int n = copies[k];
        const std::string line =
            "test " + std::to_string(k + 1) + ": learning " + std::to_string(n) +
            (n == 3001 ? std::string() : " (L" + std::to_string(n) + ")") + ", Dh = 0\n";
        EXPECT_NE(one.out.find(line), std::string::npos) << line;
    }
    for (const char* jobs : {"2", "4", "7"}) {
        const BatchRun run =
            RunBatch({"classify", learn, test, "--measure", "hamming", "--jobs", jobs});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, one.out) << jobs;
    }
    // The too long label is still refused where labels count, as the first one.
    const BatchRun eval = RunBatch({"evaluate", learn, "--jobs", "4"});
    EXPECT_EQ(eval.exitCode, 1);
    EXPECT_NE(eval.err.find("image 3001: its separator line holds 70 bytes"), std::string::npos)
        << eval.err;
}

TEST(ClassifyCommandLineTest, WhatItDoesNotUnderstandIsAUsageError) {
    // None of these files is created here, so exit code 2 instead of a file error shows that the
    // arguments are judged before a file is opened. Orders 0 and 4 lie just outside 1 to 3, and
    // --order and --moments are turned down beside measures other than Minkowski.
    const std::vector<std::vector<std::string>> cases = {
        {"classify", "learn.img"},
        {"classify", "learn.img", "test.img", "more.img"},
        {"classify", "learn.img", "test.img", "--measure", "euclid"},
        {"classify", "learn.img", "test.img", "--order", "4"},
        {"classify", "learn.img", "test.img", "--order", "0"},
        {"classify", "learn.img", "test.img", "--measure", "hamming", "--moments"},
        {"classify", "learn.img", "test.img", "--measure", "tanimoto", "--order", "2"},
        {"classify", "learn.img", "test.img", "--table", "--csv"},
        {"classify", "learn.img", "test.img", "--test", "0"},
        {"classify", "learn.img", "test.img", "--test", "one"},
    };
    for (const auto& args : cases) {
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(run.out, "");
        // The message has to point to --help; its other words are left open.
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    }
}

}  // namespace

// The worked example of the README's Measures section: the test image 0100 against five
// learning images of 1 x 4 cells under Hamming, distances 1, 2, 1, 2, 3 in order.
TEST(ClassifyNeighboursTest, TheWorkedExampleOfTheOrderTheVoteAndTheTies) {
    TempDir dir;
    const std::string learn = dir.Write(
        "learn.img", WithLabels(SetFileText({{"1100"}, {"1110"}, {"0110"}, {"1000"}, {"1111"}}), 1,
                                {"a", "b", "b", "a", "c"}));
    const std::string test = dir.Write("test.img", SetFileText({{"0100"}}));
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    const Case cases[] = {
        {{}, "test 1: learning 1 (a), Dh = 1, tied 2 (label may change)\n"},
        {{"--k", "1", "--ties", "order"},
         "test 1: learning 1 (a), Dh = 1, tied 2 (label may change)\n"},
        // 1 and 3 at 1, then 2 and 4 at 2: the third place is 2's, and 4 has its value.
        {{"--k", "3"},
         "test 1: vote b, 2 of 3, tied 2 (label may change)\n"
         "  learning 1 (a), Dh = 1\n  learning 3 (b), Dh = 1\n  learning 2 (b), Dh = 2\n"},
        // Every image as near as the third votes: a and b 2 each, their sums 3 each, so the
        // first label, a.
        {{"--k", "3", "--ties", "vote"},
         "test 1: vote a, 2 of 4\n  learning 1 (a), Dh = 1\n  learning 3 (b), Dh = 1\n"
         "  learning 2 (b), Dh = 2\n  learning 4 (a), Dh = 2\n"},
        {{"--ties", "vote"},
         "test 1: vote a, 1 of 2\n  learning 1 (a), Dh = 1\n"
         "  learning 3 (b), Dh = 1\n"},
        // All five vote; a and b tie at 2, a's nearest comes first, and an order with 3
        // before 1 would give b.
        {{"--k", "7"},
         "test 1: vote a, 2 of 5 (label may change), k cut to 5\n  learning 1 (a), Dh = 1\n"
         "  learning 3 (b), Dh = 1\n  learning 2 (b), Dh = 2\n  learning 4 (a), Dh = 2\n"
         "  learning 5 (c), Dh = 3\n"},
        {{"--k", "3", "--csv"},
         "test,vote,votes,voters,tied,label_may_change,neighbours\n1,b,2,3,2,1,1 3 2\n"},
        {{"--k", "3", "--ties", "vote", "--csv"},
         "test,vote,votes,voters,tied,label_may_change,neighbours\n1,a,2,4,0,0,1 3 2 4\n"},
        // The window's list does not change with k.
        {{"--k", "3", "--table"},
         "Dh[1] = 1\r\nDh[2] = 2\r\nDh[3] = 1\r\nDh[4] = 2\r\nDh[5] = 3\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"classify", learn, test, "--measure", "hamming"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.options);
    }
    // A label's bytes are anyone's: the vote line shows an escape sequence as the neighbour
    // lines do, and the CSV row quotes a comma.
    const std::string hostile = dir.Write(
        "hostile.img", WithLabels(SetFileText({{"1100"}, {"0110"}}), 1, {"x\x1b[2J,y", "b"}));
    EXPECT_EQ(RunBatch({"classify", hostile, test, "--measure", "hamming", "--k", "2"}).out,
              "test 1: vote x\\x1B[2J,y, 1 of 2 (label may change)\n"
              "  learning 1 (x\\x1B[2J,y), Dh = 1\n  learning 2 (b), Dh = 1\n");
    EXPECT_EQ(
        RunBatch({"classify", hostile, test, "--measure", "hamming", "--k", "2", "--csv"}).out,
        "test,vote,votes,voters,tied,label_may_change,neighbours\n"
        "1,\"x\x1b[2J,y\",1,2,0,1,1 2\n");
    // Without labels there is no vote to give: the nearest, and the ties.
    const std::string bare =
        dir.Write("bare.img", SetFileText({{"1100"}, {"1110"}, {"0110"}, {"1000"}, {"1111"}}));
    EXPECT_EQ(RunBatch({"classify", bare, test, "--measure", "hamming", "--k", "2"}).out,
              "test 1: 2 nearest\n  learning 1, Dh = 1\n  learning 3, Dh = 1\n");
    for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
             {"--k", "0"}, {"--k", "101"}, {"--k", "1,3"}, {"--ties", "first"}}) {
        std::vector<std::string> args = {"classify", learn, test};
        args.insert(args.end(), usage.begin(), usage.end());
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 2) << usage.back();
        EXPECT_EQ(run.out, "");
        args[0] = "evaluate";
        args.erase(args.begin() + 2);
        if (usage[1] != "1,3") {
            EXPECT_EQ(RunBatch(args).exitCode, 2) << usage.back();
        }
    }
    for (const char* list : {"1,1", "1,,3", "3,", "x"})
        EXPECT_EQ(RunBatch({"evaluate", learn, "--k", list}).exitCode, 2) << list;
}

// The k nearest of every test image come out the same for any number of threads, as do
// evaluate's lines for every k.
TEST(ClassifyNeighboursTest, TheSameForAnyNumberOfJobs) {
    const std::string digits = MORVEX_FIXTURES "/../../examples/handwritten-digits.img";
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {"--measure", "hamming", "--k", "5"},
             {"--measure", "tanimoto", "--k", "3", "--ties", "vote"},
             {"--moments", "--k", "4"}}) {
        std::vector<std::string> args = {"classify", digits, digits, "--jobs", "1"};
        args.insert(args.end(), options.begin(), options.end());
        const BatchRun one = RunBatch(args);
        EXPECT_EQ(one.exitCode, 0) << one.err;
        args[4] = "7";
        EXPECT_EQ(RunBatch(args).out, one.out);
        std::vector<std::string> eval = {"evaluate", digits, "--jobs", "1", "--k", "1,4,9"};
        eval.insert(eval.end(), options.begin(), options.end() - 2);
        const BatchRun evalOne = RunBatch(eval);
        eval[3] = "5";
        EXPECT_EQ(RunBatch(eval).out, evalOne.out);
    }
}
