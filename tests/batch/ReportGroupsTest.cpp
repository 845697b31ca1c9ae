// What a report's reader is told beyond the rows: the mistakes grouped by their two labels and
// reached from the grid, the nearest learning image of the right label and its place, the
// figures as evaluate prints them, the facts of the run, and labels that look as distinct as
// they are. Run as the user runs report, held against a computation from the definitions.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "batch/ReportPage.h"
#include "tests/batch/BatchRun.h"
#include "tests/batch/ReferenceSets.h"
#include "tests/batch/ReportSupport.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kDigits = MORVEX_FIXTURES "/../../examples/handwritten-digits.img";

// The handwritten digits' images and labels, read plainly (CR LF lines, one label a separator).
std::vector<Image> Digits() {
    const std::string text = TempDir::Read(kDigits);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    std::vector<Image> images(1797);
    for (std::size_t n = 0; n < images.size(); ++n) {
        const std::size_t first = 1 + n * 9;
        images[n].label = lines[first];
        for (std::size_t r = 1; r <= 8; ++r)
            for (std::size_t c = 0; c < 8; ++c)
                images[n].cells.push_back(lines[first + r][c] == '1');
    }
    return images;
}

// One section of a page: its id, its heading and the rows in it.
struct PageSection {
    std::string id, heading;
    std::vector<PageRow> rows;
    std::string text;
};
std::vector<PageSection> Sections(const std::string& page) {
    std::vector<PageSection> sections;
    static const std::regex start("<section class=\"group\" id=\"([^\"]+)\">\n<h3>(.*)</h3>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), start);
         it != std::sregex_iterator(); ++it) {
        const std::size_t end = page.find("</section>", std::size_t(it->position()));
        PageSection s{(*it)[1],
                      (*it)[2],
                      {},
                      page.substr(std::size_t(it->position()), end - std::size_t(it->position()))};
        s.rows = PageRows(s.text);
        sections.push_back(s);
    }
    return sections;
}

std::string Plain(const std::string& markup) {
    return std::regex_replace(markup, std::regex("<[^>]*>"), "");
}

