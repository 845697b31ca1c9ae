#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "tests/support/FormFixture.h"
#include "tests/support/PaintCounter.h"

namespace {

constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000;
// A colour none of the windows draws with, so that it stands out in a picture.
constexpr TColor kRedColor = 0xFF0000;

class CanvasTest : public FormFixture {
protected:
    CanvasTest() : FormFixture(100, 100) {}
    void SetUp() override { image = Put<TImage>(form, 5, 5, 20, 12); }

    // The bitmap as rows of characters: '#' black, '.' white, 'r' red.
    std::vector<std::string> Picture() {
        std::vector<std::string> rows;
        const QImage& bmp = image->Bitmap();
        for (int y = 0; y < bmp.height(); ++y) {
            std::string row;
            for (int x = 0; x < bmp.width(); ++x) {
                const QRgb p = bmp.pixel(x, y);
                row += p == kBlack ? '#' : p == kWhite ? '.' : p == kRed ? 'r' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }
    TImage* image = nullptr;
};

TEST_F(CanvasTest, TheBitmapIsCreatedAtTheComponentSizeOnFirstDrawing) {
    EXPECT_TRUE(image->Bitmap().isNull());
    image->Canvas();
    EXPECT_EQ(image->Bitmap().width(), 20);
    EXPECT_EQ(image->Bitmap().height(), 12);
    // Later size changes keep the bitmap as drawn.
    image->SetBounds(5, 5, 40, 40);
    EXPECT_EQ(image->Bitmap().width(), 20);
}

TEST_F(CanvasTest, FillRectAndRectangleFollowThePixelRules) {
    image->SetBounds(5, 5, 8, 6);
    TCanvas* c = image->Canvas();
    c->Brush.Color = clBlack;
    c->FillRect(Rect(0, 0, 8, 6));
    c->Brush.Color = clWhite;
    c->FillRect(Rect(1, 1, 3, 3));  // right column and bottom row excluded: 2 x 2
    c->Pen.Color = kRedColor;
    c->Rectangle(4, 0, 8, 5);  // ring in pen, inside in brush (white)
    c->Rectangle(0, 4, 1, 6);  // one pixel wide: all ring
    c->Brush.Color = 0xFF0000;
    c->FillRect(Rect(7, 5, 20, 20));  // clipped at the bitmap's edge
    c->FillRect(Rect(3, 3, 3, 5));    // empty: nothing
    const std::vector<std::string> expected = {
        "####rrrr",  //
        "#..#r..r",  //
        "#..#r..r",  //
        "####r..r",  //
        "r###rrrr",  //
        "r######r",
    };
    EXPECT_EQ(Picture(), expected);
}

TEST_F(CanvasTest, BrushAndPenColoursAreKeptUntilChanged) {
    TCanvas* c = image->Canvas();
    c->Brush.Color = kRedColor;
    c->Pen.Color = clWhite;
    c->FillRect(Rect(0, 0, 2, 2));
    c->Rectangle(2, 0, 5, 3);
    EXPECT_EQ(image->Bitmap().pixel(0, 0), kRed);
    EXPECT_EQ(image->Bitmap().pixel(3, 1), kRed);
    EXPECT_EQ(image->Bitmap().pixel(2, 0), kWhite);
}

TEST_F(CanvasTest, TheWidgetShowsTheBitmapPixelForPixel) {
    form->Show();
    TCanvas* c = image->Canvas();
    c->Brush.Color = clBlack;
    c->FillRect(Rect(0, 0, 20, 12));
    c->Brush.Color = clWhite;
    c->FillRect(Rect(3, 2, 9, 7));
    const QImage shown = image->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), image->Bitmap().size());
    EXPECT_EQ(shown, image->Bitmap());
}

// Where the bitmap does not reach (the component grew after it was drawn) the window's own
// background shows, in the shown window as in a grab, also after many redraws.
TEST_F(CanvasTest, AreasTheBitmapDoesNotCoverShowTheWindowBehind) {
    form->Show();
    image->Canvas()->Brush.Color = clBlack;
    image->Canvas()->FillRect(Rect(0, 0, 20, 12));
    image->SetBounds(5, 5, 30, 20);
    for (int i = 0; i < 3; ++i) {
        image->Canvas()->FillRect(Rect(0, 0, 20, 12));
        QApplication::processEvents();
    }
    const QImage window =
        form->ClientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = window.pixel(60, 60);
    EXPECT_EQ(window.pixel(5 + 10, 5 + 6), kBlack);
    for (const QPoint p : {QPoint(5 + 25, 5 + 6), QPoint(5 + 10, 5 + 16), QPoint(5 + 29, 5 + 19)})
        EXPECT_EQ(window.pixel(p), background) << p.x() << "," << p.y();
    // Covered whole again, the picture is all bitmap.
    image->SetBounds(5, 5, 20, 12);
    QApplication::processEvents();
    const QImage shown = image->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, image->Bitmap());
}

