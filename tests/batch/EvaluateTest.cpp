// morvex-batch evaluate, run as the user runs it: its report on sets small enough to follow by
// hand, its refusals, and its numbers on the handwritten digits and on a generated set full of
// ties held against a plain computation from the measures' definitions and tie rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/batch/ReferenceSets.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kDigits = MORVEX_FIXTURES "/../../examples/handwritten-digits.img";

// Two images of label 0 (a bar at the top left, and one cell) and two of label 1 (bars at the
// bottom right): each one's nearest other image has its own label under the pixel measures.
const std::vector<TestImage> kFour = {
    {"110", "000"}, {"001", "011"}, {"100", "000"}, {"000", "011"}};

TEST(EvaluateTest, HoldOneOutReportOnASetFollowedByHand) {
    TempDir dir;
    const std::string set =
        dir.Write("four.img", WithLabels(SetFileText(kFour), 2, {"0", "1", "0", "1"}));
    const BatchRun run = RunBatch({"evaluate", set, "--measure", "hamming"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "measure: hamming\n"
              "hold-one-out on 4 images\n"
              "right: 4 of 4 (100.00 %)\n"
              "ties: 0 tied, label may change for 0; right over every order: 4 to 4\n"
              "Cohen's kappa: 1.0000\n"
              "\n"
              "label    count    right    recall  precision        F1\n"
              "0            2        2  100.00 %   100.00 %  100.00 %\n"
              "1            2        2  100.00 %   100.00 %  100.00 %\n"
              "\n"
              "average      recall  precision        F1\n"
              "macro      100.00 %   100.00 %  100.00 %\n"
              "weighted   100.00 %   100.00 %  100.00 %\n"
              "\n"
              "confusion matrix (rows: true label, columns: predicted)\n"
              "       0  1  total\n"
              "0      2  0      2\n"
              "1      0  2      2\n"
              "total  2  2      4\n");
    // Against a test set: image 3 left in, each image finds itself; a label only the test set
    // has is a row that is never predicted.
    const std::string test = dir.Write(
        "test.img",
        WithLabels(SetFileText({kFour[0], kFour[3], {"110", "011"}}), 2, {"0", "7", "1"}));
    const BatchRun against = RunBatch({"evaluate", set, test, "--measure", "tanimoto", "--csv"});
    EXPECT_EQ(against.exitCode, 0) << against.err;
    // Tanimoto's tie: test image 3 shares 2 of 4 cells with learning image 1 and with learning
    // image 4; the last wins, and another order of the two would give label 0.
    // Label 7 is never predicted: no precision, F1 0, and no part in the precision averages.
    // Kappa: observed 2/3, expected (1*1 + 1*2 + 1*0) / 9 = 1/3, so (2/3 - 1/3) / (2/3) = 0.5.
    EXPECT_EQ(against.out,
              "image,label,learning,predicted,right,tied,label_may_change\n1,0,1,0,1,0,0\n"
              "2,7,4,1,0,0,0\n3,1,4,1,1,1,1\n");
    const BatchRun matrix =
        RunBatch({"evaluate", set, test, "--measure", "tanimoto", "--csv-matrix", "-"});
    EXPECT_EQ(matrix.exitCode, 0) << matrix.err;
    EXPECT_EQ(matrix.out, "true\\predicted,0,1,7\n0,1,0,0\n1,0,1,0\n7,0,1,0\n");
    const BatchRun labels =
        RunBatch({"evaluate", set, test, "--measure", "tanimoto", "--csv-labels", "-"});
    EXPECT_EQ(labels.exitCode, 0) << labels.err;
    EXPECT_EQ(labels.out,
              "label,count,right,predicted,recall,precision,f1\n"
              "0,1,1,1,1.0000,1.0000,1.0000\n1,1,1,2,1.0000,0.5000,0.6667\n"
              "7,1,0,0,0.0000,,0.0000\n");
    const BatchRun figures =
        RunBatch({"evaluate", set, test, "--measure", "tanimoto", "--csv-figures", "-"});
    EXPECT_EQ(figures.exitCode, 0) << figures.err;
    EXPECT_EQ(figures.out,
              "figure,value\naccuracy,0.6667\nkappa,0.5000\nmacro recall,0.6667\n"
              "macro precision,0.7500\nmacro f1,0.5556\nweighted recall,0.6667\n"
              "weighted precision,0.7500\nweighted f1,0.5556\n");
    const BatchRun text = RunBatch({"evaluate", set, test, "--measure", "tanimoto"});
    EXPECT_NE(
        text.out.find("3 test images against 4 learning images\nright: 2 of 3 (66.67 %)\n"
                      "ties: 1 tied, label may change for 1; right over every order: 1 to 2\n"),
        std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("7            1        0    0.00 %          -    0.00 %\n"),
              std::string::npos)
        << text.out;
}

TEST(EvaluateTest, LabelsSortAsNumbersOnlyWhenAllAreNumbers) {
    TempDir dir;
    const std::vector<TestImage> images = {{"10"}, {"01"}, {"11"}, {"10"}, {"01"}, {"11"}};
    struct Case {
        std::vector<std::string> labels;
        std::string header;
    };
    const Case cases[] = {
        {{"10", "9", "-2.5", "10", "9", "-2.5"}, "true\\predicted,-2.5,9,10\n"},
        {{"10", "9", "b", "10", "9", "b"}, "true\\predicted,10,9,b\n"},
        {{"a,b", "say \"x\"", "c", "a,b", "say \"x\"", "c"},
         "true\\predicted,\"a,b\",c,\"say \"\"x\"\"\"\n"},
    };
    for (const Case& c : cases) {
        const std::string set = dir.Write("set.img", WithLabels(SetFileText(images), 1, c.labels));
        const BatchRun run = RunBatch({"evaluate", set, "--csv-matrix", "-"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), c.header);
    }
}

TEST(EvaluateTest, RefusalsNameTheImageAndTheFile) {
    TempDir dir;
    const std::string labelled =
        dir.Write("l.img", WithLabels(SetFileText(kFour), 2, {"0", "1", "0", "1"}));
    const std::string gap =
        dir.Write("gap.img", WithLabels(SetFileText(kFour), 2, {"0", "1", " ", "1"}));
    const std::string bare = dir.Write("bare.img", SetFileText(kFour));
    const std::string tooLong = dir.Write(
        "long.img", WithLabels(SetFileText(kFour), 2, {"0", std::string(65, 'x'), "0", "1"}));
    const std::string one = dir.Write("one.img", WithLabels(SetFileText({kFour[0]}), 2, {"0"}));
    const std::string none =
        " has no label (the text of its separator line), and evaluate needs one "
        "on every image\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int code;
    };
    const Case cases[] = {
        {{gap}, "morvex-batch: " + gap + ": image 3" + none, 1},
        {{labelled, bare}, "morvex-batch: " + bare + ": image 1" + none, 1},
        {{tooLong},
         "morvex-batch: " + tooLong +
             ": image 2: its separator line holds 65 bytes, more than the 64 of a label\n",
         1},
        {{labelled, tooLong},
         "morvex-batch: " + tooLong +
             ": image 2: its separator line holds 65 bytes, more than the 64 of a label\n",
         1},
        {{one}, "morvex-batch: " + one + ": hold-one-out needs two learning images at least\n", 1},
        {{dir.File("missing.img")},
         "morvex-batch: " + dir.File("missing.img") + ": File not found\n",
         1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"evaluate"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, c.code) << c.args.back();
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
             {"evaluate"},
             {"evaluate", labelled, labelled, labelled},
             {"evaluate", labelled, "--all", "--measure", "hamming"},
             {"evaluate", labelled, "--all", "--order", "2"},
             {"evaluate", labelled, "--measure", "hamming", "--moments"}}) {
        const BatchRun run = RunBatch(usage);
        EXPECT_EQ(run.exitCode, 2) << usage.back();
        EXPECT_EQ(run.out, "");
    }
}

