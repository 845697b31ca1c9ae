// morvex-batch report: the page writer given its data directly (order, limit, labels, escaping,
// validity), and the subcommand run as the user runs it, its rows held against classify's and
// against hold-one-out worked out here from the measures' definitions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "batch/Report.h"
#include "batch/ReportPage.h"
#include "tests/batch/BatchRun.h"
#include "tests/batch/ReportSupport.h"
#include "tests/support/CountedImages.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// An image of rows x cols whose cell (r, c) is figure where figure says so.
TReportCells Cells(int rows, int cols, bool (*figure)(int r, int c)) {
    TReportCells cells;
    cells.Rows = uint8_t(rows);
    cells.Cols = uint8_t(cols);
    cells.Bits.assign((std::size_t(rows * cols) + 63) / 64, 0);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            if (figure(r, c)) {
                const std::size_t k = std::size_t(r - 1) * cols + std::size_t(c - 1);
                cells.Bits[k / 64] |= uint64_t{1} << (k % 64);
            }
    return cells;
}

TReportRow Row(uint32_t test, uint32_t best, std::optional<std::string> testLabel = {},
               std::optional<std::string> bestLabel = {}) {
    TReportRow row;
    row.Test = test;
    row.Best = best;
    row.TestLabel = std::move(testLabel);
    row.BestLabel = std::move(bestLabel);
    row.TestCells = Cells(3, 3, [](int r, int c) { return r == c; });
    row.BestCells = Cells(3, 3, [](int r, int) { return r == 2; });
    row.Value = "Dh[" + std::to_string(best) + "] = 1";
    return row;
}

std::vector<int> Tests(const std::vector<PageRow>& rows) {
    std::vector<int> numbers;
    for (const PageRow& row : rows)
        numbers.push_back(row.test);
    return numbers;
}

// Tidy's verdict on page: empty when it finds neither error nor warning.
std::string TidyMessages(const TempDir& dir, const std::string& page) {
    const std::string file = dir.Write("page.html", page);
    const BatchRun run = Tidy(file);
    return run.exitCode == 0 ? run.err + run.out
                             : "exit " + std::to_string(run.exitCode) + ": " + run.err + run.out;
}

TEST(ReportPageTest, MistakesComeFirstThenTheRestInTestOrderUpToTheLimit) {
    TReportData data;
    data.LearnFile = "learn.img";
    data.TestFile = "test.img";
    data.Measure = "Hamming distance";
    for (uint32_t n = 1; n <= 6; ++n)
        data.Rows.push_back(Row(n, n + 10, "a", n == 2 || n == 5 ? "b" : "a"));
    data.Rows[3].Best = 0;  // test 4 faulted
    data.Rows[3].Error = "Division by zero";
    AddLabelFigures(data);

    struct Case {
        uint32_t limit;
        std::vector<int> order;
        std::string leftOut;
    };
    const Case cases[] = {
        {1000, {2, 5, 4, 1, 3, 6}, ""},
        {4, {2, 5, 4, 1}, "2 of 6 rows left out (--limit 4)."},
        {0, {}, "6 of 6 rows left out (--limit 0)."},
    };
    for (const Case& c : cases) {
        data.Limit = c.limit;
        const std::string page = ReportPage(data);
        const std::vector<PageRow> rows = PageRows(page);
        EXPECT_EQ(Tests(rows), c.order) << "limit " << c.limit;
        if (c.leftOut.empty())
            EXPECT_EQ(page.find("left out"), std::string::npos);
        else
            EXPECT_NE(page.find("<p class=\"left-out\">" + c.leftOut + "</p>"), std::string::npos);
        for (const PageRow& row : rows) {
            const bool wrong = row.test == 2 || row.test == 4 || row.test == 5;
            EXPECT_EQ(row.text.find("class=\"row wrong\"") != std::string::npos, wrong) << row.test;
            EXPECT_EQ(row.text.find("labels differ") != std::string::npos,
                      row.test == 2 || row.test == 5)
                << row.test;
        }
    }
    data.Limit = 1000;
    const std::vector<PageRow> rows = PageRows(ReportPage(data));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2].learning, 0);  // test 4: no picture of a best image
    EXPECT_NE(rows[2].text.find("not classified: Division by zero"), std::string::npos);
    EXPECT_EQ(rows[0].learning, 12);
    EXPECT_EQ(rows[0].value, "Dh[12] = 1");
    EXPECT_NE(rows[0].text.find("test 2 (<span class=\"label\">a</span>)"), std::string::npos);
    EXPECT_NE(rows[0].text.find("learning 12 (<span class=\"label\">b</span>)"), std::string::npos);
}

