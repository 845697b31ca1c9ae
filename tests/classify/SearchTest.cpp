// The whole-table search that gives morvex-batch's summary: for every measure, on sets made to
// be full of equal values, the best image and value of each test image are those that
// CalculateLines (the window's own calculation, one line after another) gives, on every code
// the processor runs (AVX-512, AVX2, portable) alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "classify/Calculation.h"
#include "classify/Measures.h"
#include "classify/Neighbours.h"
#include "classify/TableSearch.h"
#include "imgsets/PackedSet.h"

namespace {

struct Choice {
    std::string name;
    TMeasureChoice choice;
};
// Every choice the measure table offers: each measure, and for one that takes the order each
// order on the pixels and on the moments.
std::vector<Choice> Choices() {
    std::vector<Choice> choices;
    for (const TMeasureRow& row : MeasureRows()) {
        if (!row.TakesOrder) {
            choices.push_back({row.OptionName, {row.Measure, 1, false}});
            continue;
        }
        for (const bool moments : {false, true})
            for (uint8_t m = 1; m <= 3; ++m)
                choices.push_back({std::string(row.OptionName) + (moments ? " moments" : "") +
                                       " M = " + std::to_string(m),
                                   {row.Measure, m, moments}});
    }
    return choices;
}
const std::vector<Choice> kChoices = Choices();
const TSearchCode kCodes[] = {TSearchCode::Widest, TSearchCode::Avx2, TSearchCode::Portable};

// Cell (r, c) of image n is figure where cell(n, r, c) says so.
template <class Cell>
TPackedSet MakeSet(uint16_t count, uint8_t rows, uint8_t cols, Cell cell) {
    TPackedSet set;
    set.Reset(count, rows, cols);
    auto img = std::make_unique<TBinImg>();
    for (uint32_t n = 1; n <= count; ++n) {
        *img = TBinImg{};
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c)
                (*img)(r, c) = cell(n, r, c) ? 1 : 0;
        set.Pack(static_cast<uint16_t>(n), *img);
    }
    return set;
}

// The learning image each test image leaves out: none, an explicit one each (from 1, 0 for
// none), or its own number (the test images are the learning images, a hold-one-out).
struct LeaveOut {
    std::vector<uint16_t> images;
    bool itself = false;
    uint16_t For(uint32_t t) const {
        return itself ? static_cast<uint16_t>(t) : images.empty() ? 0 : images[t - 1];
    }
};

// The k nearest of every test image searched at once on code, against those that the lines
// of CalculateLines one by one give (FindNearest): the same images, values and ties, for k
// from 1 to past the set's size. The images the search leaves (moments, 0 / 0) fault there, run
// on moments or are blank.
void ExpectNearestAreTheCalculations(const TPackedSet& tests, const TLearningSet& learn,
                                     const TMeasureChoice& choice, TSearchCode code,
                                     const LeaveOut& leave) {
    TTestVector test;
    for (const uint16_t k : {1, 2, 3, 9, 17}) {
        std::vector<TNearest> found(tests.Count());
        std::vector<uint8_t> searched(tests.Count());
        NearestMatches(tests, 1, tests.Count(), learn, choice, k,
                       {leave.itself, leave.images.empty() ? nullptr : leave.images.data()},
                       found.data(), searched.data(), code);
        int differences = 0;
        for (uint32_t t = 1; t <= tests.Count() && differences < 5; ++t) {
            test.Set(tests, static_cast<uint16_t>(t));
            TNearest want;
            bool faulted = false;
            try {
                FindNearest(test, learn, choice, k, leave.For(t), want);
            } catch (const MorvexError&) {
                faulted = true;
            }
            if (!searched[t - 1]) {
                // A blank test image beside blank learning images may meet a 0 / 0.
                EXPECT_TRUE(faulted || choice.WithMoments || test.SetCount() == 0) << t;
                continue;
            }
            const TNearest& f = found[t - 1];
            auto same = [](const std::vector<TNeighbour>& a, const std::vector<TNeighbour>& b) {
                return a.size() == b.size() &&
                       std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) {
                           return x.N == y.N && x.Value == y.Value;
                       });
            };
            const bool ok = !faulted && same(f.Near, want.Near) && same(f.Beyond, want.Beyond) &&
                            f.Cut == want.Cut;
            EXPECT_TRUE(ok) << "test " << t << " k " << k << ": " << f.Near.size() << "+"
                            << f.Beyond.size() << " against " << want.Near.size() << "+"
                            << want.Beyond.size();
            differences += !ok;
        }
    }
}