TEST(EvaluateTest, FaultsAreNotClassifiedAndReported) {
    TempDir dir;
    // Two blank images: Tanimoto of one against the other is 0 / 0, so each is not classified
    // (its own comparison is left out); the other images still are.
    const std::vector<TestImage> images = {
        {"000", "000"}, {"110", "000"}, {"000", "000"}, {"111", "000"}};
    const std::string set =
        dir.Write("blank.img", WithLabels(SetFileText(images), 2, {"b", "x", "b", "x"}));
    const BatchRun run = RunBatch({"evaluate", set, "--measure", "tanimoto"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "morvex-batch: test 1: Invalid floating point operation\n"
              "morvex-batch: test 3: Invalid floating point operation\n");
    EXPECT_NE(run.out.find("right: 2 of 4 (50.00 %)\n"
                           "ties: 0 tied, label may change for 0; right over every order: 2 to 2\n"
                           "not classified: 2\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("(rows: true label, columns: predicted; last: not classified)\n"
                           "       b  x  -  total\n"
                           "b      0  0  2      2\n"
                           "x      0  2  0      2\n"
                           "total  0  2  2      4\n"),
              std::string::npos)
        << run.out;
    // One blank image only: its comparison with itself is left out, so nothing faults.
    const std::string single =
        dir.Write("single.img",
                  WithLabels(SetFileText({images[0], images[1], images[3]}), 2, {"b", "x", "x"}));
    const BatchRun fine = RunBatch({"evaluate", single, "--measure", "tanimoto"});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
    EXPECT_NE(fine.out.find("right: 2 of 3 (66.67 %)\n"), std::string::npos) << fine.out;
    // Every measure: the moments of a blank image fail every image under moments, each report
    // naming its measure.
    const BatchRun all = RunBatch({"evaluate", set, "--all"});
    EXPECT_EQ(all.exitCode, 1);
    EXPECT_NE(all.err.find("morvex-batch: minkowski --order 2 --moments: test 4: Invalid floating "
                           "point operation\n"),
              std::string::npos)
        << all.err;
    EXPECT_NE(all.out.find("minkowski --order 1 --moments  right: 0 of 4 (0.00 %), not "
                           "classified: 4, every order: 0 to 0\n"),
              std::string::npos)
        << all.out;
}

// --- The plain reference ---

struct Measure {
    std::vector<std::string> options;
    std::string name;  // as evaluate --all names it
    bool similarity;
    std::function<bool(const Cells&, const Cells&, double*)> value;
};

std::vector<Measure> PixelMeasures() {
    std::vector<Measure> measures;
    for (int m = 1; m <= 3; ++m)
        measures.push_back({{"--order", std::to_string(m)},
                            "minkowski --order " + std::to_string(m),
                            false,
                            [m](const Cells& a, const Cells& b, double* v) {
                                *v = Minkowski(a, b, m);
                                return true;
                            }});
    measures.push_back(
        {{"--measure", "hamming"}, "hamming", false, [](const Cells& a, const Cells& b, double* v) {
             *v = Hamming(a, b);
             return true;
         }});
    // Two blank images have no Tanimoto value: 0 / 0.
    measures.push_back({{"--measure", "tanimoto"},
                        "tanimoto",
                        true,
                        [](const Cells& a, const Cells& b, double* v) {
                            *v = Tanimoto(a, b);
                            return !std::isnan(*v);
                        }});
    return measures;
}

// The learning image (from 1) that test image t is classified as, 0 when a comparison has no
// value: the first smallest distance or the last largest similarity, over every learning image
// but leaveOut (from 1; 0 for none). tied: whether another image has its value; changes:
// whether one of those has another label.
std::size_t Nearest(const Measure& m, const Cells& test, const std::vector<Image>& learn,
                    std::size_t leaveOut, bool* tied = nullptr, bool* changes = nullptr) {
    std::size_t best = 0;
    double bestValue = 0.0;
    std::vector<double> values(learn.size() + 1);
    for (std::size_t n = 1; n <= learn.size(); ++n) {
        if (n == leaveOut)
            continue;
        double& v = values[n];
        if (!m.value(test, learn[n - 1].cells, &v))
            return 0;
        if (best == 0 || (m.similarity ? v >= bestValue : v < bestValue)) {
            best = n;
            bestValue = v;
        }
    }
    bool t = false, c = false;
    for (std::size_t n = 1; n <= learn.size(); ++n)
        if (n != leaveOut && n != best && values[n] == bestValue) {
            t = true;
            c |= learn[n - 1].label != learn[best - 1].label;
        }
    if (tied != nullptr)
        *tied = t;
    if (changes != nullptr)
        *changes = c;
    return best;
}

// The CSV evaluate gives, made from the reference's predictions; labels in the order given.
std::string ReferenceCsv(const Measure& m, const std::vector<Image>& learn,
                         const std::vector<Image>& test, bool holdOneOut,
                         const std::vector<std::string>& labels, int* right) {
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < labels.size(); ++i)
        index[labels[i]] = i;
    std::vector<std::vector<int>> matrix(labels.size(), std::vector<int>(labels.size() + 1, 0));
    std::string rows;
    *right = 0;
    bool unclassified = false;
    for (std::size_t t = 1; t <= test.size(); ++t) {
        bool tied = false, changes = false;
        const std::size_t best =
            Nearest(m, test[t - 1].cells, learn, holdOneOut ? t : 0, &tied, &changes);
        const std::string& label = test[t - 1].label;
        const std::string predicted = best ? learn[best - 1].label : "";
        const bool ok = best && predicted == label;
        *right += ok;
        unclassified |= best == 0;
        ++matrix[index[label]][best ? index[predicted] : labels.size()];
        rows += std::to_string(t) + "," + label + "," + (best ? std::to_string(best) : "") + "," +
                predicted + "," + (ok ? "1" : "0") + "," + (tied ? "1" : "0") + "," +
                (changes ? "1" : "0") + "\n";
    }
    std::string csv = "true\\predicted";
    for (const std::string& l : labels)
        csv += "," + l;
    csv += unclassified ? ",not classified\n" : "\n";
    for (std::size_t i = 0; i < labels.size(); ++i) {
        csv += labels[i];
        for (std::size_t j = 0; j < labels.size() + (unclassified ? 1 : 0); ++j)
            csv += std::string(",") + std::to_string(matrix[i][j]);
        csv += "\n";
    }
    csv += "\nimage,label,learning,predicted,right,tied,label_may_change\n" + rows;

    // The figures from their definitions: per label TP on the diagonal, FN the rest of its
    // row (its unclassified images among them), FP the rest of its column. Averages over the
    // labels where a figure is defined, weighted by the label's images; kappa from the whole
    // matrix, the unclassified column a prediction no image truly has.
    const std::size_t k = labels.size();
    const double n = double(test.size());
    auto fraction = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", v);
        return std::string(text);
    };
    struct Average {
        double sum = 0, weighted = 0, weight = 0;
        int count = 0;
        void Add(double v, double support) {
            sum += v, weighted += v * support, weight += support, ++count;
        }
        std::string Macro(const std::function<std::string(double)>& f) const {
            return count ? f(sum / count) : "";
        }
        std::string Weighted(const std::function<std::string(double)>& f) const {
            return weight > 0 ? f(weighted / weight) : "";
        }
    } recall, precision, f1;
    double diagonal = 0, chance = 0;
    csv += "\nlabel,count,right,predicted,recall,precision,f1\n";
    for (std::size_t i = 0; i < k; ++i) {
        double tp = matrix[i][i], rowSum = 0, colSum = 0;
        for (std::size_t j = 0; j <= k; ++j)
            rowSum += matrix[i][j];
        for (std::size_t j = 0; j < k; ++j)
            colSum += matrix[j][i];
        const double fn = rowSum - tp, fp = colSum - tp;
        diagonal += tp;
        chance += rowSum * colSum;
        csv += labels[i] + "," + std::to_string(int(rowSum)) + "," + std::to_string(int(tp)) + "," +
               std::to_string(int(colSum)) + ",";
        if (tp + fn > 0) {
            recall.Add(tp / (tp + fn), rowSum);
            csv += fraction(tp / (tp + fn));
        }
        csv += ",";
        if (tp + fp > 0) {
            precision.Add(tp / (tp + fp), rowSum);
            csv += fraction(tp / (tp + fp));
        }
        csv += ",";
        if (tp + fp + fn > 0) {
            f1.Add(2 * tp / (2 * tp + fp + fn), rowSum);
            csv += fraction(2 * tp / (2 * tp + fp + fn));
        }
        csv += "\n";
    }
    const double observed = diagonal / n, expected = chance / (n * n);
    csv += "\nfigure,value\naccuracy," + fraction(observed) + "\nkappa," +
           (expected < 1 ? fraction((observed - expected) / (1 - expected)) : "") +
           "\nmacro recall," + recall.Macro(fraction) + "\nmacro precision," +
           precision.Macro(fraction) + "\nmacro f1," + f1.Macro(fraction) + "\nweighted recall," +
           recall.Weighted(fraction) + "\nweighted precision," + precision.Weighted(fraction) +
           "\nweighted f1," + f1.Weighted(fraction) + "\n";
    return csv;
}