TEST(ReportPageTest, TextsFromFilesAreEscapedForHtml) {
    const struct {
        std::string text, html;
    } cases[] = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays
        {"x\xff"
         "y",
         "x\xef\xbf\xbdy"},  // no UTF-8: a replacement character
        {std::string("a\x01"
                     "b\x7f",
                     4),
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd"},  // control characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlText(c.text), c.html) << c.text;

    TReportData data;
    data.LearnFile = "<b>learn</b>.img";
    data.TestFile = "t&t.img";
    data.Measure = "Hamming distance";
    data.Rows.push_back(Row(1, 2, "<script>x</script>", "\"q\""));
    AddLabelFigures(data);
    const std::string page = ReportPage(data);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;learn&lt;/b&gt;.img"), std::string::npos);
    EXPECT_NE(page.find("t&amp;t.img"), std::string::npos);
    EXPECT_NE(page.find("&quot;q&quot;"), std::string::npos);
    if (!OnPath("tidy").empty()) {
        TempDir dir;
        EXPECT_EQ(TidyMessages(dir, page), "");
    }
}

TEST(ReportPageTest, IsValidHtmlThatFetchesNothing) {
    if (OnPath("tidy").empty())
        GTEST_SKIP() << "tidy is not on PATH (scripts/setup.sh test installs it)";
    TReportData data;
    data.LearnFile = "learn.img";
    data.Measure = "Minkowski distance, M = 1, on pixels";
    for (uint32_t n = 1; n <= 12; ++n)
        data.Rows.push_back(Row(n, n % 3 + 1, std::to_string(n % 4), std::to_string(n % 3)));
    data.Rows.push_back(Row(13, 0));
    data.Rows.back().Error = "Division by zero";
    data.Rows.push_back(Row(14, 0));  // no learning image
    AddLabelFigures(data);
    TempDir dir;
    const std::string page = ReportPage(data);
    EXPECT_EQ(TidyMessages(dir, page), "");
    EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(page.find("<title>Morvex report: learn.img, hold-one-out</title>"),
              std::string::npos);
    EXPECT_NE(page.find("image-rendering: pixelated"), std::string::npos);
    EXPECT_NE(page.find("@media print"), std::string::npos);

    const std::regex address(
        R"((src|href|action|poster|data)\s*=\s*"([^"]*)\"|url\(\s*['"]?([^'")]*))",
        std::regex::icase);
    // Every address on the page is a picture inside it or a place on it.
    int pictures = 0, links = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), address);
         it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
        if (target.rfind('#', 0) == 0) {
            EXPECT_NE(page.find("id=\"" + target.substr(1) + "\""), std::string::npos) << target;
            ++links;
            continue;
        }
        EXPECT_EQ(target.rfind("data:image/png;base64,", 0), 0u) << target.substr(0, 60);
        ++pictures;
    }
    EXPECT_EQ(pictures, 12 * 2 + 2);
    EXPECT_GT(links, 0);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
}

TEST(ReportLabelsTest, AccuracyPerLabelTableAndConfusionMatrix) {
    TReportData data;
    // true -> predicted: 9->9, 9->10, 10->10, 2->9, 2 not classified, and one without a label.
    data.Rows = {Row(1, 1, "9", "9"), Row(2, 2, "9", "10"), Row(3, 3, "10", "10"),
                 Row(4, 4, "2", "9"), Row(5, 0, "2"),       Row(6, 6, {}, "2")};
    AddLabelFigures(data);
    ASSERT_TRUE(data.Right.has_value());
    EXPECT_EQ(*data.Right, 2u);
    EXPECT_EQ(data.Total, 5u);
    EXPECT_EQ(data.MatrixLabels, (std::vector<std::string>{"2", "9", "10"}));  // as numbers
    // The cells that hold images, row by row: (2, 9), (9, 9), (9, 10), (10, 10).
    EXPECT_EQ(data.Matrix, (std::vector<TLabelCell>{{0, 1, 1}, {1, 1, 1}, {1, 2, 1}, {2, 2, 1}}));
    ASSERT_EQ(data.Labels.size(), 3u);
    EXPECT_EQ(data.Labels[0].Count, 2u);
    EXPECT_EQ(data.Labels[0].Right, 0u);
    EXPECT_FALSE(data.Labels[0].Precision.has_value());  // 2 was never predicted
    EXPECT_DOUBLE_EQ(*data.Labels[0].Recall, 0.0);
    EXPECT_DOUBLE_EQ(*data.Labels[1].Recall, 0.5);
    EXPECT_DOUBLE_EQ(*data.Labels[1].Precision, 0.5);
    EXPECT_DOUBLE_EQ(*data.Labels[2].Precision, 0.5);
    EXPECT_TRUE(data.Rows[1].Differ);
    EXPECT_FALSE(data.Rows[4].Differ);  // not classified: no predicted label to differ
    const std::string page = ReportPage(data);
    EXPECT_NE(page.find("right: 2 of 5 (40.00 %)"), std::string::npos);
    // Row "9": half on the diagonal, half off it.
    EXPECT_NE(
        page.find("<td style=\"background-color: " + MatrixCellColour(0.5, true) + "\">1</td>"),
        std::string::npos);
    EXPECT_EQ(MatrixCellColour(0.0, false), "#ffffff");
    EXPECT_EQ(MatrixCellColour(1.0, true), "#7cc47f");

    // Labels that are not all numbers sort as text.
    TReportData text;
    text.Rows = {Row(1, 1, "b", "a"), Row(2, 2, "10", "9")};
    AddLabelFigures(text);
    EXPECT_EQ(text.MatrixLabels, (std::vector<std::string>{"10", "9", "a", "b"}));
    TReportData words;
    words.Rows = {Row(1, 1, "nan", "inf"), Row(2, 2, "10", "9")};
    AddLabelFigures(words);
    EXPECT_EQ(words.MatrixLabels, (std::vector<std::string>{"10", "9", "inf", "nan"}));
    EXPECT_FALSE(text.Labels[2].Recall.has_value());  // no image is truly an a
    EXPECT_NE(
        ReportPage(text).find("<tr><th><span class=\"label\">a</span></th><td>0</td><td>0</td>"
                              "<td>&ndash;</td><td>0.00 %"),
        std::string::npos);
    // Without labels the page shows neither accuracy nor table nor matrix.
    TReportData none;
    none.Rows = {Row(1, 1)};
    AddLabelFigures(none);
    EXPECT_FALSE(none.Right.has_value());
    const std::string plain = ReportPage(none);
    EXPECT_EQ(plain.find("Accuracy"), std::string::npos);
    EXPECT_EQ(plain.find("<table class=\"matrix\""), std::string::npos);
    EXPECT_NE(page.find("<table class=\"matrix\""), std::string::npos);
}

class ReportCommandTest : public ::testing::Test {
protected:
    std::string Page() const { return TempDir::Read(dir.File("page.html")); }
    TempDir dir;
};

// "test 3: learning 17, Dt =   4.2426" as a page row gives it.
std::string ClassifyLine(const PageRow& row) {
    const std::string value = std::regex_replace(row.value, std::regex(R"(\[[0-9]+\])"), "");
    return "test " + std::to_string(row.test) + ": learning " + std::to_string(row.learning) +
           ", " + value + "\n";
}

TEST_F(ReportCommandTest, EachRowIsClassifysBestImageWithTheWindowsValueText) {
    const std::string learn = dir.Write("learn.img", SetFileText(kLearn4x8, 4, 8));
    const std::string test =
        dir.Write("test.img", SetFileText({kTest4x8, kLearn4x8[4], kLearn4x8[1], kBlank4x8}, 4, 8));
    const std::vector<std::vector<std::string>> measures = {
        {}, {"--order", "3"}, {"--measure", "hamming"}, {"--measure", "tanimoto"}};
    for (const std::vector<std::string>& measure : measures) {
        std::vector<std::string> classify = {"classify", learn, test};
        classify.insert(classify.end(), measure.begin(), measure.end());
        const BatchRun expected = RunBatch(classify);
        std::vector<std::string> report = {"report", learn, test, "-o", dir.File("page.html"),
                                           "--jobs", "3"};
        report.insert(report.end(), measure.begin(), measure.end());
        const BatchRun run = RunBatch(report);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "");
        std::string lines;
        for (const PageRow& row : PageRows(Page()))
            lines += ClassifyLine(row);
        EXPECT_EQ(lines, expected.out) << (measure.empty() ? "default" : measure.back());
    }
    EXPECT_NE(Page().find("Tanimoto similarity"), std::string::npos);
}

