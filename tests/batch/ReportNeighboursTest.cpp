// report --k and --ties vote: each row's voters and vote on the page, held against classify's
// lines and evaluate's predictions on small sets where equal values are the rule; the facts and
// the legend; k cut where the learning set is smaller; and --k 1 the page it always was.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/batch/ReferenceSets.h"
#include "tests/batch/ReportSupport.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kRows = 2, kCols = 3, kCells = kRows * kCols;

// Up to count images of 2 x 3 cells from four patterns, the full image among them, so that
// equal values are everywhere; labels drawn from two to four numbers.
std::vector<Image> Draw(std::mt19937& rng, int count) {
    return DrawFewPatterns(rng, count, kCells, false, 2);
}

std::string Plain(const std::string& markup) {
    return std::regex_replace(markup, std::regex("<[^>]*>"), "");
}

// "Dt[17] =   4.2426" as classify's neighbour lines give it: "Dt =   4.2426".
std::string WithoutNumber(const std::string& value) {
    return std::regex_replace(value, std::regex(R"(\[[0-9]+\])"), "");
}

// What a row of a voting page says, read back.
struct VoteRow {
    int test = 0;
    std::string testCaption;  // "test 3 (10)"
    std::string vote;         // "vote 10, 2 of 3, tied 4", empty for a row without one
    struct Voter {
        int n;
        std::string caption, value;
    };
    std::vector<Voter> voters;
    std::string more;  // the line that counts the voters not pictured
    bool mistake = false;
};

std::vector<VoteRow> VoteRows(const std::string& page) {
    static const std::regex caption("<figcaption>(test [^<]*(<span[^>]*>[^<]*</span>\\))?)"),
        vote("<span class=\"vote\">(.*?)</span>(<figure>|<span class=\"more\">|</div>)"),
        voter(
            "alt=\"learning image ([0-9]+), neighbour [0-9]+\"><figcaption>(.*?)<br><code "
            "class=\"value\">([^<]*)</code>"),
        more("<span class=\"more\">([^<]*)</span>");
    std::vector<VoteRow> rows;
    for (const PageRow& r : PageRows(page)) {
        VoteRow row;
        row.test = r.test;
        std::smatch m;
        if (std::regex_search(r.text, m, caption))
            row.testCaption = Plain(m[1]);
        if (std::regex_search(r.text, m, vote))
            row.vote = Plain(m[1]);
        for (auto it = std::sregex_iterator(r.text.begin(), r.text.end(), voter);
             it != std::sregex_iterator(); ++it)
            row.voters.push_back({std::stoi((*it)[1]), Plain((*it)[2]), (*it)[3]});
        if (std::regex_search(r.text, m, more))
            row.more = m[1];
        row.mistake = r.text.find("labels differ") != std::string::npos;
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(),
              [](const VoteRow& a, const VoteRow& b) { return a.test < b.test; });
    return rows;
}

// The page's rows as classify --k prints them: the vote line, then a line per voter.
std::string AsClassifyLines(const std::vector<VoteRow>& rows) {
    std::string out;
    for (const VoteRow& row : rows) {
        if (row.vote.empty())
            continue;
        out += row.testCaption + ": " + row.vote + "\n";
        for (const VoteRow::Voter& v : row.voters)
            out += "  " + v.caption + ", " + WithoutNumber(v.value) + "\n";
    }
    return out;
}

class ReportNeighboursTest : public ::testing::Test {
protected:
    std::string Page() const { return TempDir::Read(dir.File("page.html")); }
    TempDir dir;
};