std::string Percent(int part, std::size_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", 100.0 * part / double(whole));
    return text;
}

// The images of a set file written as import writes it (CR LF lines, one label a separator).
std::vector<Image> ReadPlainSet(const std::string& text, int* rows, int* cols) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    int count = 0;
    std::sscanf(lines[0].c_str(), "%d %d %d", &count, rows, cols);
    std::vector<Image> images;
    for (int n = 0; n < count; ++n) {
        const std::size_t first = 1 + std::size_t(n) * std::size_t(*rows + 1);
        Image img{{}, lines[first]};
        for (int r = 1; r <= *rows; ++r)
            for (int c = 0; c < *cols; ++c)
                img.cells.push_back(lines[first + std::size_t(r)][std::size_t(c)] == '1');
        images.push_back(img);
    }
    return images;
}

class EvaluateReferenceTest : public ::testing::Test {
protected:
    // Hold-one-out on learn, or test against learn: every pixel measure's CSV and right count
    // as the reference gives them, and --all's line for each.
    void Compare(const std::vector<Image>& learn, const std::vector<Image>& test, int rows,
                 int cols, const std::vector<std::string>& labels) {
        const bool holdOneOut = test.empty();
        std::vector<std::string> files = {dir.Write("learn.img", SetText(learn, rows, cols))};
        if (!holdOneOut)
            files.push_back(dir.Write("test.img", SetText(test, rows, cols)));
        const std::vector<Image>& tested = holdOneOut ? learn : test;
        std::vector<std::string> args = {"evaluate"};
        args.insert(args.end(), files.begin(), files.end());
        std::vector<std::string> all = args;
        all.push_back("--all");
        const BatchRun allRun = RunBatch(all);
        for (const Measure& m : PixelMeasures()) {
            SCOPED_TRACE(m.name);
            int right = 0;
            const std::string want = ReferenceCsv(m, learn, tested, holdOneOut, labels, &right);
            std::vector<std::string> one = args;
            one.insert(one.end(), m.options.begin(), m.options.end());
            // The matrix, the rows of the images, the figures of each label and of all, each a
            // table of its own.
            std::vector<std::string> csv = one, matrix = one, perLabel = one, figures = one;
            csv.push_back("--csv");
            matrix.insert(matrix.end(), {"--csv-matrix", "-"});
            perLabel.insert(perLabel.end(), {"--csv-labels", "-"});
            figures.insert(figures.end(), {"--csv-figures", "-"});
            EXPECT_EQ(RunBatch(matrix).out + "\n" + RunBatch(csv).out + "\n" +
                          RunBatch(perLabel).out + "\n" + RunBatch(figures).out,
                      want);
            const std::string rightLine = "right: " + std::to_string(right) + " of " +
                                          std::to_string(tested.size()) + " (" +
                                          Percent(right, tested.size()) + ")";
            EXPECT_NE(RunBatch(one).out.find("\n" + rightLine + "\n"), std::string::npos)
                << rightLine;
            EXPECT_NE(allRun.out.find(m.name + " "), std::string::npos);
            const std::size_t at = allRun.out.find(m.name + " ");
            const std::string line = allRun.out.substr(at, allRun.out.find('\n', at) - at);
            EXPECT_NE(line.find(rightLine), std::string::npos) << line;
        }
    }
    TempDir dir;
};