// Hold-one-out on the digits under Tanimoto: every mistake in the group its two labels name,
// the largest group first, each group reached from its grid cell with the cell's count; beside
// each mistake the nearest learning image with the test image's label and its place, as the
// definitions give them (the last of equal similarities wins, so it comes first in the order).
TEST(ReportGroupsTest, MistakesAreGroupedAndEachShowsTheNearestRightAnswerAndItsPlace) {
    TempDir dir;
    const std::vector<Image> digits = Digits();
    const std::string page = dir.File("page.html");
    const BatchRun run = RunBatch(
        {"report", kDigits, "--measure", "tanimoto", "-o", page, "--jobs", "3", "--limit", "2000"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string html = TempDir::Read(page);
    const std::vector<PageSection> sections = Sections(html);

    std::map<std::pair<std::string, std::string>, int> mistakes;
    int checked = 0;
    std::size_t previous = SIZE_MAX;
    static const std::regex heading("^(.*) taken for (.*): ([0-9]+) images?$"),
        nearest("alt=\"nearest right learning image ([0-9]+)\""),
        place("is ([0-9]+)(st|nd|rd|th)</span>");
    for (const PageSection& s : sections) {
        std::smatch m;
        const std::string title = Plain(s.heading);
        if (!std::regex_match(title, m, heading))
            continue;
        const std::string truth = m[1], predicted = m[2];
        const std::size_t count = std::stoul(m[3]);
        EXPECT_LE(count, previous) << title;
        previous = count;
        EXPECT_EQ(s.rows.size(), count) << title;
        mistakes[{truth, predicted}] = int(count);
        // The grid's cell links here and shows the group's count.
        EXPECT_NE(html.find("<a href=\"#" + s.id + "\">" + std::to_string(count) + "</a>"),
                  std::string::npos)
            << title;
        EXPECT_NE(s.text.find("<a href=\"#top\">"), std::string::npos);
        for (const PageRow& row : s.rows) {
            const Image& test = digits[std::size_t(row.test) - 1];
            EXPECT_EQ(test.label, truth);
            EXPECT_EQ(digits[std::size_t(row.learning) - 1].label, predicted);
            // From the definitions: every other image's similarity, and the order of them all.
            std::vector<double> values(digits.size());
            std::size_t best = 0;
            for (std::size_t n = 1; n <= digits.size(); ++n) {
                if (n == std::size_t(row.test))
                    continue;
                values[n - 1] = Tanimoto(test.cells, digits[n - 1].cells);
                if (digits[n - 1].label == truth &&
                    (best == 0 || values[n - 1] >= values[best - 1]))
                    best = n;
            }
            std::size_t before = 0;
            for (std::size_t n = 1; n <= digits.size(); ++n)
                if (n != std::size_t(row.test) && n != best &&
                    (values[n - 1] > values[best - 1] ||
                     (values[n - 1] == values[best - 1] && n > best)))
                    ++before;
            std::smatch found;
            ASSERT_TRUE(std::regex_search(row.text, found, nearest)) << row.test;
            EXPECT_EQ(std::stoul(found[1]), best) << "test " << row.test;
            ASSERT_TRUE(std::regex_search(row.text, found, place)) << row.test;
            EXPECT_EQ(std::stoul(found[1]), before + 1) << "test " << row.test;
            EXPECT_GT(before, 0u) << "a mistake's right answer cannot come first";
            ++checked;
        }
    }
    // Eights taken for ones are the largest group, as the grid says.
    EXPECT_EQ(mistakes[std::pair(std::string("8"), std::string("1"))], 20);
    EXPECT_EQ(Plain(sections.front().heading), "8 taken for 1: 20 images");
    EXPECT_EQ(checked, 1797 - 1696);

    // Each label's rows: its right ones, with links to its groups of mistakes.
    const auto label8 = std::find_if(sections.begin(), sections.end(), [](const PageSection& s) {
        return Plain(s.heading).rfind("8: ", 0) == 0;
    });
    ASSERT_NE(label8, sections.end());
    EXPECT_EQ(Plain(label8->heading), "8: 144 of 174 images right");
    EXPECT_EQ(label8->rows.size(), 144u);
    EXPECT_NE(label8->text.find("<a href=\"#" + sections.front().id + "\">taken for"),
              std::string::npos);
    EXPECT_NE(html.find("<a href=\"#" + label8->id + "\">"), std::string::npos);

    // --limit counts the rows in the page's order and says what each group left out.
    const BatchRun limited =
        RunBatch({"report", kDigits, "--measure", "tanimoto", "-o", page, "--limit", "25"});
    ASSERT_EQ(limited.exitCode, 0) << limited.err;
    const std::vector<PageSection> cut = Sections(TempDir::Read(page));
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut[0].rows.size(), 20u);
    EXPECT_EQ(cut[1].rows.size(), 5u);
    EXPECT_NE(cut[1].text.find("6 of this group&rsquo;s 11 images left out (--limit 25)."),
              std::string::npos);
    EXPECT_EQ(cut[2].rows.size(), 0u);
    EXPECT_NE(TempDir::Read(page).find("1772 of 1797 rows left out (--limit 25)."),
              std::string::npos);
}

// Under a distance the first of equal values comes first: the places of the nearest right
// answers under the Hamming distance, held against the definition, for test images against
// another learning set.
TEST(ReportGroupsTest, UnderADistanceTheNearestRightAnswersPlaceCountsTheFirstOfEqualsFirst) {
    TempDir dir;
    const std::vector<Image> digits = Digits();
    std::vector<Image> learn, test;
    for (std::size_t i = 0; i < digits.size(); ++i)
        (i % 4 == 3 ? test : learn).push_back(digits[i]);
    const std::string learnFile = dir.Write("learn.img", SetText(learn, 8, 8));
    const std::string testFile = dir.Write("test.img", SetText(test, 8, 8));
    const std::string page = dir.File("page.html");
    const BatchRun run =
        RunBatch({"report", learnFile, testFile, "--measure", "hamming", "-o", page});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    static const std::regex nearest("alt=\"nearest right learning image ([0-9]+)\""),
        place("is ([0-9]+)(st|nd|rd|th)</span>");
    int checked = 0;
    for (const PageRow& row : PageRows(TempDir::Read(page))) {
        std::smatch found;
        if (!std::regex_search(row.text, found, nearest))
            continue;
        const Image& t = test[std::size_t(row.test) - 1];
        std::vector<int> values(learn.size());
        std::size_t best = 0;
        for (std::size_t n = 1; n <= learn.size(); ++n) {
            values[n - 1] = Hamming(t.cells, learn[n - 1].cells);
            if (learn[n - 1].label == t.label && (best == 0 || values[n - 1] < values[best - 1]))
                best = n;
        }
        std::size_t before = 0;
        for (std::size_t n = 1; n <= learn.size(); ++n)
            if (n != best && (values[n - 1] < values[best - 1] ||
                              (values[n - 1] == values[best - 1] && n < best)))
                ++before;
        EXPECT_EQ(std::stoul(found[1]), best) << "test " << row.test;
        ASSERT_TRUE(std::regex_search(row.text, found, place)) << row.test;
        EXPECT_EQ(std::stoul(found[1]), before + 1) << "test " << row.test;
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// The page's figures are evaluate's, digit for digit, and the grid has its totals.
TEST(ReportGroupsTest, FiguresAreEvaluatesAndTheGridHasItsTotals) {
    TempDir dir;
    const std::string page = dir.File("page.html");
    const BatchRun report = RunBatch({"report", kDigits, "--measure", "hamming", "-o", page});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const BatchRun evaluate = RunBatch({"evaluate", kDigits, "--measure", "hamming"});
    ASSERT_EQ(evaluate.exitCode, 0) << evaluate.err;
    const std::string html = TempDir::Read(page);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(evaluate.out, m, std::regex("Cohen's kappa: ([0-9.]+)\n")));
    EXPECT_NE(html.find("<dt>Cohen&rsquo;s kappa</dt><dd>" + m[1].str() + "</dd>"),
              std::string::npos);
    // How much of it the ties decided, as evaluate's ties line says it (851 tied under Hamming).
    ASSERT_TRUE(std::regex_search(evaluate.out, m, std::regex("\nties: ([^\n]+)\n")));
    EXPECT_NE(html.find("<dt>Ties</dt><dd>" + m[1].str() + "</dd>"), std::string::npos);
    // Each label's row: count, right, recall, precision and F1 as evaluate prints them.
    static const std::regex line(
        "\n([0-9]) +([0-9]+) +([0-9]+) +([0-9.]+ %) +([0-9.]+ %) +([0-9.]+ %)");
    int rows = 0;
    for (auto it = std::sregex_iterator(evaluate.out.begin(), evaluate.out.end(), line);
         it != std::sregex_iterator() && rows < 10; ++it, ++rows) {
        const auto& r = *it;
        EXPECT_NE(html.find("<span class=\"label\">" + r[1].str() + "</span></a></th><td>" +
                            r[2].str() + "</td><td>" + r[3].str() + "</td><td>" + r[4].str() +
                            "</td><td>" + r[5].str() + "</td><td>" + r[6].str() + "</td></tr>"),
                  std::string::npos)
            << r[0];
    }
    EXPECT_EQ(rows, 10);
    for (const char* name : {"macro", "weighted"}) {
        ASSERT_TRUE(std::regex_search(
            evaluate.out, m,
            std::regex(std::string("\n") + name + " +([0-9.]+ %) +([0-9.]+ %) +([0-9.]+ %)\n")));
        EXPECT_NE(html.find(std::string(name) + " average</th><td>" + m[1].str() + "</td><td>" +
                            m[2].str() + "</td><td>" + m[3].str() + "</td></tr>"),
                  std::string::npos)
            << name;
    }
    // The totals: each label's images at the end of its row, 1797 in the corner.
    EXPECT_NE(html.find("<td class=\"total\">178</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"total\">1797</td></tr></tfoot>"), std::string::npos);
}

// The facts: the command line a shell takes back word for word, Morvex's version, the files
// with their images, size and bytes, and the legend for the measure's direction.
TEST(ReportGroupsTest, ThePageSaysWhatMadeItAndHowToReadIt) {
    TempDir dir;
    const std::string learn =
        dir.Write("it's a set.img", LabelledSetText({{"10", "01"}, {"01", "10"}}, {"a", "b"}));
    const std::string test = dir.Write("test.img", LabelledSetText({{"11", "01"}}, {"b"}));
    const std::string page = dir.File("page.html");
    const BatchRun run =
        RunBatch({"report", learn, test, "-o", page, "--measure", "tanimoto", "--limit", "7"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string html = TempDir::Read(page);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(html, m, std::regex("<dt>Command</dt><dd><code>(.*)</code></dd>")));
    // The line as the page shows it, the HTML escapes undone, read back by a shell.
    std::string line = std::regex_replace(m[1].str(), std::regex("&#39;"), "'");
    line = std::regex_replace(line, std::regex("&quot;"), "\"");
    line = std::regex_replace(line, std::regex("&amp;"), "&");
    if (!OnPath("bash").empty()) {
        const BatchRun words = RunProgram(OnPath("bash"), {"-c", "printf '%s|' " + line});
        EXPECT_EQ(words.out, "morvex-batch|report|" + learn + "|" + test + "|-o|" + page +
                                 "|--measure|tanimoto|--limit|7|");
    }
    EXPECT_TRUE(std::regex_search(html, std::regex("<dt>Made by</dt><dd>Morvex [0-9]+\\.[0-9]+")));
    struct stat st {};
    ASSERT_EQ(::stat(learn.c_str(), &st), 0);
    EXPECT_NE(
        html.find(": 2 images of 2 &times; 2 cells, " + std::to_string(st.st_size) + " bytes"),
        std::string::npos);
    EXPECT_NE(html.find("a similarity, the larger the nearer"), std::string::npos);
    EXPECT_NE(html.find("A row marked &#x2717; is a mistake"), std::string::npos);
    RunBatch({"report", learn, test, "-o", page, "--measure", "hamming"});
    EXPECT_NE(TempDir::Read(page).find("a distance, the smaller the nearer"), std::string::npos);
}

// Shell quoting: plain words as they are, others quoted so that a shell reads them back, and
// words holding what a reader could not see as $'...' escapes.
TEST(ReportGroupsTest, ShellLineQuotesSoAShellReadsTheWordsBack) {
    const struct {
        std::vector<std::string> words;
        std::string line;
    } cases[] = {
        {{"report", "a/b-c_d.img", "--limit=3"}, "report a/b-c_d.img --limit=3"},
        {{"two words", ""}, "'two words' ''"},
        {{"it's", "$HOME", "*"}, "'it'\\''s' '$HOME' '*'"},
        {{"x\xff"}, "$'x\\xFF'"},
        {{"\xe2\x80\xae evil"}, "$'\\u202E evil'"},
        {{"a\\b'\x01"}, "$'a\\\\b\\'\\x01'"},
        {{"caf\xc3\xa9"}, "'caf\xc3\xa9'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellLine(c.words), c.line);
        if (OnPath("bash").empty())
            continue;
        std::string want;
        for (const std::string& w : c.words)
            want += w + "|";
        EXPECT_EQ(RunProgram(OnPath("bash"), {"-c", "printf '%s|' " + c.line}).out, want) << c.line;
    }
}

// Labels that differ look different: a byte that is no UTF-8 is its own escape (not one
// replacement character for all), a character that reverses or hides text is escaped, and an
// escape is drawn apart from a label's own backslash.
TEST(ReportGroupsTest, LabelsLookAsDistinctAsTheyAre) {
    const auto escape = [](const std::string& e) {
        return "<span class=\"escape\">" + e + "</span>";
    };
    const auto label = [](const std::string& inner) {
        return "<span class=\"label\">" + inner + "</span>";
    };
    const struct {
        std::string text, html;
    } cases[] = {
        {"8", label("8")},
        {"x\xff", label(std::string("x") + escape("\\xFF"))},
        {"x\xfe", label(std::string("x") + escape("\\xFE"))},
        {"\xe2\x80\xae evil", label(escape("\\u202E") + " evil")},
        {"a\xe2\x80\x8b"
         "b",
         label(std::string("a") + escape("\\u200B") + "b")},
        {"\xef\xbb\xbf"
         "1",
         label(escape("\\uFEFF") + "1")},
        {"a\x1b[2J", label(std::string("a") + escape("\\x1B") + "[2J")},
        {"\xc2\x85", label(escape("\\u0085"))},
        {"\xe2\x80", label(escape("\\xE2") + escape("\\x80"))},
        {"\\xFF", label("\\xFF")},
        {"caf\xc3\xa9 <b>", label("caf\xc3\xa9 &lt;b&gt;")},
        {" 8 ", label(" 8 ")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlLabel(c.text), c.html) << c.text;
}

// A labelled test image whose best learning image has no label: report refuses the sets as
// evaluate does, with the same error.
TEST(ReportGroupsTest, AnUnlabelledLearningImageIsRefusedAsEvaluateRefusesIt) {
    TempDir dir;
    const std::string learn =
        dir.Write("learn.img", LabelledSetText({{"10", "01"}, {"01", "10"}}, {"a", ""}));
    const std::string test = dir.Write("test.img", LabelledSetText({{"01", "10"}}, {"a"}));
    const std::string page = dir.File("page.html");
    const BatchRun report = RunBatch({"report", learn, test, "-o", page});
    const BatchRun evaluate = RunBatch({"evaluate", learn, test});
    EXPECT_EQ(report.exitCode, 1);
    EXPECT_EQ(evaluate.exitCode, 1);
    EXPECT_EQ(report.err, evaluate.err);
    EXPECT_EQ(report.err, "morvex-batch: " + learn +
                              ": image 2 has no label (the text of its separator line), and "
                              "evaluate needs one on every image\n");
    EXPECT_EQ(TempDir::Read(page), "");
    // Without labels on the test images the page has no figures and needs none.
    const std::string bare = dir.Write("bare.img", LabelledSetText({{"01", "10"}}, {""}));
    EXPECT_EQ(RunBatch({"report", learn, bare, "-o", page}).exitCode, 0);
}

}  // namespace