// Train and test: every row's vote words and its voters (numbers, labels, values, in the
// order) are classify --k's lines, for k below, at and past the learning set's size, both tie
// rules and every kind of measure.
TEST_F(ReportNeighboursTest, EachRowsVotersAndVoteAreClassifysLines) {
    std::mt19937 rng(31);
    const std::vector<std::vector<std::string>> measures = {{"--measure", "hamming"},
                                                            {"--measure", "tanimoto"},
                                                            {"--order", "2"},
                                                            {"--moments", "--order", "1"}};
    int rowsSeen = 0, tiedSeen = 0, cutSeen = 0, mistakesSeen = 0, unlabelledSeen = 0;
    for (int round = 0; round < 4; ++round) {
        std::vector<Image> learn = Draw(rng, 6 + round);
        std::vector<Image> test = Draw(rng, 8);
        // The last round without labels: the rows say "3 nearest" instead of a vote.
        if (round == 3)
            for (std::vector<Image>* set : {&learn, &test})
                for (Image& image : *set)
                    image.label.clear();
        const std::string learnFile = dir.Write("learn.img", SetText(learn, kRows, kCols));
        const std::string testFile = dir.Write("test.img", SetText(test, kRows, kCols));
        for (const auto& measure : measures)
            for (const char* ties : {"order", "vote"})
                for (const int k : {1, 2, 3, 5, 8}) {
                    if (k == 1 && std::string(ties) == "order")
                        continue;  // no vote to show
                    SCOPED_TRACE(measure.back() + " --ties " + ties + " --k " + std::to_string(k) +
                                 " round " + std::to_string(round));
                    std::vector<std::string> options = {"--k", std::to_string(k), "--ties", ties};
                    options.insert(options.end(), measure.begin(), measure.end());
                    std::vector<std::string> classify = {"classify", learnFile, testFile};
                    classify.insert(classify.end(), options.begin(), options.end());
                    const BatchRun expected = RunBatch(classify);
                    std::vector<std::string> report = {
                        "report", learnFile, testFile, "-o", dir.File("page.html"), "--jobs", "3"};
                    report.insert(report.end(), options.begin(), options.end());
                    const BatchRun run = RunBatch(report);
                    EXPECT_EQ(run.exitCode, expected.exitCode) << run.err;
                    EXPECT_EQ(run.err, expected.err);
                    const std::string page = Page();
                    const std::vector<VoteRow> rows = VoteRows(page);
                    EXPECT_EQ(AsClassifyLines(rows), expected.out);
                    for (const VoteRow& row : rows) {
                        rowsSeen += !row.vote.empty();
                        tiedSeen += row.vote.find(", tied ") != std::string::npos;
                        cutSeen += row.vote.find(", k cut to ") != std::string::npos;
                        mistakesSeen += row.mistake;
                        unlabelledSeen += row.vote.find(" nearest") != std::string::npos;
                        // A mistake is a vote for another label than the test image's.
                        if (!row.vote.empty() && round < 3) {
                            const std::string right =
                                "vote " + test[std::size_t(row.test - 1)].label + ",";
                            EXPECT_EQ(row.mistake, row.vote.rfind(right, 0) != 0) << row.vote;
                        }
                    }
                    EXPECT_NE(
                        page.find("<dt>Vote</dt><dd>k = " + std::to_string(k) + ", ties: " + ties),
                        std::string::npos);
                    // Past the set's size every row says k was cut, and so do the facts.
                    const bool cut = std::size_t(k) > learn.size() &&
                                     std::any_of(rows.begin(), rows.end(),
                                                 [](const VoteRow& r) { return !r.vote.empty(); });
                    EXPECT_EQ(page.find("; k cut to " + std::to_string(learn.size()) +
                                        ": fewer learning images") != std::string::npos,
                              cut);
                }
    }
    EXPECT_GT(rowsSeen, 500);
    EXPECT_GT(tiedSeen, 50);
    EXPECT_GT(cutSeen, 20);
    EXPECT_GT(mistakesSeen, 50);
    EXPECT_GT(unlabelledSeen, 50);
}