TEST_F(EvaluateReferenceTest, HandwrittenDigits) {
    int rows = 0, cols = 0;
    const std::vector<Image> digits = ReadPlainSet(TempDir::Read(kDigits), &rows, &cols);
    ASSERT_EQ(digits.size(), 1797u);
    ASSERT_EQ(rows, 8);
    ASSERT_EQ(cols, 8);
    const std::vector<std::string> labels = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    Compare(digits, {}, rows, cols, labels);
    // Every third digit is a test image, the others learn.
    std::vector<Image> learn, test;
    for (std::size_t i = 0; i < digits.size(); ++i)
        (i % 3 == 2 ? test : learn).push_back(digits[i]);
    Compare(learn, test, rows, cols, labels);
}

TEST_F(EvaluateReferenceTest, GeneratedSetFullOfTies) {
    // 3 x 4 cells: 4 096 patterns, so that among 1 500 images equal distances are everywhere;
    // a tenth repeat an earlier image with another label, and two are blank (Tanimoto of the
    // two has no value). Labels that sort as numbers, not as text.
    const std::vector<std::string> labels = {"-1", "2", "2.5", "10"};
    std::mt19937 rng(23);
    auto random = [&] {
        Cells cells(12);
        for (uint8_t& cell : cells)
            cell = rng() % 3 == 0;
        return cells;
    };
    std::vector<Image> learn = DrawImages(rng, 1500, 10, random, nullptr, labels);
    learn[100].cells.assign(12, 0);
    learn[900].cells.assign(12, 0);
    Compare(learn, {}, 3, 4, labels);
    std::vector<Image> test = DrawImages(rng, 300, 4, random, &learn, labels);
    test[7].cells.assign(12, 0);
    Compare(learn, test, 3, 4, labels);
}

