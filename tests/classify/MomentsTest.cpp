#include "classify/Moments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/Errors.h"

namespace {

// An image from rows of '0' and '1'; the size is that of the strings.
struct Fixture {
    // Cells outside rows x cols stay 0 unless a test sets them by hand.
    TBinImg img{};
    uint8_t rows = 0;
    uint8_t cols = 0;
};

// The strings of one figure must have equal lengths: cols is set again for each line, so the last
// length is the one that stays.
Fixture Image(std::initializer_list<const char*> lines) {
    Fixture f;
    for (const char* line : lines) {
        ++f.rows;
        f.cols = static_cast<uint8_t>(std::strlen(line));
        // The image counts rows and columns from 1 while the string counts from 0, hence c - 1.
        for (int c = 1; c <= f.cols; ++c)
            f.img(f.rows, c) = line[c - 1] == '1';
    }
    return f;
}

// Comparing patterns is stricter than ==: it tells -0.0 from 0.0 and shows a difference in the
// last bit of the mantissa.
uint64_t Bits(double v) {
    return std::bit_cast<uint64_t>(v);
}

// A faulting figure throws out of here, so callers pass figures that span at least two rows and
// two columns.
TMoments Calc(const Fixture& f) {
    TMoments m{};
    CalcMoments(f.img, f.rows, f.cols, m);
    return m;
}

// The block fills columns 6 to 9 of rows 1 and 2, so the expected fields follow by hand: the
// column sum is 2 * (6 + 7 + 8 + 9) = 60, and 60 / 8 = 7.5.
TEST(CalcMoments, ThreeByTenExampleAllFields) {
    const Fixture f = Image({
        "0000011110",
        "0000011110",
        "0000000000",
    });
    const TMoments m = Calc(f);
    EXPECT_EQ(m.Dots, 8);
    EXPECT_EQ(m.Xmin, 6);
    EXPECT_EQ(m.Xmax, 9);
    EXPECT_EQ(m.Ymin, 1);
    EXPECT_EQ(m.Ymax, 2);
    // A range is the difference of the extremes, not a count: four columns give 9 - 6 = 3.
    EXPECT_EQ(m.Xrange, 3);
    EXPECT_EQ(m.Yrange, 1);
    EXPECT_EQ(m.Xmean, 7.5);
    EXPECT_EQ(m.Ymean, 1.5);
    // 7.5 and 1.5 both lie halfway and go to the even neighbour, 8 and 2; these two alone would
    // not tell this from rounding halves up, which the next test does.
    EXPECT_EQ(m.X_int_mean, 8);
    EXPECT_EQ(m.Y_int_mean, 2);
    // The mean's place within the figure's own extent: (7.5 - 6) / 3 = 0.5.
    EXPECT_EQ(m.X_rel_mean, 0.5);
    EXPECT_EQ(m.Y_rel_mean, 0.5);
    EXPECT_EQ(m.X_moment, 0.0);
    EXPECT_EQ(m.Y_moment, 0.0);
    // The deviations -1.5, -0.5, 0.5 and 1.5 over the range 3 have squares 1/4, 1/36, 1/36 and
    // 1/4, which make 5/9 a row and 10/9 for both.
    EXPECT_EQ(Bits(m.X2_moment), Bits(10.0 / 9.0));
    // Each of the 8 pixels is 0.5 from the mean row over a range of 1, and 8 * 1/4 = 2.
    EXPECT_EQ(m.Y2_moment, 2.0);
    // By hand: the terms (dx * dy) / 3 are 1/4, 1/12, -1/12, -1/4 in row 1 and their negatives
    // in row 2, 1/12 held in extended. 1/4 + 1/12 rounds to 0x1.5555555555555p-2, just below
    // 1/3; less 1/12 that is 1/4 - 2^-55, and less 1/4 it leaves -2^-55. In row 2 the -2^-55
    // is lost in -1/4, and the mirrored steps end at +2^-55, not at 0.
    EXPECT_EQ(Bits(m.XY_moment), Bits(0x1p-55));

    TFeatureVec fv{};
    // The return value is the number of features written, which start at element 1. X_moment and
    // Y_moment are not among them.
    EXPECT_EQ(MomentsToFeatures(m, fv), 5);
    EXPECT_EQ(fv[1], 0.5);
    EXPECT_EQ(fv[2], 0.5);
    EXPECT_EQ(Bits(fv[3]), Bits(10.0 / 9.0));
    EXPECT_EQ(fv[4], 2.0);
    EXPECT_EQ(Bits(fv[5]), Bits(0x1p-55));

    // Into the start of a longer vector: only elements 1 to 5 are written.
    static TRealVec rv;
    // -7.0 differs from the five features, so a write past element 5 would show in rv[6].
    for (double& e : rv.Elems)
        e = -7.0;
    EXPECT_EQ(MomentsToFeatures(m, rv), 5);
    EXPECT_EQ(rv[1], 0.5);
    EXPECT_EQ(rv[5], 0x1p-55);
    EXPECT_EQ(rv[6], -7.0);
}

TEST(CalcMoments, IntegerMeansTieToEven) {
    struct Case {
        const char* what;
        Fixture f;
        double xMean, yMean;
        int xInt, yInt;
    };
    // The means are halves and quarters, exact in binary, so a wrong whole mean can only come from
    // the tie rule. In the last case the columns are 1, 1, 1 and 4, and 7 / 4 = 1.75 is no tie and
    // goes to the nearer 2.
    const Case cases[] = {
        {"4.5 and 2.5 go down to 4 and 2",  // a 2 x 2 block in rows 2-3, columns 4-5
         Image({"000000", "000110", "000110", "000000", "000000"}), 4.5, 2.5, 4, 2},
        {"3.5 goes up to 4",  // columns 3 and 4, rows 3 and 4
         Image({"00000", "00000", "00110", "00110"}), 3.5, 3.5, 4, 4},
        {"2.5 goes down to 2", Image({"1100", "0000", "0000", "0011"}), 2.5, 2.5, 2, 2},
        {"1.75 goes to 2", Image({"1000", "1000", "1000", "0001"}), 1.75, 2.5, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TMoments m = Calc(c.f);
        EXPECT_EQ(m.Xmean, c.xMean);
        EXPECT_EQ(m.Ymean, c.yMean);
        EXPECT_EQ(m.X_int_mean, c.xInt);
        EXPECT_EQ(m.Y_int_mean, c.yInt);
    }

    // The block's other fields, for a figure whose means are halves.
    const TMoments block = Calc(cases[0].f);
    // Both ranges are 1 and the deviations are 0.5 either way, so each squared term is 1/4 and
    // four of them make 1. The cross terms are 1/4, -1/4, -1/4 and 1/4, which cancel exactly here.
    EXPECT_EQ(block.X_rel_mean, 0.5);
    EXPECT_EQ(block.Y_rel_mean, 0.5);
    EXPECT_EQ(block.X2_moment, 1.0);
    EXPECT_EQ(block.Y2_moment, 1.0);
    EXPECT_EQ(block.XY_moment, 0.0);
}

// Rows count downwards, so a line falling to the right has dx and dy of the same sign and a
// positive cross moment. The end pixels give (1 * 1) / (2 * 2) = 1/4 each and the middle one 0,
// hence 0.5.
TEST(CalcMoments, DiagonalsGiveOppositeXYMoments) {
    const TMoments down = Calc(Image({"100", "010", "001"}));
    const TMoments up = Calc(Image({"001", "010", "100"}));
    EXPECT_EQ(down.XY_moment, 0.5);
    EXPECT_EQ(up.XY_moment, -0.5);
    for (const TMoments& m : {down, up}) {
        EXPECT_EQ(m.X2_moment, 0.5);
        EXPECT_EQ(m.Y2_moment, 0.5);
        EXPECT_EQ(m.Xmean, 2.0);
        EXPECT_EQ(m.Ymean, 2.0);
    }
}

TEST(CalcMoments, IrregularFigureToTheLastBit) {
    // Every double field checked against an exact rational emulation of the rounding points.
    const TMoments m = Calc(Image({
        "110101101",
        "111101100",
        "010101111",
        "010010111",
        "011001001",
        "000010110",
        "101000010",
    }));
    EXPECT_EQ(m.Dots, 33);
    EXPECT_EQ(m.Xrange, 8);
    EXPECT_EQ(m.Yrange, 6);
    EXPECT_EQ(m.X_int_mean, 5);
    EXPECT_EQ(m.Y_int_mean, 3);
    // The columns add up to 171 and the rows to 115, so the means are 171 / 33 and 115 / 33,
    // neither of which a double holds exactly.
    EXPECT_EQ(Bits(m.Xmean), Bits(0x1.4ba2e8ba2e8bap+2));
    EXPECT_EQ(Bits(m.Ymean), Bits(0x1.be0f83e0f83e1p+1));
    EXPECT_EQ(Bits(m.X_rel_mean), Bits(0x1.0ba2e8ba2e8bap-1));
    EXPECT_EQ(Bits(m.Y_rel_mean), Bits(0x1.a814afd6a052cp-2));
    // Deviations from an exact mean would add up to 0. What is left here comes from the rounded
    // mean and the rounding of the running sum, and it must be reproduced, not tidied to 0.
    EXPECT_EQ(Bits(m.X_moment), Bits(0x1.8p-48));
    EXPECT_EQ(Bits(m.Y_moment), Bits(0x1.6p-47));
    EXPECT_EQ(Bits(m.X2_moment), Bits(0x1.cdd1745d1745ep+1));
    EXPECT_EQ(Bits(m.Y2_moment), Bits(0x1.a46ae1d4e700ap+1));
    EXPECT_EQ(Bits(m.XY_moment), Bits(0x1.41f07c1f07c1dp-2));
}

TEST(CalcMoments, OnlyTheTopLeftRowsAndColumnsCount) {
    Fixture f = Image({"0000", "0110", "0110", "0000"});
    // If these two counted, Dots would be 6, Xmax 30 and Ymax 5.
    f.img(5, 5) = 1;   // outside 4 x 4
    f.img(1, 30) = 1;  // outside too
    const TMoments m = Calc(f);
    EXPECT_EQ(m.Dots, 4);
    EXPECT_EQ(m.Xmax, 3);
    EXPECT_EQ(m.Ymax, 3);

    // A size above 50 is taken as 50: nothing beyond the image is read.
    TBinImg full{};
    // Opposite corners show that the clipped size still takes in the last row and column.
    full(1, 1) = full(50, 50) = 1;
    TMoments big{};
    CalcMoments(full, 255, 255, big);
    EXPECT_EQ(big.Dots, 2);
    EXPECT_EQ(big.Xmax, 50);
    EXPECT_EQ(big.Ymax, 50);
}

// A record needs a nonzero range in both directions, since the ranges are divisors. The cases
// break this by having no pixels, one row, one column or a zero size.
TEST(CalcMoments, FaultsLeaveTheRecordAsItWas) {
    struct Case {
        const char* what;
        Fixture f;
    };
    Fixture zeroSize = Image({"111", "111"});
    // The pixels stay in the image and only the size becomes 0, so the fault has to follow from
    // the size passed.
    zeroSize.rows = 0;
    Fixture zeroCols = Image({"111", "111"});
    zeroCols.cols = 0;
    const Case cases[] = {
        {"empty image", Image({"000", "000", "000"})},
        {"single pixel", Image({"000", "010", "000"})},
        {"horizontal line", Image({"0000", "0111", "0000"})},
        {"vertical line", Image({"0100", "0100", "0100"})},
        {"zero rows", zeroSize},
        {"zero columns", zeroCols},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMoments m;
        std::memset(&m, 0xA5, sizeof m);
        TMoments before;
        // The snapshot is taken bytewise because memcmp below also compares padding, which a plain
        // assignment need not carry over.
        std::memcpy(&before, &m, sizeof m);
        try {
            CalcMoments(c.f.img, c.f.rows, c.f.cols, m);
            ADD_FAILURE() << "no fault raised";
        } catch (const InvalidFloatOpError& e) {
            EXPECT_STREQ(e.what(), "Invalid floating point operation");
        }
        // Reached after the catch, so it proves that nothing was stored in the record before the
        // fault was raised.
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    }
}

// The moments as defined, pass by pass and pixel by pixel, every term formed where it is used:
// the reference that the routine's faster order of work must match to the bit.
bool ReferenceMoments(const TBinImg& img, int rows, int cols, TMoments& m) {
    // Returns false for a figure on which CalcMoments must fault. The record is then only partly
    // filled and must not be compared.
    m = TMoments{};
    // The minima start at the largest possible position and the maxima at 0, so the first pixel
    // replaces them or equals them.
    m.Xmin = static_cast<uint16_t>(cols);
    m.Ymin = static_cast<uint16_t>(rows);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            if (img(r, c) != 0) {
                m.Xmin = std::min<uint16_t>(m.Xmin, static_cast<uint16_t>(c));
                m.Xmax = std::max<uint16_t>(m.Xmax, static_cast<uint16_t>(c));
                m.Ymin = std::min<uint16_t>(m.Ymin, static_cast<uint16_t>(r));
                m.Ymax = std::max<uint16_t>(m.Ymax, static_cast<uint16_t>(r));
            }
    // These sums are exact in double: at most 2500 pixels of position 50 give 125000.
    double sumC = 0.0;
    double sumR = 0.0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            if (img(r, c) != 0) {
                ++m.Dots;
                sumC += c;
                sumR += r;
            }
    // For a blank image this wraps: with 5 columns, 0 - 5 becomes 65531. The test of Dots is
    // therefore needed as well as those of the ranges.
    m.Xrange = static_cast<uint16_t>(m.Xmax - m.Xmin);
    m.Yrange = static_cast<uint16_t>(m.Ymax - m.Ymin);
    if (m.Dots == 0 || m.Xrange == 0 || m.Yrange == 0)
        return false;
    // The division is done in long double and rounded to double once, on storing.
    m.Xmean = static_cast<double>(static_cast<long double>(sumC) / m.Dots);
    m.Ymean = static_cast<double>(static_cast<long double>(sumR) / m.Dots);
    // nearbyint follows the current rounding mode; in the default one ties go to even, so 4.5
    // gives 4.
    m.X_int_mean = static_cast<uint8_t>(std::nearbyint(m.Xmean));
    m.Y_int_mean = static_cast<uint8_t>(std::nearbyint(m.Ymean));
    // Starts from the mean already rounded to double, not from the sums; going back to sumC / Dots
    // could change the last bit.
    m.X_rel_mean = static_cast<double>((static_cast<long double>(m.Xmean) - m.Xmin) / m.Xrange);
    m.Y_rel_mean = static_cast<double>((static_cast<long double>(m.Ymean) - m.Ymin) / m.Yrange);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            if (img(r, c) != 0) {
                const long double dx = static_cast<long double>(c) - m.Xmean;
                const long double dy = static_cast<long double>(r) - m.Ymean;
                // The running sums are double fields, so each addition is rounded on storing.
                // Hence the row by row order of the pixels is part of the definition.
                m.X_moment = m.X_moment + dx;
                m.Y_moment = m.Y_moment + dy;
                // Divided by the range first and squared afterwards; squaring dx first would round
                // at other points.
                m.X2_moment = m.X2_moment + (dx / m.Xrange) * (dx / m.Xrange);
                m.Y2_moment = m.Y2_moment + (dy / m.Yrange) * (dy / m.Yrange);
                // Unlike the squares, the cross term multiplies first and divides once by the
                // product of the ranges.
                m.XY_moment =
                    m.XY_moment +
                    dx * dy / static_cast<long double>(static_cast<uint32_t>(m.Xrange) * m.Yrange);
            }
    return true;
}

// Random figures at random sizes and densities, sparse ones too (which fault or nearly):
// every field equal to the reference's to the bit, and every fault where the reference has one.
TEST(CalcMoments, RandomImagesMatchTheDefinitionToTheBit) {
    // A fixed seed gives the same figures on each run, so a failing round can be repeated.
    std::mt19937 rng(31);
    for (int round = 0; round < 2000; ++round) {
        // The first 200 rounds use the full 50 x 50 image, the later ones sizes from 1 to 50 each
        // way.
        const int rows = round < 200 ? 50 : 1 + static_cast<int>(rng() % 50);
        const int cols = round < 200 ? 50 : 1 + static_cast<int>(rng() % 50);
        // Every third round has fewer than 10 pixels in a thousand, which makes blank images and
        // single rows or columns likely.
        const unsigned perMille = round % 3 == 0 ? rng() % 10 : rng() % 1001;
        TBinImg img{};
        // The whole image is filled, beyond rows x cols too, so pixels outside the size must be
        // ignored. Values from 1 to 3 check that a nonzero cell counts as one dot whatever its
        // value.
        for (uint8_t& cell : img.Cells)
            cell = (rng() % 1000) < perMille ? static_cast<uint8_t>(1 + rng() % 3) : 0;
        SCOPED_TRACE(testing::Message() << "round " << round << " " << rows << " x " << cols);
        TMoments want;
        const bool ok = ReferenceMoments(img, rows, cols, want);
        TMoments got{};
        if (!ok) {
            EXPECT_THROW(CalcMoments(img, uint8_t(rows), uint8_t(cols), got), InvalidFloatOpError);
            continue;
        }
        CalcMoments(img, uint8_t(rows), uint8_t(cols), got);
        const auto reals = [](const TMoments& m) {
            return std::array<double, 9>{m.Xmean,     m.Ymean,      m.X_moment,
                                         m.Y_moment,  m.X2_moment,  m.Y2_moment,
                                         m.XY_moment, m.X_rel_mean, m.Y_rel_mean};
        };
        const std::array<double, 9> wantReals = reals(want), gotReals = reals(got);
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(Bits(gotReals[i]), Bits(wantReals[i])) << "real field " << i;
        ASSERT_EQ(got.Dots, want.Dots);
        ASSERT_EQ(got.X_int_mean, want.X_int_mean);
        ASSERT_EQ(got.Y_int_mean, want.Y_int_mean);
        ASSERT_EQ(got.Xmin, want.Xmin);
        ASSERT_EQ(got.Xmax, want.Xmax);
        ASSERT_EQ(got.Ymin, want.Ymin);
        ASSERT_EQ(got.Ymax, want.Ymax);
        ASSERT_EQ(got.Xrange, want.Xrange);
        ASSERT_EQ(got.Yrange, want.Yrange);
    }
}

}  // namespace

namespace {

// Every field of a and b equal, the reals to the bit.
void ExpectSameRecord(const TMoments& a, const TMoments& b) {
    // Arrays of patterns keep the comparison exact, where arrays of double would let -0.0 pass for
    // 0.0.
    const auto reals = [](const TMoments& m) {
        return std::array<uint64_t, 9>{Bits(m.Xmean),     Bits(m.Ymean),      Bits(m.X_moment),
                                       Bits(m.Y_moment),  Bits(m.X2_moment),  Bits(m.Y2_moment),
                                       Bits(m.XY_moment), Bits(m.X_rel_mean), Bits(m.Y_rel_mean)};
    };
    EXPECT_EQ(reals(a), reals(b));
    const auto whole = [](const TMoments& m) {
        return std::array<int, 11>{m.Dots, m.X_int_mean, m.Y_int_mean, m.Xmin, m.Xmax, m.Ymin,
                                   m.Ymax, m.Xrange,     m.Yrange,     0,      0};
    };
    EXPECT_EQ(whole(a), whole(b));
}

// Figures taken together by CalcFigureMoments and CalcFigureFeatures, every record and feature
// vector first filled with a pattern, so that one left as it was shows.
struct TTakenTogether {
    TMoments untouched;
    std::vector<TMoments> got;
    std::vector<std::exception_ptr> faults;
    TFeatureVec untouchedFeatures;
    std::vector<TFeatureVec> features;
    std::vector<std::exception_ptr> featureFaults;

