// morvex-batch's k nearest neighbours, votes and ties, held against a reference written here
// from the rules by brute force: every order of the learning images that keeps their values in
// order is tried, its first k vote, and what the program says of ties and ranges must be what
// those orders give. Small generated sets where equal values are the rule: copies, blank and
// full images, many labels, k from 1 to 9, at and past the set size; every measure choice,
// train/test and hold-one-out, and the same bytes for any number of jobs.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/batch/ReferenceSets.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kRows = 2, kCols = 3, kCells = kRows * kCols;

struct Choice {
    std::vector<std::string> options;
    bool similarity;
    // The value of a pair by the definition; moments are read from classify --csv.
    int m;  // 1 to 3: Minkowski; 4 Hamming; 5 Tanimoto; 0 moments (order moments)
    int order = 1;
};
const Choice kChoices[] = {
    {{"--order", "1"}, false, 1},
    {{"--order", "2"}, false, 2},
    {{"--order", "3"}, false, 3},
    {{"--measure", "hamming"}, false, 4},
    {{"--measure", "tanimoto"}, true, 5},
    {{"--moments", "--order", "1"}, false, 0, 1},
    {{"--moments", "--order", "2"}, false, 0, 2},
};

// values[t][n]: test image t against learning image n (both from 0), NaN where it has none.
using Values = std::vector<std::vector<double>>;