// Every test image searched at once, and CalculateLines asked for the best alone, against
// CalculateLines making every line; the images whose calculation faults must be left to it
// (not Found), and fault alike when the best alone is asked for. With a leave-out, the same
// with that learning image left out of each; one left with no learning image is not Found.
void ExpectSearchIsTheCalculation(const TPackedSet& tests, const TPackedSet& learnSet,
                                  bool momentsToo = true, const LeaveOut& leave = {}) {
    auto learn = std::make_unique<TLearningSet>();
    learn->SetImages(learnSet);
    learn->TakeAllFeatures();
    TTestVector test;
    for (const Choice& c : kChoices) {
        if (c.choice.WithMoments && !momentsToo)
            continue;
        for (TSearchCode code : kCodes) {
            SCOPED_TRACE(c.name + " " + SearchCodeName(code));
            std::vector<TBestMatch> found(tests.Count());
            BestMatches(tests, 1, tests.Count(), *learn, c.choice, found.data(), code,
                        {leave.itself, leave.images.empty() ? nullptr : leave.images.data()});
            ExpectNearestAreTheCalculations(tests, *learn, c.choice, code, leave);
            int differences = 0;
            for (uint32_t t = 1; t <= tests.Count() && differences < 5; ++t) {
                test.Set(tests, static_cast<uint16_t>(t));
                const uint16_t left = leave.For(t);
                // Untouched where no learning image is compared.
                double value = -1.0;
                uint16_t best = 0;
                bool faulted = false;
                // The lines one by one (a sink asks for them), and the best alone.
                const TLineSink lines = [](const TResultLine&) {};
                try {
                    best = CalculateLines(test, *learn, c.choice, lines, TLineTexts::Skipped,
                                          &value, left);
                } catch (const MorvexError&) {
                    faulted = true;
                }
                double alone = -1.0;
                uint16_t aloneBest = 0;
                bool aloneFaulted = false;
                try {
                    aloneBest = CalculateLines(test, *learn, c.choice, {}, TLineTexts::Skipped,
                                               &alone, left);
                } catch (const MorvexError&) {
                    aloneFaulted = true;
                }
                EXPECT_EQ(aloneFaulted, faulted) << t;
                if (!faulted && !aloneFaulted) {
                    EXPECT_EQ(aloneBest, best) << t;
                    EXPECT_EQ(alone, value) << t;
                }
                const TBestMatch& f = found[t - 1];
                const bool noneLeft = learn->Count() == (left >= 1 && left <= learn->Count());
                if (noneLeft && !faulted) {
                    EXPECT_EQ(value, -1.0) << t;
                }
                const bool same =
                    noneLeft || faulted ? !f.Found : f.Found && f.N == best && f.Value == value;
                if (!same) {
                    ++differences;
                    ADD_FAILURE() << "test image " << t << ": the calculation gives "
                                  << (faulted
                                          ? std::string("a fault")
                                          : std::to_string(best) + " at " + std::to_string(value))
                                  << ", the search " << (f.Found ? "" : "nothing, ") << f.N
                                  << " at " << f.Value;
                }
            }
        }
    }
}

// A pool of few distinct images, none blank, picked at random: nearly every best value is
// shared by many learning images, in every lane.
struct PoolSets {
    TPackedSet tests, learn;
    std::vector<unsigned> learnPick;  // the pool image of learning image n at n
};
PoolSets MakePoolSets(uint16_t learnCount, uint16_t testCount, uint8_t rows, uint8_t cols,
                      unsigned poolSize) {
    std::mt19937 rng(learnCount);
    std::vector<std::vector<uint8_t>> pool(poolSize, std::vector<uint8_t>(rows * cols));
    for (auto& image : pool) {
        for (uint8_t& cell : image)
            cell = rng() & 1;
        image[rng() % image.size()] = 1;
    }
    std::vector<unsigned> learnPick(learnCount + 1), testPick(testCount + 1);
    for (unsigned& p : learnPick)
        p = rng() % poolSize;
    for (unsigned& p : testPick)
        p = rng() % poolSize;
    auto from = [&](const std::vector<unsigned>& pick) {
        return [&](uint32_t n, int r, int c) {
            return pool[pick[n]][std::size_t(r - 1) * cols + std::size_t(c - 1)] != 0;
        };
    };
    return {MakeSet(testCount, rows, cols, from(testPick)),
            MakeSet(learnCount, rows, cols, from(learnPick)), learnPick};
}

