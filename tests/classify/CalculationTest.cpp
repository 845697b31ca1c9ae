#include "classify/Calculation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "classify/BestIndex.h"
#include "classify/Measures.h"
#include "classify/ValueText.h"
#include "tests/classify/ReferenceMeasures.h"
#include "tests/support/CountedImages.h"

namespace {

using Image = std::vector<std::string>;  // one string of '0' and '1' per row
using Lines = std::vector<std::string>;

TBinImg Img(const Image& rows) {
    TBinImg img{};
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            img(int(r) + 1, int(c) + 1) = rows[r][c] == '1';
    return img;
}

// What a sink saw: the lines, the numbers they came with and their values.
struct Seen {
    Lines lines;
    std::vector<uint16_t> numbers;
    std::vector<double> values;

    TLineSink Sink() {
        return [this](const TResultLine& l) {
            lines.push_back(l.Text);
            numbers.push_back(l.N);
            values.push_back(l.Value);
        };
    }
};

class CalculationTest : public testing::Test {
protected:
    void SetLearning(const std::vector<Image>& images, uint8_t rows = 4, uint8_t cols = 8) {
        for (size_t n = 0; n < images.size(); ++n)
            (*bank)[int(n) + 1] = Img(images[n]);
        learn->SetImages(*bank, uint16_t(images.size()), rows, cols);
    }
    uint16_t Calculate(const Image& testImage, TMeasureChoice choice, Seen& seen,
                       TLineTexts texts = TLineTexts::Made) {
        test.Set(Img(testImage), learn->Rows(), learn->Cols());
        return CalculateLines(test, *learn, choice, seen.Sink(), texts);
    }