double Parse(const std::string& text) {
    double v = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Every pair's value: by the definition on the pixels, from the program's full-precision rows
// with moments (only the choice of neighbours is under test there). Empty where an image's
// moments fail (such as those of a full image, whose spread is 0 in no direction).
Values PairValues(const Choice& c, const std::vector<Image>& learn, const std::vector<Image>& test,
                  const std::string& learnFile, const std::string& testFile) {
    Values v(test.size(), std::vector<double>(learn.size()));
    if (c.m == 0) {
        const BatchRun run = RunBatch({"classify", learnFile, testFile, "--moments", "--order",
                                       std::to_string(c.order), "--csv", "--jobs", "1"});
        if (run.exitCode != 0)
            return {};
        std::istringstream rows(run.out);
        std::string row;
        std::getline(rows, row);
        while (std::getline(rows, row)) {
            const std::size_t a = row.find(','), b = row.find(',', a + 1);
            v[std::stoul(row.substr(0, a)) - 1][std::stoul(row.substr(a + 1, b - a - 1)) - 1] =
                Parse(row.substr(b + 1));
        }
        return v;
    }
    for (std::size_t t = 0; t < test.size(); ++t)
        for (std::size_t n = 0; n < learn.size(); ++n) {
            const Cells &a = test[t].cells, &b = learn[n].cells;
            v[t][n] = c.m <= 3 ? Minkowski(a, b, c.m) : c.m == 4 ? Hamming(a, b) : Tanimoto(a, b);
        }
    return v;
}

// The labels' order: as numbers, as the sets here use only numbers.
bool LabelBefore(const std::string& a, const std::string& b) {
    return std::stod(a) < std::stod(b);
}

// What the reference gives one test image at one k.
struct Answer {
    std::string vote;
    int votes = 0, voters = 0, tied = 0;
    std::set<std::string> possible;  // the labels every value-keeping order gives
    std::vector<std::size_t> shown;  // the voters (from 1) in the window's order
};

// The vote of the first voters of order: most votes, a vote tie to the label met first.
std::string OrderVote(const std::vector<std::size_t>& voters, const std::vector<Image>& learn,
                      int* votes) {
    std::map<std::string, int> count;
    for (std::size_t n : voters)
        ++count[learn[n].label];
    int most = 0;
    for (const auto& [l, c] : count)
        most = std::max(most, c);
    for (std::size_t n : voters)
        if (count[learn[n].label] == most) {
            *votes = most;
            return learn[n].label;
        }
    return "";
}

Answer Reference(const std::vector<double>& values, const std::vector<Image>& learn,
                 std::size_t leaveOut, bool similarity, int k, bool voteRule) {
    std::vector<std::size_t> images;
    for (std::size_t n = 0; n < learn.size(); ++n)
        if (n + 1 != leaveOut)
            images.push_back(n);
    auto nearer = [&](std::size_t a, std::size_t b) {
        return similarity ? values[a] > values[b] : values[a] < values[b];
    };
    // The window's order: of equal distances the first, of equal shares the last.
    std::vector<std::size_t> window = images;
    std::stable_sort(window.begin(), window.end(), nearer);
    if (similarity)
        for (std::size_t i = 0; i < window.size();) {
            std::size_t j = i;
            while (j < window.size() && values[window[j]] == values[window[i]])
                ++j;
            std::reverse(window.begin() + long(i), window.begin() + long(j));
            i = j;
        }
    Answer a;
    const std::size_t take = std::min<std::size_t>(k, window.size());
    const double kth = values[window[take - 1]];
    std::vector<std::size_t> voters(window.begin(), window.begin() + long(take));
    for (std::size_t i = take; i < window.size(); ++i)
        a.tied += values[window[i]] == kth;
    if (a.tied > 0)
        for (std::size_t i = 0; i < window.size(); ++i)
            a.tied += values[window[i]] == kth && i < take;
    if (voteRule) {
        for (std::size_t i = take; i < window.size(); ++i)
            if (values[window[i]] == kth)
                voters.push_back(window[i]);
        std::map<std::string, std::pair<int, double>> tally;  // votes, sum of values in order
        for (std::size_t n : voters) {
            ++tally[learn[n].label].first;
            tally[learn[n].label].second += values[n];
        }
        std::string best;
        for (const auto& [l, t] : tally) {
            if (best.empty()) {
                best = l;
                continue;
            }
            const auto& b = tally[best];
            const bool better = t.first != b.first ? t.first > b.first
                                : t.second != b.second
                                    ? (similarity ? t.second > b.second : t.second < b.second)
                                    : LabelBefore(l, best);
            if (better)
                best = l;
        }
        a.vote = best;
        a.votes = tally[best].first;
        a.possible = {best};
    } else {
        a.vote = OrderVote(voters, learn, &a.votes);
        // Every order of the images that keeps the values in order.
        std::vector<std::size_t> perm = images;
        std::sort(perm.begin(), perm.end());
        do {
            bool keeps = true;
            for (std::size_t i = 1; i < perm.size() && keeps; ++i)
                keeps = !nearer(perm[i], perm[i - 1]);
            if (!keeps)
                continue;
            int votes = 0;
            a.possible.insert(OrderVote({perm.begin(), perm.begin() + long(take)}, learn, &votes));
        } while (std::next_permutation(perm.begin(), perm.end()));
    }
    a.voters = int(voters.size());
    a.shown = voters;
    return a;
}

std::string Numbers(const std::vector<std::size_t>& shown) {
    std::string text;
    for (std::size_t n : shown)
        text += std::string(text.empty() ? "" : " ") + std::to_string(n + 1);
    return text;
}

// A learning set of up to 7 images of 2 x 3 cells from few patterns (so that values are equal
// everywhere), blank and full among them, labels drawn from up to four numbers.
std::vector<Image> Draw(std::mt19937& rng, int count, bool blanks) {
    return DrawFewPatterns(rng, count, kCells, blanks, 1);
}

TEST(NeighboursTest, VotesTiesAndRangesAreWhatEveryOrderGives) {
    std::mt19937 rng(29);
    TempDir dir;
    int tiedSeen = 0, changingSeen = 0, cutSeen = 0, momentsSeen = 0;
    for (int round = 0; round < 14; ++round) {
        const bool holdOneOut = round % 2 == 1;
        const int learnCount = 2 + round % 6;
        // The moments of a blank image fail, and Tanimoto of two blank images: the sets with
        // blanks are tried without those.
        const bool blanks = round % 3 == 0;
        const std::vector<Image> learn = Draw(rng, learnCount, blanks);
        const std::vector<Image> test = holdOneOut ? learn : Draw(rng, 5, false);
        const std::string learnFile = dir.Write("learn.img", SetText(learn, kRows, kCols));
        const std::string testFile =
            holdOneOut ? learnFile : dir.Write("test.img", SetText(test, kRows, kCols));
        for (const Choice& c : kChoices) {
            if (blanks && (c.m == 0 || c.m == 5))
                continue;
            SCOPED_TRACE(::testing::PrintToString(c.options) + " round " + std::to_string(round));
            const Values values = PairValues(c, learn, test, learnFile, testFile);
            if (values.empty())
                continue;
            momentsSeen += c.m == 0;
            for (const bool voteRule : {false, true}) {
                const std::string ties = voteRule ? "vote" : "order";
                std::vector<std::string> evalArgs = {"evaluate", learnFile};
                if (!holdOneOut)
                    evalArgs.push_back(testFile);
                evalArgs.insert(evalArgs.end(), c.options.begin(), c.options.end());
                evalArgs.insert(evalArgs.end(), {"--ties", ties, "--k", "1,2,3,5,7,9"});
                const BatchRun eval = RunBatch(evalArgs);
                ASSERT_EQ(eval.exitCode, 0) << eval.err;
                for (const int k : {1, 2, 3, 5, 7, 9}) {
                    SCOPED_TRACE("--k " + std::to_string(k) + " --ties " + ties);
                    std::string rows = "test,vote,votes,voters,tied,label_may_change,neighbours\n";
                    int right = 0, fewest = 0, most = 0, tied = 0, changing = 0;
                    for (std::size_t t = 0; t < test.size(); ++t) {
                        const Answer a = Reference(values[t], learn, holdOneOut ? t + 1 : 0,
                                                   c.similarity, k, voteRule);
                        const bool isTied = a.tied > 0;
                        rows += std::to_string(t + 1) + "," + a.vote + "," +
                                std::to_string(a.votes) + "," + std::to_string(a.voters) + "," +
                                std::to_string(isTied && !voteRule ? a.tied : 0) + "," +
                                (a.possible.size() > 1 ? "1" : "0") + "," + Numbers(a.shown) + "\n";
                        right += a.vote == test[t].label;
                        fewest += a.possible == std::set<std::string>{test[t].label};
                        most += a.possible.count(test[t].label) > 0;
                        tied += isTied;
                        changing += a.possible.size() > 1;
                        cutSeen += a.voters < k && !voteRule;
                    }
                    tiedSeen += tied;
                    changingSeen += changing;
                    if (!holdOneOut) {  // classify has no hold-one-out
                        std::vector<std::string> args = {"classify", learnFile, testFile,
                                                         "--csv",    "--k",     std::to_string(k),
                                                         "--ties",   ties};
                        args.insert(args.end(), c.options.begin(), c.options.end());
                        const BatchRun run = RunBatch(args);
                        EXPECT_EQ(run.out, rows);
                    }
                    const std::string prefix = "k = " + std::to_string(k) + ", ";
                    const std::string total = std::to_string(test.size());
                    EXPECT_NE(eval.out.find(prefix + "right: " + std::to_string(right) + " of " +
                                            total + " "),
                              std::string::npos)
                        << eval.out;
                    const std::string tiesLine =
                        voteRule ? prefix + "ties: " + std::to_string(tied) + " tied, each"
                                 : prefix + "ties: " + std::to_string(tied) +
                                       " tied, label may change for " + std::to_string(changing) +
                                       "; right over every order: " + std::to_string(fewest) +
                                       " to " + std::to_string(most) + "\n";
                    EXPECT_NE(eval.out.find(tiesLine), std::string::npos) << tiesLine << "\n"
                                                                          << eval.out;
                }
            }
        }
    }
    // The sets are made to hold what is under test.
    EXPECT_GT(tiedSeen, 100);
    EXPECT_GT(changingSeen, 20);
    EXPECT_GT(cutSeen, 10);
    EXPECT_GT(momentsSeen, 4);
}

}  // namespace