// Hold-one-out: each row's vote is evaluate's prediction, its mistakes evaluate's, and the
// accuracy and the ties row evaluate's lines, for every k and both tie rules; with fewer
// images than k each row says how far k was cut.
TEST_F(ReportNeighboursTest, HoldOneOutVotesAreEvaluatesPredictions) {
    std::mt19937 rng(34);
    const std::vector<Image> set = Draw(rng, 9);
    const std::string file = dir.Write("set.img", SetText(set, kRows, kCols));
    for (const char* measure : {"hamming", "tanimoto"})
        for (const char* ties : {"order", "vote"})
            for (const int k : {1, 3, 4, 9}) {
                SCOPED_TRACE(std::string(measure) + " --ties " + ties + " --k " +
                             std::to_string(k));
                const std::vector<std::string> options = {"--measure",       measure,  "--k",
                                                          std::to_string(k), "--ties", ties};
                std::vector<std::string> args = {"report", file, "-o", dir.File("page.html")};
                args.insert(args.end(), options.begin(), options.end());
                const BatchRun run = RunBatch(args);
                ASSERT_EQ(run.exitCode, 0) << run.err;
                std::vector<std::string> eval = {"evaluate", file};
                eval.insert(eval.end(), options.begin(), options.end());
                const BatchRun text = RunBatch(eval);
                eval.push_back("--csv");
                const BatchRun csv = RunBatch(eval);
                ASSERT_EQ(csv.exitCode, 0) << csv.err;
                const std::string page = Page();
                std::smatch m;
                ASSERT_TRUE(std::regex_search(text.out, m, std::regex("\nright: ([^\n]+)\n")));
                EXPECT_NE(page.find("<dt>Accuracy</dt><dd>right: " + m[1].str() + "</dd>"),
                          std::string::npos)
                    << m[1];
                ASSERT_TRUE(std::regex_search(text.out, m, std::regex("\nties: ([^\n]+)\n")));
                EXPECT_NE(page.find("<dt>Ties</dt><dd>" + m[1].str() + "</dd>"), std::string::npos)
                    << m[1];
                if (k == 1 && std::string(ties) == "order")
                    continue;
                const std::vector<VoteRow> rows = VoteRows(page);
                ASSERT_EQ(rows.size(), set.size());
                std::istringstream lines(csv.out);
                std::string line;
                std::getline(lines, line);
                for (const VoteRow& row : rows) {
                    ASSERT_TRUE(std::getline(lines, line));
                    // image,label,learning,predicted,right,tied,label_may_change
                    std::vector<std::string> f;
                    std::stringstream fields(line);
                    for (std::string x; std::getline(fields, x, ',');)
                        f.push_back(x);
                    ASSERT_EQ(f.size(), 7u) << line;
                    EXPECT_EQ(std::to_string(row.test), f[0]);
                    EXPECT_EQ(row.vote.rfind("vote " + f[3] + ", ", 0), 0u) << row.vote;
                    EXPECT_EQ(row.mistake, f[4] == "0") << line;
                    // The image itself never votes for itself.
                    for (const VoteRow::Voter& v : row.voters)
                        EXPECT_NE(v.n, row.test);
                    const bool cut = std::size_t(k) >= set.size();
                    EXPECT_EQ(row.vote.find(", k cut to " + std::to_string(set.size() - 1)) !=
                                  std::string::npos,
                              cut)
                        << row.vote;
                    if (std::string(ties) == "order") {
                        EXPECT_EQ(row.voters.size(), std::min<std::size_t>(k, set.size() - 1));
                    }
                }
            }
}