    TTakenTogether(const std::vector<TBinImg>& imgs, int rows, int cols) {
        std::vector<TFigureRows> figures(imgs.size());
        std::vector<const TFigureRows*> at;
        for (size_t i = 0; i < imgs.size(); ++i) {
            FigureRows(imgs[i], uint8_t(rows), uint8_t(cols), figures[i]);
            at.push_back(&figures[i]);
        }
        std::memset(&untouched, 0x5A, sizeof untouched);
        got.assign(imgs.size(), untouched);
        faults.resize(imgs.size());
        CalcFigureMoments(at.data(), at.size(), uint8_t(rows), uint8_t(cols), got.data(),
                          faults.data());
        std::memset(&untouchedFeatures, 0x5A, sizeof untouchedFeatures);
        features.assign(imgs.size(), untouchedFeatures);
        featureFaults.resize(imgs.size());
        CalcFigureFeatures(at.data(), at.size(), uint8_t(rows), uint8_t(cols), features.data(),
                           featureFaults.data());
    }
};

// Figures taken several at once give each the record it gets alone, whatever their pixel
// counts and wherever the ones that fault stand among them, and the features alone are those
// of that record; a faulting one's record or features are left as they were. Counts around the
// number taken side by side, sizes small and full.
TEST(CalcFigureMoments, ManyAtOnceAsOneByOne) {
    std::mt19937 rng(5);
    for (const int count : {0, 1, 3, 4, 5, 8, 9, 17, 23}) {
        for (const auto& [rows, cols] : {std::pair{50, 50}, std::pair{7, 13}, std::pair{50, 1}}) {
            SCOPED_TRACE(testing::Message() << count << " figures of " << rows << " x " << cols);
            std::vector<TBinImg> imgs(static_cast<size_t>(count));
            for (size_t i = 0; i < imgs.size(); ++i) {
                // Now and then a blank or one-row figure, which faults, and sparse to dense ones.
                const unsigned kind = rng() % 6;
                const unsigned perMille = kind == 0 ? 0 : kind == 1 ? 5 : rng() % 1001;
                for (int r = 1; r <= 50; ++r)
                    for (int c = 1; c <= 50; ++c)
                        imgs[i](r, c) = (kind == 2 ? r == 3 : rng() % 1000 < perMille) ? 1 : 0;
            }
            const TTakenTogether together(imgs, rows, cols);
            const auto& [untouched, got, faults, untouchedFeatures, features, featureFaults] =
                together;
            for (size_t i = 0; i < imgs.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "figure " << i);
                TMoments want{};
                try {
                    CalcMoments(imgs[i], uint8_t(rows), uint8_t(cols), want);
                } catch (const InvalidFloatOpError&) {
                    ASSERT_TRUE(faults[i]);
                    EXPECT_THROW(std::rethrow_exception(faults[i]), InvalidFloatOpError);
                    EXPECT_EQ(std::memcmp(&got[i], &untouched, sizeof untouched), 0);
                    ASSERT_TRUE(featureFaults[i]);
                    EXPECT_THROW(std::rethrow_exception(featureFaults[i]), InvalidFloatOpError);
                    EXPECT_EQ(
                        std::memcmp(&features[i], &untouchedFeatures, sizeof untouchedFeatures), 0);
                    continue;
                }
                EXPECT_FALSE(faults[i]);
                ExpectSameRecord(got[i], want);
                EXPECT_FALSE(featureFaults[i]);
                TFeatureVec wantFeatures;
                MomentsToFeatures(want, wantFeatures);
                for (int k = 1; k <= kFeatureCount; ++k)
                    EXPECT_EQ(Bits(features[i][k]), Bits(wantFeatures[k])) << "feature " << k;
            }
        }
    }
}

}  // namespace

