// morvex-batch classify on generated sets of thousands of small images, where equal values are
// the rule: for every pixel measure, the best learning image and its value text of every test
// image are those that the measures' definitions and tie rules give, computed here in plain
// loops one cell at a time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "classify/ValueText.h"
#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kRows = 6, kCols = 7, kCells = kRows * kCols;
using Cells = std::vector<uint8_t>;

// Minkowski distance of order m between two pixel vectors, as defined: the differences and
// powers formed in extended, rounded to double where the definition says.
double Minkowski(const Cells& a, const Cells& b, int m) {
    double s = 0.0;
    for (int k = 0; k < kCells; ++k) {
        const long double diff = static_cast<long double>(a[k]) - static_cast<long double>(b[k]);
        if (m == 1) {
            const double d = fabsl(diff);
            s = static_cast<long double>(s) + d;
        } else if (m == 2) {
            const double t = diff * diff;
            s = static_cast<long double>(s) + t;
        } else {
            const double d = fabsl(diff);
            s = static_cast<long double>(d) * d * d + s;
        }
    }
    if (m == 2)
        return static_cast<double>(sqrtl(s));
    if (m == 3)
        return static_cast<long double>(s) < 1e-6L
                   ? 0.0
                   : static_cast<double>(expl(logl(s) * (1.0L / 3.0L)));
    return s;
}

int Hamming(const Cells& a, const Cells& b) {
    int count = 0;
    for (int k = 0; k < kCells; ++k)
        count += a[k] != b[k];
    return count;
}

double Tanimoto(const Cells& a, const Cells& b) {
    int both = 0, either = 0;
    for (int k = 0; k < kCells; ++k) {
        both += a[k] && b[k];
        either += a[k] || b[k];
    }
    return static_cast<double>(static_cast<long double>(both) / either);
}

TestImage Rows(const Cells& cells) {
    TestImage rows;
    for (int r = 0; r < kRows; ++r) {
        std::string row;
        for (int c = 0; c < kCols; ++c)
            row += cells[r * kCols + c] ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

TEST(ExactnessTest, EveryTestImagesBestAndValueAreTheDefinitions) {
    std::mt19937 rng(2024);
    // Cells half figure, none blank (Tanimoto of two blank images has no value); a tenth of
    // the learning images repeat an earlier one and a fifth of the test images are copies, so
    // that equal smallest distances and equal largest similarities occur at every value.
    auto random = [&] {
        Cells cells(kCells);
        for (uint8_t& cell : cells)
            cell = rng() & 1;
        cells[rng() % kCells] = 1;
        return cells;
    };
    std::vector<Cells> learn, test;
    for (int n = 0; n < 2500; ++n)
        learn.push_back(n > 0 && rng() % 10 == 0 ? learn[rng() % n] : random());
    for (int n = 0; n < 400; ++n)
        test.push_back(rng() % 5 == 0 ? learn[rng() % learn.size()] : random());
    std::vector<TestImage> learnRows, testRows;
    for (const Cells& c : learn)
        learnRows.push_back(Rows(c));
    for (const Cells& c : test)
        testRows.push_back(Rows(c));
    TempDir dir;
    const std::string learnFile = dir.Write("learn.img", SetFileText(learnRows, kRows, kCols));
    const std::string testFile = dir.Write("test.img", SetFileText(testRows, kRows, kCols));

    struct Measure {
        std::vector<std::string> options;
        bool similarity;
        std::string prefix;
        std::function<double(const Cells&, const Cells&)> value;
    };
    const Measure measures[] = {
        {{}, false, "Dt = ", [](const Cells& a, const Cells& b) { return Minkowski(a, b, 1); }},
        {{"--order", "2"},
         false,
         "Dt = ",
         [](const Cells& a, const Cells& b) { return Minkowski(a, b, 2); }},
        {{"--order", "3"},
         false,
         "Dt = ",
         [](const Cells& a, const Cells& b) { return Minkowski(a, b, 3); }},
        {{"--measure", "hamming"},
         false,
         "Dh = ",
         [](const Cells& a, const Cells& b) { return double(Hamming(a, b)); }},
        {{"--measure", "tanimoto"}, true, "Dt = ", Tanimoto},
    };
    for (const Measure& m : measures) {
        SCOPED_TRACE(::testing::PrintToString(m.options));
        std::string want;
        // Test images whose best value more than one learning image has: the rule decides.
        size_t decided = 0;
        for (size_t t = 0; t < test.size(); ++t) {
            size_t best = 0;
            double bestValue = m.value(test[t], learn[0]);
            for (size_t n = 1; n < learn.size(); ++n) {
                const double v = m.value(test[t], learn[n]);
                // The first smallest distance, the last largest similarity.
                if (m.similarity ? v >= bestValue : v < bestValue) {
                    best = n;
                    bestValue = v;
                }
            }
            size_t atBest = 0;
            for (const Cells& l : learn)
                atBest += m.value(test[t], l) == bestValue;
            decided += atBest > 1;
            const std::string text =
                m.prefix == "Dh = " ? std::to_string(int(bestValue)) : ValueText(bestValue);
            want += "test " + std::to_string(t + 1) + ": learning " + std::to_string(best + 1) +
                    ", " + m.prefix + text + "\n";
        }
        EXPECT_GT(decided, test.size() / 8);
        std::vector<std::string> args = {"classify", learnFile, testFile};
        args.insert(args.end(), m.options.begin(), m.options.end());
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, want);
    }
}

}  // namespace