// Where more images vote than a row pictures (equal copies under --ties vote) the row pictures
// the first ones and counts the rest, its vote still that of them all.
TEST_F(ReportNeighboursTest, ARowPicturesAHundredVotersAndCountsTheRest) {
    std::vector<Image> learn(130, Image{Cells{1, 1, 0, 0, 0, 0}, "1"});
    for (std::size_t n = 0; n < 40; ++n)
        learn[n * 3].label = "2";
    const std::string learnFile = dir.Write("learn.img", SetText(learn, kRows, kCols));
    const std::string testFile =
        dir.Write("test.img", SetText({Image{Cells{1, 0, 0, 0, 0, 0}, "2"}}, kRows, kCols));
    const BatchRun expected = RunBatch(
        {"classify", learnFile, testFile, "--measure", "hamming", "--k", "2", "--ties", "vote"});
    const BatchRun run = RunBatch({"report", learnFile, testFile, "--measure", "hamming", "--k",
                                   "2", "--ties", "vote", "-o", dir.File("page.html")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<VoteRow> rows = VoteRows(Page());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].vote, "vote 1, 90 of 130");
    ASSERT_EQ(rows[0].voters.size(), 100u);
    EXPECT_EQ(rows[0].more, "and 30 more voters at the last one&rsquo;s value");
    EXPECT_TRUE(rows[0].mistake);
    // The pictured ones are classify's first hundred.
    std::string lines = rows[0].testCaption + ": " + rows[0].vote + "\n";
    for (const VoteRow::Voter& v : rows[0].voters)
        lines += "  " + v.caption + ", " + WithoutNumber(v.value) + "\n";
    EXPECT_EQ(expected.out.rfind(lines, 0), 0u);
}

// --k 1 and --ties order are the page without them, byte for byte but for the command line it
// names; a voting page is the same for any number of threads, and says what it shows.
TEST_F(ReportNeighboursTest, KOneIsThePageWithoutItAndAVotingPageSaysItsRule) {
    const std::string digits = MORVEX_FIXTURES "/../../examples/handwritten-digits.img";
    const auto withoutCommand = [](const std::string& page) {
        return std::regex_replace(page, std::regex("<dt>Command</dt>.*\n"), "");
    };
    for (const char* measure : {"hamming", "tanimoto"}) {
        const std::string plain = dir.File("plain.html"), one = dir.File("one.html");
        ASSERT_EQ(RunBatch({"report", digits, "--measure", measure, "-o", plain}).exitCode, 0);
        ASSERT_EQ(RunBatch({"report", digits, "--measure", measure, "--k", "1", "--ties", "order",
                            "-o", one})
                      .exitCode,
                  0);
        const std::string page = TempDir::Read(plain);
        EXPECT_EQ(withoutCommand(TempDir::Read(one)), withoutCommand(page)) << measure;
        EXPECT_EQ(page.find("<dt>Vote</dt>"), std::string::npos);
        EXPECT_EQ(page.find("class=\"voters\""), std::string::npos);
    }
    const std::string many = dir.File("many.html"), single = dir.File("single.html");
    ASSERT_EQ(RunBatch({"report", digits, "--k", "5", "--ties", "vote", "--limit", "300", "--jobs",
                        "6", "-o", many})
                  .exitCode,
              0);
    ASSERT_EQ(RunBatch({"report", digits, "--k", "5", "--ties", "vote", "--limit", "300", "--jobs",
                        "1", "-o", single})
                  .exitCode,
              0);
    const std::string page = TempDir::Read(many);
    EXPECT_EQ(withoutCommand(page), withoutCommand(TempDir::Read(single)));
    EXPECT_NE(page.find("<dt>Vote</dt><dd>k = 5, ties: vote</dd>"), std::string::npos);
    EXPECT_NE(page.find("Every learning image at least as near as the 5th votes (--k 5 --ties "
                        "vote)"),
              std::string::npos);
    EXPECT_NE(page.find("the smaller sum of distances"), std::string::npos);
    if (!OnPath("tidy").empty()) {
        const BatchRun tidy = Tidy(many);
        EXPECT_EQ(tidy.exitCode, 0) << tidy.err;
        EXPECT_EQ(tidy.err + tidy.out, "");
    }

    const struct {
        std::vector<std::string> args;
        std::string error;
    } usage[] = {
        {{"--k", "0"}, "--k takes a whole number from 1 to 100"},
        {{"--k", "101"}, "--k takes a whole number from 1 to 100"},
        {{"--k", "1,3"}, "--k takes a whole number from 1 to 100"},
        {{"--ties", "first"}, "--ties is order or vote, not 'first'"},
    };
    for (const auto& c : usage) {
        std::vector<std::string> args = {"report", digits, "-o", dir.File("bad.html")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 2) << c.error;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

}  // namespace
