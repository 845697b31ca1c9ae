#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Errors.h"
#include "forms/UnitClass.h"
#include "tests/support/AppFixture.h"

namespace {

constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

// The set image view drawn straight from the store, the way the classification window calls
// it. Each case fills the store by hand and checks every pixel of the 160 x 300 picture.
class SetImageViewTest : public AppFixture {
protected:
    // A checkerboard with a twist, so that rows, columns and image numbers all matter.
    static bool Figure(int n, int r, int c) { return (r + c + n) % 2 == 0 || (r == 1 && c == 2); }

    void Fill(TSetKind kind, int rows, int cols, int count) {
        TImgSets& s = FormFigs->ImgSets;
        s.Rows = static_cast<uint8_t>(rows);
        s.Cols = static_cast<uint8_t>(cols);
        (kind == LS ? s.LSCount : s.TSCount) = static_cast<uint16_t>(count);
        for (int n = 1; n <= count; ++n)
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= cols; ++c)
                    s.Bank(kind)[n](r, c) = Figure(n, r, c) ? 1 : 0;
    }

    // The colour the view must give pixel (x, y) of image n.
    static QRgb Expected(int n, int rows, int cols, int cw, int ch, bool grid, int x, int y) {
        const int c = x / cw + 1, r = y / ch + 1;
        if (c > cols || r > rows)
            return kBlack;  // the uncovered strips
        const bool figure = Figure(n, r, c);
        const int lx = x % cw, ly = y % ch;
        const bool ring = lx == 0 || ly == 0 || lx == cw - 1 || ly == ch - 1;
        if (grid && ring)
            return figure ? kBlack : kWhite;
        return figure ? kWhite : kBlack;
    }

    // The first pixel that differs from the oracle, or "" when all match.
    static std::string Mismatch(const QImage& bmp, int n, int rows, int cols, int cw, int ch,
                                bool grid) {
        if (bmp.width() != 160 || bmp.height() != 300)
            return "wrong bitmap size";
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 160; ++x)
                if (bmp.pixel(x, y) != Expected(n, rows, cols, cw, ch, grid, x, y))
                    return "pixel " + std::to_string(x) + "," + std::to_string(y);
        return "";
    }
};

TEST_F(SetImageViewTest, CellsFillThePictureFromTheTopLeftWithOrWithoutGrid) {
    struct Case {
        int rows, cols, cellW, cellH;
    };
    const Case cases[] = {
        {30, 16, 10, 10},  // fills the picture exactly
        {50, 50, 3, 6},    // 150 x 300: a 10-pixel strip at the right
        {7, 7, 22, 42},    // strips of 6 pixels at the right and the bottom
        {1, 1, 160, 300}, {50, 1, 160, 6},
    };
    for (const Case& c : cases) {
        for (bool grid : {false, true}) {
            SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) +
                         (grid ? " grid" : ""));
            Fill(LS, c.rows, c.cols, 3);
            FormFigs->CheckBoxGrid->SetChecked(grid);
            DrawSetImg(2, LS);
            EXPECT_EQ(FormFigs->CellWidth, c.cellW);
            EXPECT_EQ(FormFigs->CellHeight, c.cellH);
            EXPECT_EQ(
                Mismatch(FormFigs->ImageImgL->Bitmap(), 2, c.rows, c.cols, c.cellW, c.cellH, grid),
                "");
        }
    }
}

TEST_F(SetImageViewTest, GridFramesAreOnePixelInTheOtherColour) {
    Fill(TS, 30, 16, 1);
    FormFigs->ImgSets.TSBank[1](1, 1) = 1;
    FormFigs->ImgSets.TSBank[1](1, 2) = 0;
    FormFigs->CheckBoxGrid->SetChecked(true);
    DrawSetImg(1, TS);
    const QImage& bmp = FormFigs->ImageImgT->Bitmap();
    // Figure cell (1, 1): 8 x 8 white inside a black frame; background cell (1, 2): 8 x 8 black
    // inside a white frame.
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool figure = x < 10;
            const bool ring = x % 10 == 0 || x % 10 == 9 || y == 0 || y == 9;
            const QRgb want = figure != ring ? kWhite : kBlack;
            ASSERT_EQ(bmp.pixel(x, y), want) << x << "," << y;
        }
    }
}