// The figures beside scikit-learn's of the same predictions, where Debian's python3-sklearn is
// installed: hold-one-out on the digits, where every label is both true and predicted, so
// that no figure is undefined and the libraries' conventions for those do not enter.
TEST(EvaluateTest, FiguresAgreeWithScikitLearn) {
    const std::string python = "/usr/bin/python3";
    if (RunProgram(python, {"-c", "import sklearn"}).exitCode != 0)
        GTEST_SKIP() << "python3-sklearn is not installed (scripts/setup.sh test installs it)";
    TempDir dir;
    const std::vector<std::string> args = {"evaluate", kDigits, "--measure", "hamming"};
    auto table = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> a = args;
        a.insert(a.end(), extra.begin(), extra.end());
        const BatchRun run = RunBatch(a);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    };
    const std::string csv = dir.Write("evaluate.csv", table({"--csv"}));
    // The image rows in, evaluate's figures out, as evaluate writes its tables of them.
    const std::string script = R"(
import sys, csv
from sklearn import metrics
rows = list(csv.reader(open(sys.argv[1], newline="")))[1:]
truth = [r[1] for r in rows]
predicted = [r[3] for r in rows]
labels = sorted(set(truth), key=float)
out = ["figure,value", "accuracy,%.4f" % metrics.accuracy_score(truth, predicted),
       "kappa,%.4f" % metrics.cohen_kappa_score(truth, predicted)]
