// The windows on a screen with a device pixel ratio of 2: the design layout is kept, scaled by
// two, and every picture is blown up cell for cell, never smoothed. Qt's offscreen platform with
// a scale factor of 2, set before the application starts.

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

#include "forms/AppForms.h"
#include "forms/UnitClass.h"
#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "imgsets/ImgFile.h"
#include "tests/support/AppFixture.h"

namespace {

// The first pixel of the grab that is not the bitmap's pixel under it, or "" when the grab is
// the bitmap with every pixel turned into a 2 x 2 block. A smoothed blit gives greys at every
// edge between a black and a white cell, so this fails on the first edge.
std::string BlockMismatch(const QImage& grab, const QImage& bmp) {
    if (grab.width() != 2 * bmp.width() || grab.height() != 2 * bmp.height())
        return "grab of " + std::to_string(grab.width()) + " x " + std::to_string(grab.height());
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            const QRgb g = grab.pixel(x, y) | 0xFF000000u;
            if (g != (bmp.pixel(x / 2, y / 2) | 0xFF000000u))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                       QString::number(g, 16).toStdString();
        }
    return "";
}

QImage Grab(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

using HiDpiTest = AppFixture;

TEST_F(HiDpiTest, TheScreenHasPixelRatioTwo) {
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0);
}

TEST_F(HiDpiTest, ASetPictureKeepsItsCellsSharpWithAndWithoutGrid) {
    // The digits' strokes give black-white edges in both directions, the grid one-pixel rings.
    LoadImgFile(FormFigs->ImgSets, MORVEX_EXAMPLES "/digits-learn.img", LS);
    SetLoaded(LS);
    FormFigs->Show();
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid" : "no grid");
        FormFigs->ScrollBarImgNum->SetPosition(9);
        FormFigs->CheckBoxGrid->SetChecked(grid);
        QApplication::processEvents();
        const QImage& bmp = FormFigs->ImageImgL->Bitmap();
        ASSERT_EQ(bmp.width(), 160);
        QWidget* view = FormFigs->ImageImgL->Widget();
        EXPECT_EQ(view->width(), 160);  // logical size: the design's
        const QImage grab = Grab(view);
        int white = 0;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) {
                const QRgb p = grab.pixel(x, y) & 0xFFFFFFu;
                ASSERT_TRUE(p == 0 || p == 0xFFFFFF) << "grey at " << x << "," << y;
                white += p != 0;
            }
        EXPECT_GT(white, 100);  // the digit is there, not an all-black picture
        EXPECT_EQ(BlockMismatch(grab, bmp), "");
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(HiDpiTest, AStretchedPictureIsScaledCellForCell) {
    // A 4 x 3 checkerboard shown at 12 x 9 logical pixels, 24 x 18 device pixels: every
    // bitmap pixel becomes a block of 6 x 6, with no blend at the block edges.
    TForm form;
    form.SetClientSize(40, 40);
    TImage* image = new TImage(&form);
    image->SetBounds(0, 0, 4, 3);
    TCanvas* canvas = image->Canvas();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            canvas->Brush.Color = (x + y) % 2 ? clWhite : clBlack;
            canvas->FillRect(Rect(x, y, x + 1, y + 1));
        }
    image->SetStretch(true);
    image->SetBounds(0, 0, 12, 9);
    form.Show();
    QApplication::processEvents();
    const QImage grab = Grab(image->Widget());
    ASSERT_EQ(grab.width(), 24);
    ASSERT_EQ(grab.height(), 18);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x) {
            const QRgb want = ((x / 6 + y / 6) % 2 ? 0xFFFFFF : 0);
            ASSERT_EQ(grab.pixel(x, y) & 0xFFFFFFu, want) << x << "," << y;
        }
}

TEST_F(HiDpiTest, TheMainWindowKeepsItsDesignSizeInLogicalPixels) {
    LoadImgFile(FormFigs->ImgSets, MORVEX_EXAMPLES "/digits-learn.img", LS);
    SetLoaded(LS);
    FormFigs->Show();
    QApplication::processEvents();
    EXPECT_EQ(FormFigs->ClientWidth(), 452);
    EXPECT_EQ(FormFigs->ClientHeight(), 498);
    QWidget* view = FormFigs->ImageImgL->Widget();
    const QPoint at = view->mapTo(view->window(), QPoint(0, 0));
    const QImage window = Grab(view->window());
    EXPECT_EQ(window.width(), 2 * view->window()->width());
    EXPECT_EQ(window.height(), 2 * view->window()->height());
    // The picture sits at the same logical place, and shows the same pixels, in the whole
    // window's grab as on its own.
    const QImage alone = Grab(view);
    EXPECT_EQ(window.copy(2 * at.x(), 2 * at.y(), alone.width(), alone.height()), alone);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication qapp(argc, argv);
    TApplication app;
    return RUN_ALL_TESTS();
}