namespace {

// The set file's images (label line and rows each) in a shuffled order.
std::string Shuffled(const std::string& text, int rows, std::mt19937& rng) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    std::vector<std::string> images;
    for (std::size_t first = 1; first + std::size_t(rows) < lines.size() + 1;
         first += std::size_t(rows) + 1) {
        std::string image;
        for (std::size_t i = first; i <= first + std::size_t(rows) && i < lines.size(); ++i)
            image += lines[i] + "\r\n";
        images.push_back(image);
    }
    std::shuffle(images.begin(), images.end(), rng);
    std::string out = lines[0] + "\r\n";
    for (const std::string& image : images)
        out += image;
    return out;
}

// Each row's first five fields: the test image, its vote, votes, voters and tied count.
std::string VoteColumns(const std::string& csv) {
    std::string out;
    std::istringstream rows(csv);
    for (std::string row; std::getline(rows, row);) {
        std::size_t at = 0;
        for (int i = 0; i < 5 && at != std::string::npos; ++i)
            at = row.find(',', at + 1);
        out += row.substr(0, at) + "\n";
    }
    return out;
}

}  // namespace

// No order of the learning images changes an answer under --ties vote: shuffled copies of the
// digits give every test image the same vote, and evaluate the same figures for every k; under
// the default order they do not.
TEST(NeighboursTest, ShuffledCopiesGiveTheSameVotes) {
    const std::string digits = MORVEX_FIXTURES "/../../examples/handwritten-digits.img";
    const std::string text = TempDir::Read(digits);
    TempDir dir;
    std::mt19937 rng(1797);
    std::string firstOrder;
    bool orderDiffers = false;
    for (int copy = 0; copy < 3; ++copy) {
        const std::string file =
            copy == 0 ? digits : dir.Write("shuffled.img", Shuffled(text, 8, rng));
        for (const char* measure : {"hamming", "tanimoto"}) {
            SCOPED_TRACE(std::string(measure) + " copy " + std::to_string(copy));
            const BatchRun csv = RunBatch({"classify", file, digits, "--measure", measure, "--k",
                                           "3", "--ties", "vote", "--csv", "--test", "41"});
            const BatchRun all = RunBatch({"classify", file, digits, "--measure", measure, "--k",
                                           "5", "--ties", "vote", "--csv"});
            const BatchRun eval = RunBatch(
                {"evaluate", file, "--measure", measure, "--k", "1,3,5", "--ties", "vote"});
            const BatchRun order = RunBatch({"evaluate", file, "--measure", measure});
            ASSERT_EQ(all.exitCode, 0) << all.err;
            // Held out, the images come in the shuffled order: the figures stay.
            const std::string figures = VoteColumns(csv.out) + VoteColumns(all.out) + eval.out;
            if (copy == 0)
                firstOrder += figures + order.out.substr(0, order.out.find("ties:"));
            else
                orderDiffers |= firstOrder.find(order.out.substr(0, order.out.find("ties:"))) ==
                                std::string::npos;
            EXPECT_NE(firstOrder.find(figures), std::string::npos);
        }
    }
    EXPECT_TRUE(orderDiffers);
}
