#include "classify/Moments.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/Errors.h"

namespace {

// An image from rows of '0' and '1'; the size is that of the strings.
struct Fixture {
    TBinImg img{};
    uint8_t rows = 0;
    uint8_t cols = 0;
};

Fixture Image(std::initializer_list<const char*> lines) {
    Fixture f;
    for (const char* line : lines) {
        ++f.rows;
        f.cols = static_cast<uint8_t>(std::strlen(line));
        for (int c = 1; c <= f.cols; ++c)
            f.img(f.rows, c) = line[c - 1] == '1';
    }
    return f;
}

uint64_t Bits(double v) {
    return std::bit_cast<uint64_t>(v);
}

TMoments Calc(const Fixture& f) {
    TMoments m{};
    CalcMoments(f.img, f.rows, f.cols, m);
    return m;
}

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
    EXPECT_EQ(m.Xrange, 3);
    EXPECT_EQ(m.Yrange, 1);
    EXPECT_EQ(m.Xmean, 7.5);
    EXPECT_EQ(m.Ymean, 1.5);
    EXPECT_EQ(m.X_int_mean, 8);
    EXPECT_EQ(m.Y_int_mean, 2);
    EXPECT_EQ(m.X_rel_mean, 0.5);
    EXPECT_EQ(m.Y_rel_mean, 0.5);
    EXPECT_EQ(m.X_moment, 0.0);
    EXPECT_EQ(m.Y_moment, 0.0);
    EXPECT_EQ(Bits(m.X2_moment), Bits(10.0 / 9.0));
    EXPECT_EQ(m.Y2_moment, 2.0);
    // By hand: the terms (dx * dy) / 3 are 1/4, 1/12, -1/12, -1/4 in row 1 and their negatives
    // in row 2, 1/12 held in extended. 1/4 + 1/12 rounds to 0x1.5555555555555p-2, just below
    // 1/3; less 1/12 that is 1/4 - 2^-55, and less 1/4 it leaves -2^-55. In row 2 the -2^-55
    // is lost in -1/4, and the mirrored steps end at +2^-55, not at 0.
    EXPECT_EQ(Bits(m.XY_moment), Bits(0x1p-55));

    TFeatureVec fv{};
    EXPECT_EQ(MomentsToFeatures(m, fv), 5);
    EXPECT_EQ(fv[1], 0.5);
    EXPECT_EQ(fv[2], 0.5);
    EXPECT_EQ(Bits(fv[3]), Bits(10.0 / 9.0));
    EXPECT_EQ(fv[4], 2.0);
    EXPECT_EQ(Bits(fv[5]), Bits(0x1p-55));

    // Into the start of a longer vector: only elements 1 to 5 are written.
    static TRealVec rv;
    for (double& e : rv.Elems)
        e = -7.0;
    EXPECT_EQ(MomentsToFeatures(m, rv), 5);
    EXPECT_EQ(rv[1], 0.5);
    EXPECT_EQ(rv[5], 0x1p-55);
    EXPECT_EQ(rv[6], -7.0);
}

TEST(CalcMoments, IntegerMeansTieToEven) {
    // A 2 x 2 block in rows 2-3, columns 4-5 of a 5 x 6 image: means 4.5 and 2.5.
    const TMoments block = Calc(Image({
        "000000",
        "000110",
        "000110",
        "000000",
        "000000",
    }));
    EXPECT_EQ(block.Xmean, 4.5);
    EXPECT_EQ(block.Ymean, 2.5);
    EXPECT_EQ(block.X_int_mean, 4);
    EXPECT_EQ(block.Y_int_mean, 2);
    EXPECT_EQ(block.X_rel_mean, 0.5);
    EXPECT_EQ(block.Y_rel_mean, 0.5);
    EXPECT_EQ(block.X2_moment, 1.0);
    EXPECT_EQ(block.Y2_moment, 1.0);
    EXPECT_EQ(block.XY_moment, 0.0);

    // Columns 3 and 4, rows 3 and 4: means 3.5 and 3.5 go up to 4; a mean of 3.25 goes to 3.
    const TMoments up = Calc(Image({
        "00000",
        "00000",
        "00110",
        "00110",
    }));
    EXPECT_EQ(up.X_int_mean, 4);
    EXPECT_EQ(up.Y_int_mean, 4);
    const TMoments down = Calc(Image({
        "1100",
        "0000",
        "0000",
        "0011",
    }));
    EXPECT_EQ(down.Xmean, 2.5);
    EXPECT_EQ(down.X_int_mean, 2);
    EXPECT_EQ(down.Ymean, 2.5);
    EXPECT_EQ(down.Y_int_mean, 2);
    const TMoments quarter = Calc(Image({
        "1000",
        "1000",
        "1000",
        "0001",
    }));
    EXPECT_EQ(quarter.Xmean, 1.75);
    EXPECT_EQ(quarter.X_int_mean, 2);
    EXPECT_EQ(quarter.Ymean, 2.5);
}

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
    EXPECT_EQ(Bits(m.Xmean), Bits(0x1.4ba2e8ba2e8bap+2));
    EXPECT_EQ(Bits(m.Ymean), Bits(0x1.be0f83e0f83e1p+1));
    EXPECT_EQ(Bits(m.X_rel_mean), Bits(0x1.0ba2e8ba2e8bap-1));
    EXPECT_EQ(Bits(m.Y_rel_mean), Bits(0x1.a814afd6a052cp-2));
    EXPECT_EQ(Bits(m.X_moment), Bits(0x1.8p-48));
    EXPECT_EQ(Bits(m.Y_moment), Bits(0x1.6p-47));
    EXPECT_EQ(Bits(m.X2_moment), Bits(0x1.cdd1745d1745ep+1));
    EXPECT_EQ(Bits(m.Y2_moment), Bits(0x1.a46ae1d4e700ap+1));
    EXPECT_EQ(Bits(m.XY_moment), Bits(0x1.41f07c1f07c1dp-2));
}

TEST(CalcMoments, OnlyTheTopLeftRowsAndColumnsCount) {
    Fixture f = Image({"0000", "0110", "0110", "0000"});
    f.img(5, 5) = 1;   // outside 4 x 4
    f.img(1, 30) = 1;  // outside too
    const TMoments m = Calc(f);
    EXPECT_EQ(m.Dots, 4);
    EXPECT_EQ(m.Xmax, 3);
    EXPECT_EQ(m.Ymax, 3);

    // A size above 50 is taken as 50: nothing beyond the image is read.
    TBinImg full{};
    full(1, 1) = full(50, 50) = 1;
    TMoments big{};
    CalcMoments(full, 255, 255, big);
    EXPECT_EQ(big.Dots, 2);
    EXPECT_EQ(big.Xmax, 50);
    EXPECT_EQ(big.Ymax, 50);
}

TEST(CalcMoments, FaultsLeaveTheRecordAsItWas) {
    struct Case {
        const char* what;
        Fixture f;
    };
    Fixture zeroSize = Image({"111", "111"});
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
        std::memcpy(&before, &m, sizeof m);
        try {
            CalcMoments(c.f.img, c.f.rows, c.f.cols, m);
            ADD_FAILURE() << "no fault raised";
        } catch (const InvalidFloatOpError& e) {
            EXPECT_STREQ(e.what(), "Invalid floating point operation");
        }
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    }
}

}  // namespace