// Few distinct images, so that nearly every best value is shared by many learning images,
// spread over every lane and, at 50 x 50, over several tiles of learning images. The counts
// are no multiples of eight.
TEST(SearchTest, ManyEqualValuesGiveTheCalculationsImage) {
    struct Size {
        uint16_t learn, tests;
        uint8_t rows, cols;
        unsigned pool;
    };
    for (const Size s : {Size{1, 20, 3, 3, 4}, Size{7, 30, 3, 3, 5}, Size{9, 40, 2, 5, 6},
                         Size{1001, 300, 4, 4, 40}, Size{2003, 70, 50, 50, 30}}) {
        SCOPED_TRACE(std::to_string(s.learn) + " of " + std::to_string(s.rows) + " x " +
                     std::to_string(s.cols));
        const PoolSets sets = MakePoolSets(s.learn, s.tests, s.rows, s.cols, s.pool);
        ExpectSearchIsTheCalculation(sets.tests, sets.learn);
    }
}

// Hold-one-out: each learning image searched for among the others, with duplicates of it
// before and after it and ties in every lane; one image alone has no match, and of two each
// finds the other. The counts leave a short last block, but for 16.
TEST(SearchTest, HoldOneOutGivesTheCalculationsImage) {
    struct Size {
        uint16_t count;
        uint8_t rows, cols;
        unsigned pool;
    };
    for (const Size s : {Size{1, 3, 3, 2}, Size{2, 3, 3, 2}, Size{9, 2, 5, 3}, Size{16, 3, 3, 3},
                         Size{301, 4, 4, 12}, Size{1003, 50, 50, 30}}) {
        SCOPED_TRACE(std::to_string(s.count) + " of " + std::to_string(s.rows) + " x " +
                     std::to_string(s.cols));
        const PoolSets sets = MakePoolSets(s.count, 1, s.rows, s.cols, s.pool);
        ExpectSearchIsTheCalculation(sets.learn, sets.learn, true, {{}, true});
    }
}

// An explicit learning image left out of each test image's search: the one the search takes
// with nothing left out (so that the next best must be found, a duplicate of it before or
// after it or another), and images in the first, a middle and the last lane of a block and
// the last image of a short last block, whatever their values.
TEST(SearchTest, LeftOutImageInAnyLaneGivesTheCalculationsImage) {
    const PoolSets sets = MakePoolSets(93, 60, 4, 5, 6);
    auto learn = std::make_unique<TLearningSet>();
    learn->SetImages(sets.learn);
    learn->TakeAllFeatures();
    for (const Choice& c : kChoices) {
        SCOPED_TRACE(c.name);
        std::vector<TBestMatch> found(sets.tests.Count());
        BestMatches(sets.tests, 1, sets.tests.Count(), *learn, c.choice, found.data());
        LeaveOut winner;
        for (const TBestMatch& f : found)
            winner.images.push_back(f.Found ? f.N : 0);
        ExpectSearchIsTheCalculation(sets.tests, sets.learn, true, winner);
    }
    const uint16_t lanes[] = {1, 8, 9, 12, 16, 41, 88, 89, 92, 93};
    LeaveOut placed;
    for (uint32_t t = 0; t < sets.tests.Count(); ++t)
        placed.images.push_back(lanes[t % std::size(lanes)]);
    ExpectSearchIsTheCalculation(sets.tests, sets.learn, true, placed);
}