TEST_F(SetImageViewTest, GridOffAfterOnGivesTheNeverGriddedPicture) {
    Fill(LS, 7, 7, 2);
    DrawSetImg(1, LS);
    const QImage never = FormFigs->ImageImgL->Bitmap().copy();
    FormFigs->CheckBoxGrid->SetChecked(true);
    DrawSetImg(1, LS);
    EXPECT_NE(FormFigs->ImageImgL->Bitmap(), never);
    FormFigs->CheckBoxGrid->SetChecked(false);
    DrawSetImg(1, LS);
    EXPECT_EQ(FormFigs->ImageImgL->Bitmap(), never);
}

TEST_F(SetImageViewTest, DrawingOneSetLeavesTheOtherPictureAlone) {
    Fill(LS, 10, 10, 2);
    Fill(TS, 10, 10, 2);
    DrawSetImg(1, TS);
    const QImage test = FormFigs->ImageImgT->Bitmap().copy();
    DrawSetImg(2, LS);
    EXPECT_EQ(FormFigs->ImageImgT->Bitmap(), test);
    const QImage learn = FormFigs->ImageImgL->Bitmap().copy();
    DrawSetImg(2, TS);
    EXPECT_EQ(FormFigs->ImageImgL->Bitmap(), learn);
    EXPECT_NE(FormFigs->ImageImgT->Bitmap(), test);
    // The staging bank holds the set drawn last.
    EXPECT_EQ(std::memcmp(&FormFigs->ImgSets.WorkBank, &FormFigs->ImgSets.TSBank, sizeof(TImgBank)),
              0);
}

TEST_F(SetImageViewTest, ZeroRowsOrColumnsStopAtTheCellSize) {
    Fill(LS, 10, 10, 1);
    DrawSetImg(1, LS);  // white cells somewhere
    FormFigs->ImgSets.Cols = 0;
    EXPECT_THROW(DrawSetImg(1, LS), DivByZeroError);
    // The picture was filled black before the division; no cell was drawn.
    const QImage& bmp = FormFigs->ImageImgL->Bitmap();
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 160; x += 5)
            ASSERT_EQ(bmp.pixel(x, y), kBlack);

    // PrepareSetPanel changes only the scroll bar's minimum before it stops.
    TScrollBar* bar = FormFigs->ScrollBarImgNum;
    bar->SetParams(1, -5, 10);
    FormFigs->ImgSets.Rows = 0;
    FormFigs->ImgSets.Cols = 4;
    EXPECT_THROW(PrepareSetPanel(LS), DivByZeroError);
    EXPECT_EQ(bar->Min(), 1);
    EXPECT_EQ(bar->Max(), 10);
    EXPECT_FALSE(FormFigs->PanelImgL->Visible());
}

TEST_F(SetImageViewTest, PrepareSetPanelSetsTheRangeClearsThePictureAndShowsThePanel) {
    Fill(TS, 10, 8, 6);
    TScrollBar* bar = FormFigs->ScrollBarImgNum;
    PrepareSetPanel(TS);
    EXPECT_EQ(bar->Min(), 1);
    EXPECT_EQ(bar->Max(), 6);
    EXPECT_EQ(FormFigs->CellWidth, 20);
    EXPECT_EQ(FormFigs->CellHeight, 30);
    EXPECT_TRUE(FormFigs->PanelImgT->Visible());
    EXPECT_FALSE(FormFigs->PanelImgL->Visible());
    const QImage& bmp = FormFigs->ImageImgT->Bitmap();
    for (int y = 0; y < 300; y += 3)
        for (int x = 0; x < 160; x += 3)
            ASSERT_EQ(bmp.pixel(x, y), kBlack);

    // No images: the maximum is refused; no fill, the panel keeps its visibility.
    Fill(LS, 10, 8, 0);
    EXPECT_THROW(PrepareSetPanel(LS), ScrollBarRangeError);
    EXPECT_FALSE(FormFigs->PanelImgL->Visible());
    EXPECT_TRUE(FormFigs->ImageImgL->Bitmap().isNull());
    EXPECT_EQ(bar->Max(), 6);
}

}  // namespace