// The best of all images but the one held out, worked out from the definitions: Hamming and
// Minkowski on pixels count the cells that differ (the first of the smallest wins), Tanimoto
// the shared figure cells over those of either (the last of the largest wins).
std::vector<int> HoldOneOutReference(const std::vector<TestImage>& set, bool tanimoto) {
    std::vector<int> best;
    for (std::size_t i = 0; i < set.size(); ++i) {
        int chosen = 0;
        double chosenValue = 0;
        for (std::size_t j = 0; j < set.size(); ++j) {
            if (j == i)
                continue;
            int differ = 0, common = 0, either = 0;
            for (std::size_t r = 0; r < set[i].size(); ++r)
                for (std::size_t c = 0; c < set[i][r].size(); ++c) {
                    const bool a = set[i][r][c] == '1', b = set[j][r][c] == '1';
                    differ += a != b;
                    common += a && b;
                    either += a || b;
                }
            const double value = tanimoto ? double(common) / either : differ;
            if (chosen == 0 || (tanimoto ? value >= chosenValue : value < chosenValue)) {
                chosen = int(j + 1);
                chosenValue = value;
            }
        }
        best.push_back(chosen);
    }
    return best;
}

TEST_F(ReportCommandTest, HoldOneOutComparesEachLearningImageWithAllTheOthers) {
    // Many ties: images repeat, and several lie at the same distance from one another.
    std::vector<TestImage> set;
    for (int n = 1; n <= 14; ++n) {
        TestImage img;
        for (int r = 0; r < 3; ++r) {
            std::string row;
            for (int c = 0; c < 4; ++c)
                row += ((n % 5) * 7 + r * 4 + c) % 3 == 0 || (n % 4 == r) ? '1' : '0';
            img.push_back(row);
        }
        set.push_back(img);
    }
    // A blank image: under Tanimoto only its pair with itself, never formed, would fault.
    set[6] = {"0000", "0000", "0000"};
    const std::string learn = dir.Write("learn.img", SetFileText(set, 3, 4));
    const struct {
        std::vector<std::string> measure;
        bool tanimoto;
    } cases[] = {{{"--measure", "hamming"}, false},
                 {{"--order", "2"}, false},
                 {{"--measure", "tanimoto"}, true}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"report", learn, "-o", dir.File("page.html")};
        args.insert(args.end(), c.measure.begin(), c.measure.end());
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<int> best;
        const std::vector<PageRow> rows = PageRows(Page());
        for (const PageRow& row : rows)
            best.push_back(row.learning);
        EXPECT_EQ(Tests(rows).size(), set.size());
        EXPECT_EQ(best, HoldOneOutReference(set, c.tanimoto)) << c.measure.back();
    }
    EXPECT_NE(Page().find("hold-one-out"), std::string::npos);
    // The same page for any number of threads.
    ASSERT_EQ(RunBatch({"report", learn, "-o", dir.File("one.html"), "--jobs", "1"}).exitCode, 0);
    ASSERT_EQ(RunBatch({"report", learn, "-o", dir.File("many.html"), "--jobs", "5"}).exitCode, 0);
    // The same page but for the command line it names.
    const auto withoutCommand = [](std::string page) {
        return std::regex_replace(page, std::regex("<dt>Command</dt>.*\n"), "");
    };
    EXPECT_EQ(withoutCommand(TempDir::Read(dir.File("one.html"))),
              withoutCommand(TempDir::Read(dir.File("many.html"))));

    // One image alone has nothing to be compared with.
    const std::string one = dir.Write("one.img", SetFileText({set[0]}, 3, 4));
    const BatchRun run = RunBatch({"report", one, "-o", dir.File("page.html")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<PageRow> rows = PageRows(Page());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].learning, 0);
    EXPECT_NE(rows[0].text.find("no learning image"), std::string::npos);
}