// Shares equal as fractions with other numerators and denominators (1/3, 2/6, 4/12): the last
// of them is the best, wherever its lane. Images of 1 x 12 cells; the test image has its first
// four cells figure.
TEST(SearchTest, EqualSharesAsFractionsKeepTheLast) {
    // Learning image n shares its first `shared` cells with the test image and has `others`
    // figure cells besides: its share is shared / (4 + others). 1/6; 1/3 as 2/6 and 4/12; 1/2,
    // the largest, as 2/4, 4/8 and 3/6; 1/4.
    struct Pattern {
        int shared, others;
    };
    const Pattern patterns[] = {{1, 2}, {2, 2}, {4, 8}, {2, 0}, {4, 4}, {3, 2}, {1, 0}};
    for (int at = 0; at < 20; ++at) {
        SCOPED_TRACE(at);
        // The patterns cycled from `at`, over 22 images: every lane of a register.
        std::vector<Pattern> learnPatterns;
        for (int n = 0; n < 22; ++n)
            learnPatterns.push_back(patterns[(n + at) % 7]);
        const TPackedSet learn = MakeSet(22, 1, 12, [&](uint32_t n, int, int c) {
            const Pattern& p = learnPatterns[n - 1];
            return c <= p.shared || (c > 4 && c <= 4 + p.others);
        });
        const TPackedSet tests = MakeSet(1, 1, 12, [](uint32_t, int, int c) { return c <= 4; });
        ExpectSearchIsTheCalculation(tests, learn, false);
    }
}

// Blank and full images: Tanimoto of a blank test image against a blank learning image is
// 0 / 0, the calculation's fault, which the search leaves to the calculation; a blank test
// image against learning images none of which is blank has share 0 everywhere (the last wins).
TEST(SearchTest, BlankAndFullImages) {
    auto pattern = [](uint32_t kind) {
        return [kind](uint32_t n, int r, int c) {
            switch ((n + kind) % 4) {
                case 0:
                    return false;  // blank
                case 1:
                    return true;  // full
                case 2:
                    return (r + c) % 2 == 0;
                default:
                    return r == 2;
            }
        };
    };
    const TPackedSet tests = MakeSet(12, 5, 9, pattern(0));
    for (uint32_t kind : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(kind);
        ExpectSearchIsTheCalculation(tests, MakeSet(11, 5, 9, pattern(kind)));
        // Held out: a blank image meets the other blank ones (0 / 0), or, with only one blank
        // image, none.
        const TPackedSet own = MakeSet(11, 5, 9, pattern(kind));
        ExpectSearchIsTheCalculation(own, own, true, {{}, true});
        const TPackedSet oneBlank = MakeSet(9, 5, 9, [&](uint32_t n, int r, int c) {
            return n != 4 && (pattern(kind)(n, r, c) || (r == 1 && c == 1));
        });
        ExpectSearchIsTheCalculation(oneBlank, oneBlank, true, {{}, true});
        // No blank learning image: every 4th kind shifted away from 0.
        ExpectSearchIsTheCalculation(tests, MakeSet(9, 5, 9, [&](uint32_t n, int r, int c) {
                                         return pattern(kind)(n, r, c) || (r == 1 && c == 1);
                                     }));
    }
    ExpectSearchIsTheCalculation(tests, MakeSet(0, 5, 9, pattern(0)));
}