namespace {

// At every size from 1 x 1 to 50 x 50, figures of every kind taken together: the features and the
// whole record equal to the definition's to the bit, and a fault exactly where the definition has
// one, the record and features of a faulting figure left as they were. The kinds: blank, full, a
// single pixel, two pixels in one row or in one column (which fault), the two corners of a
// diagonal, random ones sparse and dense; the cells outside the size are set at random, as the
// image may hold them.
TEST(CalcFigureMoments, EverySizeAndKindOfFigureAsDefined) {
    enum Kind { kBlank, kFull, kSingle, kRowPair, kColumnPair, kDiagonal, kSparse, kDense, kKinds };
    std::mt19937 rng(11);
    for (int rows = 1; rows <= 50; ++rows) {
        for (int cols = 1; cols <= 50; ++cols) {
            SCOPED_TRACE(testing::Message() << rows << " x " << cols);
            std::vector<TBinImg> imgs(kKinds);
            for (int kind = 0; kind < kKinds; ++kind) {
                TBinImg& img = imgs[static_cast<size_t>(kind)];
                const int r1 = 1 + static_cast<int>(rng() % unsigned(rows));
                const int c1 = 1 + static_cast<int>(rng() % unsigned(cols));
                const int r2 = 1 + static_cast<int>(rng() % unsigned(rows));
                const int c2 = 1 + static_cast<int>(rng() % unsigned(cols));
                for (int r = 1; r <= 50; ++r) {
                    for (int c = 1; c <= 50; ++c) {
                        bool set = false;
                        if (r > rows || c > cols)
                            set = rng() % 2 == 0;
                        else if (kind == kFull)
                            set = true;
                        else if (kind == kSingle)
                            set = r == r1 && c == c1;
                        else if (kind == kRowPair)
                            set = r == r1 && (c == c1 || c == c2);
                        else if (kind == kColumnPair)
                            set = c == c1 && (r == r1 || r == r2);
                        else if (kind == kDiagonal)
                            set = (r == 1 && c == 1) || (r == rows && c == cols);
                        else if (kind == kSparse)
                            set = rng() % 100 < 3;
                        else if (kind == kDense)
                            set = rng() % 100 < 70;
                        img(r, c) = set ? static_cast<uint8_t>(1 + rng() % 255) : 0;
                    }
                }
            }
            const TTakenTogether together(imgs, rows, cols);
            const auto& [untouched, got, faults, untouchedFeatures, features, featureFaults] =
                together;
            for (size_t i = 0; i < imgs.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "kind " << i);
                TMoments want;
                if (!ReferenceMoments(imgs[i], rows, cols, want)) {
                    ASSERT_TRUE(faults[i]);
                    EXPECT_THROW(std::rethrow_exception(faults[i]), InvalidFloatOpError);
                    EXPECT_EQ(std::memcmp(&got[i], &untouched, sizeof untouched), 0);
                    ASSERT_TRUE(featureFaults[i]);
                    EXPECT_THROW(std::rethrow_exception(featureFaults[i]), InvalidFloatOpError);
                    EXPECT_EQ(
                        std::memcmp(&features[i], &untouchedFeatures, sizeof untouchedFeatures), 0);
                    continue;
                }
                ASSERT_FALSE(faults[i]);
                ExpectSameRecord(got[i], want);
                ASSERT_FALSE(featureFaults[i]);
                TFeatureVec wantFeatures;
                MomentsToFeatures(want, wantFeatures);
                for (int k = 1; k <= kFeatureCount; ++k)
                    ASSERT_EQ(Bits(features[i][k]), Bits(wantFeatures[k])) << "feature " << k;
            }
        }
    }
}

}  // namespace