TEST_F(ReportCommandTest, LabelsFromTheSeparatorLinesPutTheMistakesFirst) {
    // Learning images 1 and 2 are a bar at the top and one at the bottom; test images are
    // nearest to 1, 2, 1, 2 but labelled so that tests 2 and 3 are wrong.
    const TestImage top = {"1111", "0000", "0000"}, bottom = {"0000", "0000", "1111"};
    const std::string learn =
        dir.Write("learn.img", LabelledSetText({top, bottom}, {"  up\t", "down"}));
    const std::string test = dir.Write(
        "test.img", LabelledSetText({top, bottom, top, bottom}, {"up", " up ", "down", "down"}));
    BatchRun run = RunBatch({"report", learn, test, "-o", dir.File("page.html")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string page = Page();
    // The two mistakes, a group each, the one of the first true label first; then each label's
    // right rows.
    EXPECT_EQ(Tests(PageRows(page)), (std::vector<int>{3, 2, 4, 1}));
    EXPECT_NE(page.find("right: 2 of 4 (50.00 %)"), std::string::npos);
    EXPECT_NE(page.find("test 2 (<span class=\"label\">up</span>)"), std::string::npos);
    EXPECT_NE(page.find("learning 2 (<span class=\"label\">down</span>)"), std::string::npos);
    // Labels sort as text: down, up.
    EXPECT_LT(page.find("<th scope=\"col\"><span class=\"label\">down</span></th>"),
              page.find("<th scope=\"col\"><span class=\"label\">up</span></th>"));

    // The labels are read where the reader reads the separator lines: a short row takes the
    // start of the next line as cells and skips the rest of it, so the second image's
    // separator line comes one line later than an editor would place it.
    const std::string shifted = dir.Write("shifted.img", SetFileHeader(2, 2, 4) +
                                                             "one\r\n01\r\nX111\r\n0000\r\n"
                                                             "two\r\n1111\r\n0000\r\n");
    run = RunBatch({"report", shifted, "-o", dir.File("page.html")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    page = Page();
    EXPECT_NE(page.find("test 1 (<span class=\"label\">one</span>)"), std::string::npos);
    EXPECT_NE(page.find("test 2 (<span class=\"label\">two</span>)"), std::string::npos);

    // A label longer than 64 bytes is refused with the image and the file named.
    const std::string tooLong = dir.Write(
        "long.img", LabelledSetText({top, bottom}, {std::string(64, 'x'), std::string(65, 'y')}));
    run = RunBatch({"report", tooLong, "-o", dir.File("long.html")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "morvex-batch: " + tooLong +
                  ": image 2: its separator line holds 65 bytes, more than the 64 of a label\n");
    EXPECT_EQ(TempDir::Read(dir.File("long.html")), "");
}

TEST_F(ReportCommandTest, FaultsFilesAndCommandLines) {
    const std::string learn = dir.Write("learn.img", SetFileText(kShapes4x4, 4, 4));
    const TestImage blank = {"0000", "0000", "0000", "0000"};
    const std::string test = dir.Write("test.img", SetFileText({kDiag4x4, blank}, 4, 4));
    const std::string page = dir.File("page.html");

    // The moments of a blank image fault: the image is reported and listed first.
    BatchRun run = RunBatch({"report", learn, test, "--moments", "-o", page});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("morvex-batch: test 2: "), std::string::npos) << run.err;
    std::vector<PageRow> rows = PageRows(Page());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].test, 2);
    EXPECT_NE(rows[0].text.find("not classified: "), std::string::npos);
    EXPECT_EQ(rows[1].test, 1);

    // A set that cannot be read writes no page and leaves an old one as it was.
    const std::string old = dir.Write("old.html", "old");
    run = RunBatch({"report", dir.File("missing.img"), test, "-o", old});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + dir.File("missing.img") + ": File not found\n");
    EXPECT_EQ(TempDir::Read(old), "old");
    // A page that cannot be written is named.
    run = RunBatch({"report", learn, test, "-o", dir.File("no/such/folder/page.html")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(dir.File("no/such/folder/page.html") + ": "), std::string::npos);

    const struct {
        std::vector<std::string> args;
        std::string error;
    } usage[] = {
        {{"report", learn, test}, "-o PAGE.html is needed"},
        {{"report", "-o", page}, "LEARNING-SET and at most one TEST-SET are needed"},
        {{"report", learn, test, test, "-o", page},
         "LEARNING-SET and at most one TEST-SET are needed"},
        {{"report", learn, "-o", page, "--limit", "-1"},
         "--limit takes a whole number from 0 to 65535"},
        {{"report", learn, "-o", page, "--measure", "hamming", "--order", "2"},
         "--order and --moments"},
    };
    for (const auto& c : usage) {
        run = RunBatch(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.error;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

}  // namespace
