/*
 * Compares the pictures painted by DrawSetImg and RedrawDrawing, pixel for pixel, with a slow
 * reference built from plain rectangle fills. Each test writes random cells and a size into the
 * forms' shared data, calls the drawing function and then paints the same cells into a Reference.
 * The data has to be in place before the call, since the drawing functions are given no cells or
 * size as arguments. Difference turns the comparison into a text that names the first wrong pixel,
 * and the colours left on the canvas are checked as well.
 */
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "forms/DrawImgU.h"
#include "forms/UnitClass.h"
#include "gui/Image.h"
#include "tests/support/AppFixture.h"

namespace {

// Format_RGB32 keeps 0xFF in the top byte, and whole 32-bit values are compared, so both constants
// carry it too.
constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

// A picture drawn the plain way, one operation after the other as the windows describe it:
// fills with the right column and bottom row excluded, a rectangle as the whole in the pen
// colour with the inside in the brush colour over it.
class Reference {
public:
    // QImage leaves the pixels of a new picture uninitialised, so a caller must fill the whole
    // area before comparing.
    Reference(int width, int height) : image_(width, height, QImage::Format_RGB32) {}
    // The right and bottom edges are excluded: Fill(0, 0, 3, 6, ...) paints x 0 to 2 and y 0 to 5.
    // Parts outside the picture are clipped, and an empty or inverted rectangle paints nothing.
    void Fill(int left, int top, int right, int bottom, QRgb color) {
        for (int y = std::max(top, 0); y < std::min(bottom, image_.height()); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
            for (int x = std::max(left, 0); x < std::min(right, image_.width()); ++x)
                line[x] = color;
        }
    }
    void Rectangle(int left, int top, int right, int bottom, QRgb pen, QRgb brush) {
        Fill(left, top, right, bottom, pen);
        // The inside is one pixel smaller on each side. The smallest cell of the set picture at 50
        // x 50 is 3 x 6, which leaves an inside of 1 x 4. At a width or height of 2 or less the
        // inside is empty and only the pen colour remains.
        Fill(left + 1, top + 1, right - 1, bottom - 1, brush);
    }
    const QImage& Image() const { return image_; }

private:
    QImage image_;
};

// The first differing pixel, or "" when the pictures are the same.
std::string Difference(const QImage& got, const QImage& want) {
    // Size and format come first, because the loop below runs over the size of want and reads both
    // pictures as 32-bit pixels.
    if (got.size() != want.size())
        return "the bitmap has another size";
    if (got.format() != QImage::Format_RGB32)
        return "the bitmap has another format";
    for (int y = 0; y < want.height(); ++y) {
        const auto* g = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        const auto* w = reinterpret_cast<const QRgb*>(want.constScanLine(y));
        for (int x = 0; x < want.width(); ++x)
            if (g[x] != w[x])
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
    return "";
}

using RedrawPixelsTest = AppFixture;

TEST_F(RedrawPixelsTest, ASetPictureIsTheCellByCellDrawingAtEverySizeWithAndWithoutGrid) {
    // The seed is fixed and the raw output is reduced with %, not through a standard distribution,
    // whose results may differ between libraries. A failing size therefore fails again with the
    // same cells.
    std::mt19937 rng(2024);
    TImgSets& sets = FormFigs->ImgSets;
    sets.LSCount = 1;
    TImage* image = FormFigs->ImageImgL;
    for (const bool grid : {false, true}) {
        FormFigs->CheckBoxGrid->SetChecked(grid);
        for (int rows = 1; rows <= kMaxRows; ++rows) {
            for (int cols = 1; cols <= kMaxCols; ++cols) {
                // A cover from empty to full, so that all-black and all-white rows occur too.
                const unsigned cover = rng() % 101;
                // The cover runs from 0 to 100 and the draw from 0 to 99, so 0 gives no figure
                // cell and 100 makes every cell a figure.
                for (uint8_t& cell : sets.LSBank[1].Cells)
                    cell = (rng() % 100) < cover ? 1 : 0;
                sets.Rows = static_cast<uint8_t>(rows);
                sets.Cols = static_cast<uint8_t>(cols);
                DrawSetImg(1, LS);

                // Whole-number division leaves a rest that stays black. With 7 columns and 7 rows
                // the cells are 22 x 42 and cover 154 x 294, so 6 pixels remain at the right and
                // at the bottom.
                const int cw = 160 / cols, ch = 300 / rows;
                Reference want(160, 300);
                want.Fill(0, 0, 160, 300, kBlack);
                for (int r = 1; r <= rows; ++r) {
                    for (int c = 1; c <= cols; ++c) {
                        const bool figure = sets.LSBank[1](r, c) != 0;
                        const int l = (c - 1) * cw, t = (r - 1) * ch;
                        // The order matters, as later fills cover earlier ones: black, then white
                        // for a figure, then the framed rectangle over the whole cell when the
                        // grid is on.
                        want.Fill(l, t, l + cw, t + ch, kBlack);
                        if (figure)
                            want.Fill(l, t, l + cw, t + ch, kWhite);
                        if (grid)
                            want.Rectangle(l, t, l + cw, t + ch, figure ? kBlack : kWhite,
                                           figure ? kWhite : kBlack);
                    }
                }
                const std::string diff = Difference(image->Bitmap(), want.Image());
                ASSERT_EQ(diff, "")
                    << rows << " x " << cols << (grid ? " with" : " without") << " grid";
                // The canvas is left with the colours of the last cell's drawing.
                const bool last = sets.LSBank[1](rows, cols) != 0;
                ASSERT_EQ(image->Canvas()->Brush.Color, last ? clWhite : clBlack);
                if (grid) {
                    ASSERT_EQ(image->Canvas()->Pen.Color, last ? clBlack : clWhite);
                }
            }
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(RedrawPixelsTest, TheDrawingIsTheBlackPictureWithEveryFigureCellFilledWhite) {
    std::mt19937 rng(77);
    TFormDrawImg* f = FormDrawImg;
    TImage* image = f->ImageDraw;
    // The size is taken from the control, so the expected picture follows the window's layout
    // instead of a fixed size.
    const int width = image->Width(), height = image->Height();
    for (int rows = 1; rows <= kMaxRows; ++rows) {
        // Square sizes, and the extremes and an odd pair of unequal ones.
        for (const int cols : {rows, 1, kMaxCols, 51 - rows}) {
            const unsigned cover = rng() % 101;
            for (uint8_t& cell : f->image.Cells)
                cell = (rng() % 100) < cover ? 1 : 0;
            f->rows = static_cast<uint8_t>(rows);
            f->cols = static_cast<uint8_t>(cols);
            RedrawDrawing();

            // At a width of 367, 50 columns get 7 pixels each and leave a black strip of 17 at the
            // right.
            const int cw = width / cols, ch = height / rows;
            Reference want(width, height);
            want.Fill(0, 0, width, height, kBlack);
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= cols; ++c)
                    if (f->image(r, c) != 0)
                        want.Fill((c - 1) * cw, (r - 1) * ch, c * cw, r * ch, kWhite);
            ASSERT_EQ(Difference(image->Bitmap(), want.Image()), "") << rows << " x " << cols;
            // The brush must end up white even when the cover was 0 and no cell was filled.
            ASSERT_EQ(image->Canvas()->Brush.Color, clWhite);
        }
    }
    EXPECT_TRUE(errors.empty());
}

}  // namespace
