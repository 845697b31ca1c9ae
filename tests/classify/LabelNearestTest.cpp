// The nearest learning image of a label, as the report shows it beside a mistake: for every
// measure, on sets made to be full of equal values, the image, value and place are those that
// the window's own calculation gives when every line is made and all of them are put in the
// window's order, on the wide code and on the one every x86-64 runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "classify/Calculation.h"
#include "classify/LabelNearest.h"
#include "classify/Neighbours.h"
#include "imgsets/PackedSet.h"

namespace {

const TMeasureChoice kChoices[] = {
    {TMeasure::Minkowski, 1, false}, {TMeasure::Minkowski, 2, false},
    {TMeasure::Minkowski, 3, false}, {TMeasure::Hamming, 1, false},
    {TMeasure::Tanimoto, 1, false},  {TMeasure::Minkowski, 1, true},
    {TMeasure::Minkowski, 3, true},
};

// Every image one of a few patterns, so that most values are shared by many images; pattern 0
// is blank (Tanimoto of two blank images and the moments of one fault).
TPackedSet PatternSet(uint16_t count, uint8_t rows, uint8_t cols, std::mt19937& rng, int patterns,
                      bool blanks) {
    std::vector<std::vector<uint8_t>> pool(static_cast<std::size_t>(patterns));
    for (int p = 0; p < patterns; ++p)
        for (int k = 0; k < rows * cols; ++k)
            pool[std::size_t(p)].push_back(p == 0 && blanks ? 0 : uint8_t(rng() % 3 == 0));
    TPackedSet set;
    set.Reset(count, rows, cols);
    auto img = std::make_unique<TBinImg>();
    for (uint32_t n = 1; n <= count; ++n) {
        *img = TBinImg{};
        const auto& cells = pool[rng() % pool.size()];
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c)
                (*img)(r, c) = cells[std::size_t((r - 1) * cols + c - 1)];
        set.Pack(static_cast<uint16_t>(n), *img);
    }
    return set;
}

// From every line the calculation makes, in the window's order: the first image of label and
// its place; nothing where the calculation faults.
std::optional<TLabelNearest> Reference(const TTestVector& test, const TLearningSet& learn,
                                       const TMeasureChoice& choice,
                                       const std::vector<uint32_t>& labels, uint32_t label,
                                       uint16_t leaveOut) {
    std::vector<TNeighbour> all;
    try {
        CalculateLines(
            test, learn, choice,
            [&](const TResultLine& line) {
                all.push_back({line.N, line.Value});
            },
            TLineTexts::Skipped, nullptr, leaveOut);
    } catch (const MorvexError&) {
        return std::nullopt;
    }
    const TBestRule rule = MeasureRow(choice.Measure).Best;
    std::stable_sort(all.begin(), all.end(),
                     [&](const TNeighbour& a, const TNeighbour& b) { return Before(rule, a, b); });
    for (std::size_t i = 0; i < all.size(); ++i)
        if (labels[all[i].N - 1u] == label)
            return TLabelNearest{all[i].N, all[i].Value, uint32_t(i + 1)};
    return TLabelNearest{};
}

void ExpectTheReference(const TPackedSet& tests, const TPackedSet& learnSet, bool holdOneOut,
                        std::mt19937& rng, uint32_t labelCount) {
    TLearningSet learn;
    learn.SetImages(learnSet);
    learn.TakeAllFeatures();
    // A few labels, and one more that no learning image has.
    std::vector<uint32_t> labels(learn.Count());
    for (uint32_t& l : labels)
        l = 1 + rng() % labelCount;
    TTestVector test;
    for (const TMeasureChoice& choice : kChoices)
        for (const TSearchCode code : {TSearchCode::Widest, TSearchCode::Portable}) {
            SCOPED_TRACE("measure " + std::to_string(int(choice.Measure)) + " M " +
                         std::to_string(choice.M) + (choice.WithMoments ? " moments" : "") +
                         (code == TSearchCode::Widest ? " wide" : " portable"));
            TLabelNearestSearch search(learn, choice, labels, code);
            int differences = 0;
            for (uint32_t t = 1; t <= tests.Count() && differences < 5; ++t) {
                test.Set(tests, static_cast<uint16_t>(t));
                const uint16_t leaveOut = holdOneOut ? static_cast<uint16_t>(t) : 0;
                for (uint32_t label = 1; label <= labelCount + 1; ++label) {
                    const std::optional<TLabelNearest> want =
                        Reference(test, learn, choice, labels, label, leaveOut);
                    std::optional<TLabelNearest> got;
                    try {
                        got = search.Find(test, label, leaveOut);
                    } catch (const MorvexError&) {
                    }
                    const bool same = want.has_value() == got.has_value() &&
                                      (!want || (want->N == got->N && want->Place == got->Place &&
                                                 (want->N == 0 || want->Value == got->Value)));
                    if (!same) {
                        ++differences;
                        ADD_FAILURE()
                            << "test image " << t << ", label " << label << ": want "
                            << (want ? std::to_string(want->N) + " " + std::to_string(want->Place)
                                     : "a fault")
                            << ", got "
                            << (got ? std::to_string(got->N) + " " + std::to_string(got->Place)
                                    : "a fault");
                    }
                }
            }
        }
}

TEST(LabelNearestTest, EqualValuesPlaceTheLabelsImageAsTheWindowsOrderDoes) {
    std::mt19937 rng(5);
    // One word and three; counts of learning images on and off the blocks of eight and
    // sixteen; blank images among them or not.
    struct Case {
        uint8_t rows, cols;
        uint16_t learn, tests;
        int patterns;
        bool blanks;
        uint32_t labels;
    };
    const Case cases[] = {
        {7, 9, 203, 25, 6, false, 3}, {9, 15, 64, 20, 4, false, 2},    {9, 15, 77, 20, 9, true, 4},
        {3, 4, 17, 30, 3, false, 2},  {28, 28, 150, 10, 12, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + ", " +
                     std::to_string(c.learn) + " learning images");
        const TPackedSet learn = PatternSet(c.learn, c.rows, c.cols, rng, c.patterns, c.blanks);
        const TPackedSet tests = PatternSet(c.tests, c.rows, c.cols, rng, c.patterns, c.blanks);
        ExpectTheReference(tests, learn, false, rng, c.labels);
        // Hold-one-out: the image left out is no one's nearest and stands before no one.
        ExpectTheReference(learn, learn, true, rng, c.labels);
    }
}

TEST(LabelNearestTest, TheLabelOfTheImageLeftOutAloneHasNoNearest) {
    std::mt19937 rng(9);
    const TPackedSet set = PatternSet(20, 5, 5, rng, 3, false);
    TLearningSet learn;
    learn.SetImages(set);
    std::vector<uint32_t> labels(20, 1);
    labels[6] = 2;
    TTestVector test;
    test.Set(set, 7);
    for (const TMeasureChoice& choice : kChoices)
        for (const TSearchCode code : {TSearchCode::Widest, TSearchCode::Portable}) {
            TLabelNearestSearch search(learn, choice, labels, code);
            EXPECT_EQ(search.Find(test, 2, 7).N, 0);
            const TLabelNearest own = search.Find(test, 2, 0);
            EXPECT_EQ(own.N, 7);
            EXPECT_EQ(search.Find(test, 1, 7).Place, 1u);
        }
}

}  // namespace