for average in ("macro", "weighted"):
    p, r, f, _ = metrics.precision_recall_fscore_support(truth, predicted, labels=labels,
                                                         average=average)
    out += ["%s recall,%.4f" % (average, r), "%s precision,%.4f" % (average, p),
            "%s f1,%.4f" % (average, f)]
p, r, f, s = metrics.precision_recall_fscore_support(truth, predicted, labels=labels)
print("\n".join("%s,%d,%.4f,%.4f,%.4f" % (l, s[i], r[i], p[i], f[i]) for i, l in enumerate(labels)))
print()
print("\n".join(out))
)";
    const BatchRun sk = RunProgram(python, {"-c", script, csv});
    ASSERT_EQ(sk.exitCode, 0) << sk.err;
    // evaluate's per-label table without its header and its right and predicted columns, then
    // its figures.
    const std::string perLabel = table({"--csv-labels", "-"});
    std::string mine;
    for (std::size_t at = perLabel.find('\n') + 1; at < perLabel.size();) {
        const std::size_t end = perLabel.find('\n', at);
        std::vector<std::string> f;
        for (std::size_t from = at; from <= end;) {
            const std::size_t comma = std::min(perLabel.find(',', from), end);
            f.push_back(perLabel.substr(from, comma - from));
            from = comma + 1;
        }
        mine += f[0] + "," + f[1] + "," + f[4] + "," + f[5] + "," + f[6] + "\n";
        at = end + 1;
    }
    EXPECT_EQ(mine + "\n" + table({"--csv-figures", "-"}), sk.out);
}

// The same report for any number of threads.
TEST(EvaluateTest, OutputIndependentOfJobs) {
    const std::vector<std::string> args = {"evaluate", kDigits, "--all"};
    const BatchRun one = RunBatch({"evaluate", kDigits, "--all", "--jobs", "1"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    for (const char* jobs : {"3", "16"}) {
        const BatchRun run = RunBatch({"evaluate", kDigits, "--all", "--jobs", jobs});
        EXPECT_EQ(run.out, one.out) << jobs;
        EXPECT_EQ(run.err, one.err) << jobs;
    }
    const BatchRun csv1 =
        RunBatch({"evaluate", kDigits, "--measure", "tanimoto", "--csv", "--jobs", "1"});
    const BatchRun csv5 =
        RunBatch({"evaluate", kDigits, "--measure", "tanimoto", "--csv", "--jobs", "5"});
    EXPECT_EQ(csv5.out, csv1.out);
}

}  // namespace