// A drawing that leaves every pixel as it was asks for no paint; one changed pixel, or the
// first bitmap over an empty widget, does, and the widget then shows the new pixels. A copy of
// the bitmap taken before keeps the old ones.
TEST_F(CanvasTest, OnlyADrawingThatChangesPixelsPaintsTheWidgetAgain) {
    TPaintCounter counter;
    form->Show();
    QApplication::processEvents();
    image->Widget()->installEventFilter(&counter);
    TCanvas* c = nullptr;
    const std::vector<TColor> blackLine(20, clBlack);
    std::vector<TColor> oneWhite = blackLine;
    oneWhite[7] = clWhite;
    const struct {
        const char* what;
        std::function<void()> draw;
        bool paints;
    } steps[] = {
        {"white on the new white bitmap",
         [&] {
             c = image->Canvas();
             c->Brush.Color = clWhite;
             c->FillRect(Rect(0, 0, 20, 12));
         },
         true},
        {"black over it",
         [&] {
             c->Brush.Color = clBlack;
             c->FillRect(Rect(0, 0, 20, 12));
         },
         true},
        {"black again", [&] { c->FillRect(Rect(0, 0, 20, 12)); }, false},
        {"a black rectangle on black",
         [&] {
             c->Pen.Color = clBlack;
             c->Rectangle(2, 2, 9, 8);
         },
         false},
        {"black rows on black", [&] { c->FillRows(0, 12, blackLine.data(), 20); }, false},
        {"one white pixel in the last row", [&] { c->FillRows(11, 12, oneWhite.data(), 20); },
         true},
        {"a rectangle whose inside alone changes",
         [&] {
             c->Brush.Color = clWhite;
             c->Rectangle(2, 2, 9, 8);
         },
         true},
        {"the same rectangle", [&] { c->Rectangle(2, 2, 9, 8); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const QImage before = image->Bitmap();
        counter.paints = 0;
        step.draw();
        QApplication::processEvents();
        EXPECT_EQ(counter.paints > 0, step.paints);
        EXPECT_EQ(before != image->Bitmap(), step.paints);
        const QImage shown =
            image->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, image->Bitmap());
    }
}

TEST_F(CanvasTest, MouseEventsCarryButtonsAndPicturePixels) {
    form->Show();
    std::vector<std::string> seen;
    auto shift = [](TShiftState s) {
        std::string t;
        if (s & ssLeft)
            t += "L";
        if (s & ssRight)
            t += "R";
        return t.empty() ? std::string("-") : t;
    };
    image->OnMouseDown = [&](TObject* sender, TMouseButton b, TShiftState s, int x, int y) {
        EXPECT_EQ(sender, image);
        seen.push_back("down " + std::string(b == mbLeft ? "left " : "right ") + shift(s) + " " +
                       std::to_string(x) + "," + std::to_string(y));
    };
    image->OnMouseMove = [&](TObject*, TShiftState s, int x, int y) {
        seen.push_back("move " + shift(s) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    QWidget* w = image->Widget();
    QTest::mouseMove(w, QPoint(4, 4));
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(3, 2));
    QTest::mouseMove(w, QPoint(10, 6));
    QTest::mouseMove(w, QPoint(-7, 30));  // outside the picture, button held
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(-7, 30));
    QTest::mousePress(w, Qt::RightButton, Qt::NoModifier, QPoint(19, 11));
    QTest::mouseRelease(w, Qt::RightButton, Qt::NoModifier, QPoint(19, 11));
    const std::vector<std::string> expected = {
        "move - 4,4", "down left L 3,2", "move L 10,6", "move L -7,30", "down right R 19,11",
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