// The searches on the laid-out bits themselves, each code against the portable one: every
// image length from 1 to 40 words (the AVX2 code sums its byte counts in runs of 31 words),
// 1 to 17 learning images (short last blocks of every length), sets of more than one tile of
// learning images and more than one run of test images, groups of test images cut short, and
// left-out images in every lane and where the best would be. The images come from a pool of
// few, blank and full ones among them, and their complements, so that values tie within and
// across lanes and tiles and a lane's count reaches 64 a word.
TEST(SearchTest, EveryCodeFindsThePortableCodesImages) {
    struct Size {
        uint16_t words;
        uint32_t learn, tests;
    };
    std::vector<Size> sizes;
    for (uint16_t words = 1; words <= 40; ++words)
        for (uint32_t learn = 1; learn <= 17; ++learn)
            sizes.push_back({words, learn, 6});
    // Tiles of 102, 315 and 4096 blocks.
    for (const Size s : {Size{40, 1700, 261}, Size{13, 2611, 37}, Size{1, 33001, 5}})
        sizes.push_back(s);
    for (const Size s : sizes) {
        SCOPED_TRACE(std::to_string(s.learn) + " of " + std::to_string(s.words) + " words");
        std::mt19937_64 rng(s.words * 100 + s.learn);
        std::vector<std::vector<uint64_t>> pool(5, std::vector<uint64_t>(s.words));
        for (std::size_t p = 0; p < pool.size(); ++p)
            for (uint64_t& w : pool[p])
                w = p == 0 ? 0 : p == 1 ? ~uint64_t{0} : rng() & (p == 2 ? rng() : ~uint64_t{0});
        const auto pick = [&](bool complement) {
            std::vector<uint64_t> image = pool[rng() % pool.size()];
            if (complement)
                for (uint64_t& w : image)
                    w = ~w;
            return image;
        };
        std::vector<uint64_t> learnBits, testBits;
        std::vector<uint32_t> learnSet, testSet;
        const auto add = [&](std::vector<uint64_t>& bits, std::vector<uint32_t>& sets,
                             const std::vector<uint64_t>& image) {
            bits.insert(bits.end(), image.begin(), image.end());
            uint32_t c = 0;
            for (uint64_t w : image)
                c += static_cast<uint32_t>(std::popcount(w));
            sets.push_back(c);
        };
        for (uint32_t n = 0; n < s.learn; ++n)
            add(learnBits, learnSet, pick(false));
        // No blank test image: a blank one beside a blank learning image has no share.
        while (testSet.size() < s.tests) {
            const std::vector<uint64_t> image = pick(rng() % 3 == 0);
            if (std::any_of(image.begin(), image.end(), [](uint64_t w) { return w != 0; }))
                add(testBits, testSet, image);
        }
        TPixelLanes lanes;
        MakePixelLanes(learnBits.data(), s.words, s.learn, s.words, learnSet.data(), lanes);

        struct Found {
            std::vector<uint32_t> index, value;
            bool operator==(const Found&) const = default;
        };
        const auto search = [&](bool share, TSearchCode code, const std::vector<uint32_t>& skip) {
            Found f{std::vector<uint32_t>(s.tests, 7), std::vector<uint32_t>(s.tests, 7)};
            const uint32_t* left = skip.empty() ? nullptr : skip.data();
            if (share)
                MostCommonShare(testBits.data(), s.words, testSet.data(), s.tests, lanes,
                                f.index.data(), f.value.data(), code, left);
            else
                FewestDiffering(testBits.data(), s.words, s.tests, lanes, f.index.data(),
                                f.value.data(), code, left);
            return f;
        };
        for (bool share : {false, true}) {
            SCOPED_TRACE(share ? "share" : "differing");
            // Nothing left out; an image in each lane in turn (and none, now and then); the
            // best image itself, so that the next best must be found.
            std::vector<std::vector<uint32_t>> skips = {{}, {}, {}};
            for (uint32_t t = 0; t < s.tests; ++t)
                skips[1].push_back(t % 5 == 4 ? kNoSkip : (t * 7 + s.words) % s.learn);
            skips[2] = search(share, TSearchCode::Portable, {}).index;
            for (const std::vector<uint32_t>& skip : skips) {
                const Found portable = search(share, TSearchCode::Portable, skip);
                for (TSearchCode code : {TSearchCode::Widest, TSearchCode::Avx2}) {
                    SCOPED_TRACE(SearchCodeName(code));
                    const Found found = search(share, code, skip);
                    ASSERT_EQ(found.index, portable.index);
                    ASSERT_EQ(found.value, portable.value);
                }
            }
        }
    }
}

// The pixel distances of 0/1 images grow with the number of differing cells without two
// counts ever sharing a value: the search on counts keeps the first of the smallest values.
TEST(SearchTest, PixelDistancesGrowStrictlyWithTheDifferingCells) {
    for (uint8_t m = 1; m <= 3; ++m)
        for (uint32_t k = 1; k <= 2500; ++k)
            ASSERT_LT(MinkowskiFromDifferences(k - 1, m), MinkowskiFromDifferences(k, m))
                << "M = " << int(m) << ", k = " << k;
}

}  // namespace