    // Heap-held: a bank and a learning set are too big for a test's stack frame under ASan.
    std::unique_ptr<TImgBank> bank = std::make_unique<TImgBank>();
    std::unique_ptr<TLearningSet> learn = std::make_unique<TLearningSet>();
    TTestVector test;
};

TEST_F(CalculationTest, EveryMeasureListsOneLinePerLearningImageAndNamesTheBest) {
    struct Case {
        const char* name;
        TMeasureChoice choice;
        Lines lines;
        std::vector<double> values;
        uint16_t best;
    };
    const Case cases[] = {
        {"Minkowski M = 1",
         {TMeasure::Minkowski, 1, false},
         {"Dt[1] =   8.0000", "Dt[2] =   8.0000", "Dt[3] =  15.0000", "Dt[4] =  16.0000",
          "Dt[5] =  31.0000"},
         {8, 8, 15, 16, 31},
         1},
        {"Minkowski M = 2",
         {TMeasure::Minkowski, 2, false},
         {"Dt[1] =   2.8284", "Dt[2] =   2.8284", "Dt[3] =   3.8730", "Dt[4] =   4.0000",
          "Dt[5] =   5.5678"},
         {std::sqrt(8.0), std::sqrt(8.0), std::sqrt(15.0), 4, std::sqrt(31.0)},
         1},
        {"Minkowski M = 3",
         {TMeasure::Minkowski, 3, false},
         {"Dt[1] =   2.0000", "Dt[2] =   2.0000", "Dt[3] =   2.4662", "Dt[4] =   2.5198",
          "Dt[5] =   3.1414"},
         {2, 2, std::cbrt(15.0), std::cbrt(16.0), std::cbrt(31.0)},
         1},
        {"Hamming",
         {TMeasure::Hamming, 1, false},
         {"Dh[1] = 8", "Dh[2] = 8", "Dh[3] = 15", "Dh[4] = 16", "Dh[5] = 31"},
         {8, 8, 15, 16, 31},
         1},
        // 8/16, 8/16, 1/16, 16/32, 1/32: the last of the equal largest wins.
        {"Tanimoto",
         {TMeasure::Tanimoto, 1, false},
         {"Dt[1] =   0.5000", "Dt[2] =   0.5000", "Dt[3] =   0.0625", "Dt[4] =   0.5000",
          "Dt[5] =   0.0313"},
         {0.5, 0.5, 0.0625, 0.5, 1.0 / 32},
         4},
    };
    SetLearning(kLearn4x8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        EXPECT_EQ(Calculate(kTest4x8, c.choice, seen), c.best);
        EXPECT_EQ(seen.lines, c.lines);
        EXPECT_EQ(seen.numbers, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
        ASSERT_EQ(seen.values.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(seen.values[i], c.values[i], 1e-15) << "line " << i + 1;
    }
}

// The value is the stored double itself, not the text: a CSV consumer gets every bit.
TEST_F(CalculationTest, TheValueIsTheFullPrecisionDouble) {
    SetLearning(kLearn4x8);
    Seen seen;
    Calculate(kTest4x8, {TMeasure::Minkowski, 2, false}, seen);
    EXPECT_EQ(seen.values[0], 0x1.6a09e667f3bcdp+1);  // sqrt(8) rounded once
}

TEST_F(CalculationTest, FewerThanTwoLearningImagesGiveImageOne) {
    for (uint16_t count : {0, 1}) {
        SCOPED_TRACE(count);
        SetLearning(std::vector<Image>(kLearn4x8.begin(), kLearn4x8.begin() + count));
        for (TMeasure m : {TMeasure::Minkowski, TMeasure::Hamming, TMeasure::Tanimoto}) {
            Seen seen;
            EXPECT_EQ(Calculate(kTest4x8, {m, 1, false}, seen), 1);
            EXPECT_EQ(seen.lines.size(), count);
        }
    }
}

// A Tanimoto fault at learning image 2 (both blank): line 1 is delivered before the error,
// with or without its text.
TEST_F(CalculationTest, AFaultStopsAfterTheLinesBeforeIt) {
    SetLearning({kLearn4x8[0], kBlank4x8, kLearn4x8[3]});
    Seen seen;
    EXPECT_THROW(Calculate(kBlank4x8, {TMeasure::Tanimoto, 1, false}, seen), InvalidFloatOpError);
    EXPECT_EQ(seen.lines, Lines{"Dt[1] =   0.0000"});
    Seen bare;
    EXPECT_THROW(Calculate(kBlank4x8, {TMeasure::Tanimoto, 1, false}, bare, TLineTexts::Skipped),
                 InvalidFloatOpError);
    EXPECT_EQ(bare.numbers, std::vector<uint16_t>{1});
    EXPECT_EQ(bare.values, std::vector<double>{0.0});
    EXPECT_EQ(bare.lines, Lines{""});
}

// A sink that skips the texts gets the same numbers, values and best, and ResultLineText
// gives back each line the window would have listed, for the pixels and for moments.
TEST_F(CalculationTest, SkippedTextsKeepTheValuesAndAreMadeAgainFromThem) {
    struct Case {
        const char* name;
        TMeasureChoice choice;
        bool shapes;  // kShapes4x4 and kDiag4x4 instead of kLearn4x8 and kTest4x8
    };
    const Case cases[] = {
        {"Minkowski M = 1", {TMeasure::Minkowski, 1, false}, false},
        {"Minkowski M = 2", {TMeasure::Minkowski, 2, false}, false},
        {"Minkowski M = 3", {TMeasure::Minkowski, 3, false}, false},
        {"Hamming", {TMeasure::Hamming, 1, false}, false},
        {"Tanimoto", {TMeasure::Tanimoto, 1, false}, false},
        {"moments M = 2", {TMeasure::Minkowski, 2, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLearning(c.shapes ? kShapes4x4 : kLearn4x8, 4, c.shapes ? 4 : 8);
        test.Set(Img(c.shapes ? kDiag4x4 : kTest4x8), learn->Rows(), learn->Cols());
        Seen made, bare;
        const uint16_t best = CalculateLines(test, *learn, c.choice, made.Sink());
        EXPECT_EQ(CalculateLines(test, *learn, c.choice, bare.Sink(), TLineTexts::Skipped), best);
        EXPECT_EQ(bare.numbers, made.numbers);
        ASSERT_EQ(bare.values.size(), made.values.size());
        for (size_t i = 0; i < made.values.size(); ++i) {
            EXPECT_EQ(std::bit_cast<uint64_t>(bare.values[i]),
                      std::bit_cast<uint64_t>(made.values[i]));
            EXPECT_EQ(bare.lines[i], "");
            EXPECT_EQ(ResultLineText(c.choice, made.numbers[i], bare.values[i]), made.lines[i]);
        }
    }
}

TEST_F(CalculationTest, WithMomentsComparesTheFeatures) {
    SetLearning(kShapes4x4, 4, 4);
    Seen seen;
    EXPECT_EQ(Calculate(kDiag4x4, {TMeasure::Minkowski, 1, true}, seen), 3);
    EXPECT_EQ(seen.lines, (Lines{"Dt[1] =   1.0000", "Dt[2] =   0.8125", "Dt[3] =   0.0000"}));
}

// A learning image whose moments fail fails every calculation with moments at the same point:
// no line (every feature is needed first), the same error, however often it is asked. The test
// image's own fault comes first.
TEST_F(CalculationTest, AMomentsFaultGivesNoLineAndTheSameErrorEveryTime) {
    const Image line = {"0000", "1111", "0000", "0000"};  // one row: Yrange 0
    SetLearning({kShapes4x4[0], line, kShapes4x4[2]}, 4, 4);
    for (int round = 0; round < 3; ++round) {
        Seen seen;
        try {
            Calculate(kDiag4x4, {TMeasure::Minkowski, 2, true}, seen);
            ADD_FAILURE() << "no fault";
        } catch (const MorvexError& e) {
            EXPECT_STREQ(e.what(), "Invalid floating point operation");
            EXPECT_NE(dynamic_cast<const InvalidFloatOpError*>(&e), nullptr);
        }
        EXPECT_TRUE(seen.lines.empty());
    }
    // The pixels are unaffected.
    Seen pixels;
    EXPECT_EQ(Calculate(kDiag4x4, {TMeasure::Hamming, 1, false}, pixels), 3);
    EXPECT_EQ(pixels.lines.size(), 3u);

    Seen blankTest;
    EXPECT_THROW(
        Calculate({"0000", "0000", "0000", "0000"}, {TMeasure::Minkowski, 1, true}, blankTest),
        InvalidFloatOpError);
    EXPECT_TRUE(blankTest.lines.empty());
}

// The pixel vectors are a snapshot of the bank at SetImages; RefreshFeatures takes the
// features of the bank as it now stands, the changed images only.
TEST_F(CalculationTest, RefreshFeaturesFollowsTheBankWhileThePixelsStayAsFlattened) {
    SetLearning(kShapes4x4, 4, 4);
    (*bank)[1] = Img(kDiag4x4);
    (*bank)[3] = Img({"0000", "0000", "0000", "0000"});
    Seen before;
    Calculate(kDiag4x4, {TMeasure::Minkowski, 1, true}, before);
    EXPECT_EQ(before.lines, (Lines{"Dt[1] =   1.0000", "Dt[2] =   0.8125", "Dt[3] =   0.0000"}));

    learn->RefreshFeatures(*bank);
    Seen refreshed;
    EXPECT_THROW(Calculate(kDiag4x4, {TMeasure::Minkowski, 1, true}, refreshed),
                 InvalidFloatOpError);
    (*bank)[3] = Img(kShapes4x4[2]);
    learn->RefreshFeatures(*bank);
    EXPECT_EQ(Calculate(kDiag4x4, {TMeasure::Minkowski, 1, true}, refreshed), 1);
    EXPECT_EQ(refreshed.lines, (Lines{"Dt[1] =   0.0000", "Dt[2] =   0.8125", "Dt[3] =   0.0000"}));

    Seen pixels;
    Calculate(kDiag4x4, {TMeasure::Hamming, 1, false}, pixels);
    EXPECT_EQ(pixels.lines, (Lines{"Dh[1] = 4", "Dh[2] = 1", "Dh[3] = 2"}));
}

// A change of any one cell, wherever it lies in a row, reaches the features after a refresh;
// the result is that of a set flattened anew from the changed bank.
TEST_F(CalculationTest, RefreshSeesAChangeInEveryColumn) {
    std::mt19937 rng(3);
    for (int n = 1; n <= 3; ++n)
        for (uint8_t& cell : (*bank)[n].Cells)
            cell = rng() % 2;
    TBinImg testImg{};
    for (uint8_t& cell : testImg.Cells)
        cell = rng() % 2;
    learn->SetImages(*bank, 3, 50, 50);
    test.Set(testImg, 50, 50);
    for (int c : {1, 2, 16, 17, 32, 33, 34, 35, 48, 49, 50}) {
        for (int r : {1, 25, 50}) {
            SCOPED_TRACE(testing::Message() << "cell " << r << ", " << c);
            (*bank)[2](r, c) ^= 1;
            learn->RefreshFeatures(*bank);
            Seen refreshed;
            CalculateLines(test, *learn, {TMeasure::Minkowski, 2, true}, refreshed.Sink());
            auto fresh = std::make_unique<TLearningSet>();
            fresh->SetImages(*bank, 3, 50, 50);
            Seen anew;
            CalculateLines(test, *fresh, {TMeasure::Minkowski, 2, true}, anew.Sink());
            ASSERT_EQ(refreshed.values, anew.values);
        }
    }
}

// Only the top-left rows x cols cells are flattened, row after row.
TEST_F(CalculationTest, ImagesAreFlattenedAtTheSetsSize) {
    SetLearning(kLearn4x8, 2, 4);
    EXPECT_EQ(learn->VecLen(), 8);
    const TImgVec& v = learn->Vec(5);
    EXPECT_EQ(std::string(v.Elems, v.Elems + 8), std::string("\1\0\0\0\0\0\0\0", 8));
    Seen seen;
    EXPECT_EQ(Calculate(kTest4x8, {TMeasure::Hamming, 1, false}, seen), 4);
    EXPECT_EQ(seen.lines, (Lines{"Dh[1] = 4", "Dh[2] = 4", "Dh[3] = 7", "Dh[4] = 0", "Dh[5] = 7"}));
}

// Random sets at random sizes, up to 100 images of 50 x 50: every line and the best image are
// the element-by-element definitions' to the bit.
TEST_F(CalculationTest, RandomSetsGiveTheDefinitionsValuesToTheBit) {
    std::mt19937 rng(17);
    static TRealVec x;
    static TRealVec w;
    for (int round = 0; round < 24; ++round) {
        const auto rows = static_cast<uint8_t>(round < 8 ? 50 : 1 + rng() % 50);
        const auto cols = static_cast<uint8_t>(round < 8 ? 50 : 1 + rng() % 50);
        const auto count = static_cast<uint16_t>(round % 5 == 0 ? 100 : rng() % 101);
        TBinImg testImg{};
        for (int n = 0; n <= count; ++n) {
            TBinImg& img = n == 0 ? testImg : (*bank)[n];
            const unsigned density = rng() % 101;
            for (uint8_t& cell : img.Cells)
                cell = (rng() % 100) < density;
        }
        learn->SetImages(*bank, count, rows, cols);
        test.Set(testImg, rows, cols);
        const uint16_t len = learn->VecLen();
        SCOPED_TRACE(testing::Message() << "round " << round << " " << int(rows) << " x "
                                        << int(cols) << ", " << count << " images");
        for (int k = 0; k < len; ++k)
            x.Elems[k] = test.Vec().Elems[k];

        for (uint8_t m = 1; m <= 3; ++m) {
            Seen seen;
            const uint16_t best =
                CalculateLines(test, *learn, {TMeasure::Minkowski, m, false}, seen.Sink());
            std::vector<double> want(count);
            for (uint16_t n = 1; n <= count; ++n) {
                for (int k = 0; k < len; ++k)
                    w.Elems[k] = learn->Vec(n).Elems[k];
                want[n - 1] = MinkowskiDist(x.Elems, w.Elems, len, m);
                ASSERT_EQ(std::bit_cast<uint64_t>(seen.values[n - 1]),
                          std::bit_cast<uint64_t>(want[n - 1]))
                    << "order " << int(m) << " image " << n;
                ASSERT_EQ(seen.lines[n - 1], DtLine(n, want[n - 1]));
            }
            EXPECT_EQ(best, IndexOfMinReal(want.data(), count));
        }

        Seen ham;
        const uint16_t hamBest =
            CalculateLines(test, *learn, {TMeasure::Hamming, 1, false}, ham.Sink());
        std::vector<uint16_t> hams(count);
        for (uint16_t n = 1; n <= count; ++n) {
            hams[n - 1] = HammingDistByElement(test.Vec().Elems, learn->Vec(n).Elems, len);
            ASSERT_EQ(ham.lines[n - 1], DhLine(n, hams[n - 1])) << "image " << n;
        }
        EXPECT_EQ(hamBest, IndexOfMinWord(hams.data(), count));

        Seen tan;
        std::vector<double> sims;
        try {
            for (uint16_t n = 1; n <= count; ++n)
                sims.push_back(TanimotoSimByElement(test.Vec().Elems, learn->Vec(n).Elems, len));
        } catch (const InvalidFloatOpError&) {
        }
        if (sims.size() == count) {
            EXPECT_EQ(CalculateLines(test, *learn, {TMeasure::Tanimoto, 1, false}, tan.Sink()),
                      IndexOfMaxReal(sims.data(), count));
        } else {
            EXPECT_THROW(CalculateLines(test, *learn, {TMeasure::Tanimoto, 1, false}, tan.Sink()),
                         InvalidFloatOpError);
        }
        ASSERT_EQ(tan.values.size(), sims.size());
        for (size_t i = 0; i < sims.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(tan.values[i]), std::bit_cast<uint64_t>(sims[i]));
    }
}

// A learning image left out is neither compared nor listed; the best is the best of the others
// by the measure's own rule.
TEST_F(CalculationTest, ALeftOutImageIsNotComparedAndTheOthersDecide) {
    // Images 1 and 3 equal the test image; 2 and 4 are blank.
    const Image same = {"11000000"}, blank = {"00000000"};
    SetLearning({same, blank, same, blank}, 1, 8);
    struct Case {
        TMeasureChoice choice;
        uint16_t leaveOut, best;
        std::vector<uint16_t> listed;
    };
    const Case cases[] = {
        {{TMeasure::Hamming, 1, false}, 1, 3, {2, 3, 4}},  // the first smallest of the others
        {{TMeasure::Hamming, 1, false}, 3, 1, {1, 2, 4}},
        {{TMeasure::Minkowski, 2, false}, 4, 1, {1, 2, 3}},
        {{TMeasure::Tanimoto, 1, false}, 3, 1, {1, 2, 4}},  // the last largest of the others
        {{TMeasure::Tanimoto, 1, false}, 2, 3, {1, 3, 4}},
        {{TMeasure::Hamming, 1, false}, 0, 1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        test.Set(Img(same), 1, 8);
        Seen seen;
        double value = -1.0;
        EXPECT_EQ(CalculateLines(test, *learn, c.choice, seen.Sink(), TLineTexts::Made, &value,
                                 c.leaveOut),
                  c.best)
            << int(c.leaveOut);
        EXPECT_EQ(seen.numbers, c.listed);
        EXPECT_EQ(value, c.choice.Measure == TMeasure::Tanimoto ? 1.0 : 0.0);
    }
    // A blank test image against blank image 2 left out: Tanimoto is 0 / 0 only with image 4.
    test.Set(Img(blank), 1, 8);
    Seen seen;
    EXPECT_THROW(CalculateLines(test, *learn, {TMeasure::Tanimoto, 1, false}, seen.Sink(),
                                TLineTexts::Made, nullptr, 2),
                 InvalidFloatOpError);
    EXPECT_EQ(seen.numbers, (std::vector<uint16_t>{1, 3}));
    SetLearning({same, blank}, 1, 8);
    test.Set(Img(blank), 1, 8);
    EXPECT_EQ(CalculateLines(test, *learn, {TMeasure::Tanimoto, 1, false}, {}, TLineTexts::Made,
                             nullptr, 2),
              1);
}

}  // namespace
