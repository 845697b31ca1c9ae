// The drawing window: painting with the mouse on the real picture widget, the cell geometry of
// a redraw, Clear, the size caption, sizes of 0, and Append through the real save dialog with
// the exact bytes it writes.

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/Errors.h"
#include "forms/DrawImgU.h"
#include "forms/NewImgU.h"
#include "forms/UnitClass.h"
#include "tests/support/AppFixture.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace {

constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
constexpr int kWidth = 367, kHeight = 312;

class DrawImgTest : public AppFixture {
protected:
    // A new showing at rows x cols, the way the main window does it (modeless here).
    void ShowAt(int rows, int cols) {
        FormDrawImg->Hide();
        FormDrawImg->rows = uint8_t(rows);
        FormDrawImg->cols = uint8_t(cols);
        FormDrawImg->Show();
    }
    QWidget* Picture() const { return FormDrawImg->ImageDraw->Widget(); }
    void Press(Qt::MouseButton b, int x, int y) {
        QTest::mousePress(Picture(), b, Qt::NoModifier, QPoint(x, y));
    }
    void Release(Qt::MouseButton b, int x, int y) {
        QTest::mouseRelease(Picture(), b, Qt::NoModifier, QPoint(x, y));
    }
    void Click(Qt::MouseButton b, int x, int y) {
        Press(b, x, y);
        Release(b, x, y);
    }
    void Move(int x, int y) { QTest::mouseMove(Picture(), QPoint(x, y)); }

    static QRgb Pixel(int x, int y) { return FormDrawImg->ImageDraw->Bitmap().pixel(x, y); }
    // Every pixel of [left, right) x [top, bottom) has colour c.
    static bool AllOf(int left, int top, int right, int bottom, QRgb c) {
        const QImage& bmp = FormDrawImg->ImageDraw->Bitmap();
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (bmp.pixel(x, y) != c)
                    return false;
        return true;
    }
    static uint8_t& Cell(int r, int c) { return FormDrawImg->image(r, c); }
    static int FigureCells() {
        int n = 0;
        for (uint8_t v : FormDrawImg->image.Cells)
            n += v;
        return n;
    }

    // Append, typing path into the real save dialog.
    void AppendTo(const std::string& path) {
        driver.When<QFileDialog>([path](QFileDialog* d) { ModalDriver::AcceptFile(d, path); });
        QTest::mouseClick(FormDrawImg->BitBtnAppend->Widget(), Qt::LeftButton);
        EXPECT_TRUE(driver.Done());
    }
    // Sets the image to the given rows of '0' and '1' at their size.
    void Paint(std::initializer_list<std::string> lines) {
        int r = 1;
        for (const std::string& line : lines) {
            for (size_t c = 1; c <= line.size(); ++c)
                Cell(r, int(c)) = line[c - 1] == '1';
            ++r;
        }
        ShowAt(int(lines.size()), int(lines.begin()->size()));
    }

    TempDir dir;
    ModalDriver driver;
};

TEST_F(DrawImgTest, CaptionPictureButtonsAndHints) {
    ShowAt(10, 10);
    EXPECT_EQ(FormDrawImg->Caption(), "Draw Image");
    EXPECT_EQ(FormDrawImg->BorderStyle(), bsSingle);
    EXPECT_EQ(FormDrawImg->ImageDraw->Bitmap().size(), QSize(kWidth, kHeight));
    EXPECT_TRUE(FormDrawImg->BitBtnAppend->Default());
    EXPECT_EQ(FormDrawImg->CancelBtn->ModalResult(), mrCancel);
    EXPECT_FALSE(FormDrawImg->CancelBtn->Cancel());
    EXPECT_EQ(FormDrawImg->BitBtnAppend->Widget()->toolTip(), "Append the current image to a file");
    EXPECT_EQ(FormDrawImg->CancelBtn->Widget()->toolTip(), "Close the form");
    EXPECT_EQ(FormDrawImg->BitBtnClear->Widget()->toolTip(), "Clear the current image");
}

TEST_F(DrawImgTest, OneByOneIsOneCellOverTheWholePicture) {
    ShowAt(1, 1);
    EXPECT_TRUE(AllOf(0, 0, kWidth, kHeight, kBlack));
    Click(Qt::LeftButton, 300, 200);
    EXPECT_EQ(Cell(1, 1), 1);
    EXPECT_TRUE(AllOf(0, 0, kWidth, kHeight, kWhite));
    // What the user sees, not only the bitmap.
    EXPECT_EQ(Picture()->grab().toImage().pixel(366, 311), kWhite);
    Click(Qt::RightButton, 5, 5);
    EXPECT_EQ(Cell(1, 1), 0);
    EXPECT_TRUE(AllOf(0, 0, kWidth, kHeight, kBlack));
    EXPECT_EQ(FigureCells(), 0);
}

TEST_F(DrawImgTest, TenByTenCellsStripsAndTheEdgeMapping) {
    ShowAt(10, 10);
    Click(Qt::LeftButton, 330, 5);  // 330 / 367 x 10 is about 8.99
    EXPECT_EQ(Cell(1, 9), 1);
    EXPECT_EQ(Cell(1, 10), 0);
    Click(Qt::LeftButton, 362, 5);  // inside the right strip
    EXPECT_EQ(Cell(1, 10), 1);
    Click(Qt::LeftButton, 5, 311);  // bottom pixel row, below the last drawn row
    EXPECT_EQ(Cell(10, 1), 1);
    EXPECT_EQ(FigureCells(), 3);

    // Cells of 36 x 31 from the top-left corner: column 9 from x = 288, column 10 from 324.
    EXPECT_TRUE(AllOf(288, 0, 360, 31, kWhite));
    EXPECT_EQ(Pixel(287, 0), kBlack);
    EXPECT_EQ(Pixel(288, 31), kBlack);
    EXPECT_TRUE(AllOf(0, 279, 36, 310, kWhite));
    EXPECT_EQ(Pixel(36, 279), kBlack);
    // The strips belong to no cell: 7 pixels at the right, 2 at the bottom.
    EXPECT_TRUE(AllOf(360, 0, kWidth, kHeight, kBlack));
    EXPECT_TRUE(AllOf(0, 310, kWidth, kHeight, kBlack));
}

TEST_F(DrawImgTest, TheMappingNamesTheCellUnderThePointerAtEveryPosition) {
    // Every size from 1 to 50 over every pixel of either axis: floor(pos x count / extent) + 1,
    // which is the cell whose share [(cell - 1) x extent / count, cell x extent / count) of
    // the picture holds pos.
    for (int extent : {kWidth, kHeight}) {
        for (int count = 1; count <= 50; ++count) {
            for (int pos = 0; pos < extent; ++pos) {
                const int cell = DrawingCellOf(pos, extent, count);
                ASSERT_LE((cell - 1) * extent, pos * count) << pos << " " << extent << " " << count;
                ASSERT_LT(pos * count, cell * extent) << pos << " " << extent << " " << count;
            }
        }
    }
    // At 39 rows each row is 8 pixels high; 56, 112, 184 and 224 are the first pixels of rows
    // 8, 15, 24 and 29, where a quotient taken first in floating point named the row above.
    struct Case {
        int y, row;
    };
    const Case cases[] = {{55, 7}, {56, 8}, {57, 8}, {112, 15}, {184, 24}, {224, 29}};
    for (const Case& c : cases)
        EXPECT_EQ(DrawingCellOf(c.y, kHeight, 39), c.row) << c.y;
    // A picture without height divides by 0.
    EXPECT_THROW(DrawingCellOf(0, 0, 10), DivByZeroError);
    EXPECT_THROW(DrawingCellOf(5, 0, 10), DivByZeroError);
}

TEST_F(DrawImgTest, APressPaintsTheRowUnderThePointer) {
    // At 39 rows of 8 pixels, y = 56 is the first pixel of row 8: the cell set is the one drawn
    // under the pointer.
    ShowAt(39, 10);
    Click(Qt::LeftButton, 5, 56);
    EXPECT_EQ(Cell(8, 1), 1);
    EXPECT_EQ(FigureCells(), 1);
    EXPECT_TRUE(AllOf(0, 56, 36, 64, kWhite));
    EXPECT_EQ(Pixel(5, 55), kBlack);
}

TEST_F(DrawImgTest, MaximisedThePictureStaysAtItsPlaceAndClicksBesideItPaintNothing) {
    const Qt::WindowFlags flags = FormDrawImg->Widget()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(FormDrawImg->Widget()->minimumSize(), FormDrawImg->Widget()->maximumSize());

    ShowAt(1, 1);  // one cell: any click that reaches the picture paints all of it
    FormDrawImg->Widget()->showMaximized();
    QTest::qWait(50);
    ASSERT_TRUE(FormDrawImg->Widget()->isMaximized());
    QWindow* window = FormDrawImg->Widget()->windowHandle();
    ASSERT_GT(window->width(), 500);
    ASSERT_GT(window->height(), 450);
    EXPECT_EQ(Picture()->geometry(), QRect(0, 0, kWidth, kHeight));
    EXPECT_EQ(FormDrawImg->ImageDraw->Bitmap().size(), QSize(kWidth, kHeight));
    EXPECT_EQ(FormDrawImg->PanelDown->Widget()->geometry(), QRect(0, 312, kWidth, 82));

    // Clicks through the window, routed to whatever lies under the pointer: right of the
    // picture, below the buttons, and far into the corner.
    for (QPoint p :
         {QPoint(450, 100), QPoint(100, 430), QPoint(window->width() - 5, window->height() - 5)}) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, p);
        EXPECT_EQ(Cell(1, 1), 0) << p.x() << "," << p.y();
    }
    const QImage shown = FormDrawImg->Widget()->grab().toImage();
    const QRgb background = FormDrawImg->Widget()->palette().window().color().rgb();
    EXPECT_EQ(shown.pixel(450, 100), background);
    EXPECT_EQ(shown.pixel(100, 430), background);
    EXPECT_TRUE(AllOf(0, 0, kWidth, kHeight, kBlack));

    // The same route does reach the picture.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    EXPECT_EQ(Cell(1, 1), 1);
    FormDrawImg->Widget()->showNormal();
    QTest::qWait(50);
    EXPECT_EQ(FormDrawImg->ClientWidth(), 367);
    EXPECT_EQ(FormDrawImg->Widget()->size(), QSize(367, 394));
}

TEST_F(DrawImgTest, DragsOutsideThePictureStopAtTheEdgeCells) {
    struct Case {
        int rows, cols, x, y, row, col;
    };
    const Case cases[] = {
        {10, 10, -1, -1, 1, 1},        // just outside: trunc toward 0 already gives 1
        {10, 10, -500, -900, 1, 1},    // far outside: would be rows -27 and -13
        {10, 10, 367, 312, 10, 10},    // first pixel past the picture
        {50, 50, 2000, 5000, 50, 50},  // would be far beyond the grid
        {12, 7, -40, 3000, 12, 1},
        {0, 0, 5000, 5000, 1, 1},  // a size of 0 sets cell (1, 1), as inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        FormDrawImg->image = TBinImg{};
        ShowAt(c.rows, c.cols);
        errors.clear();
        Press(Qt::LeftButton, 100, 100);
        const int row0 = DrawingCellOf(100, kHeight, c.rows);
        const int col0 = DrawingCellOf(100, kWidth, c.cols);
        Move(c.x, c.y);
        Release(Qt::LeftButton, c.x, c.y);
        EXPECT_EQ(Cell(c.row, c.col), 1);
        EXPECT_EQ(FigureCells(), (c.row == row0 && c.col == col0) ? 1 : 2);
    }
}

TEST_F(DrawImgTest, DraggingPaintsWithLeftErasesWithRightBothPaint) {
    ShowAt(10, 10);
    // Left drag along row 2: every move paints the cell under the pointer.
    Press(Qt::LeftButton, 10, 40);
    for (int x = 10; x < kWidth; x += 36)
        Move(x, 40);
    Release(Qt::LeftButton, 360, 40);
    for (int c = 1; c <= 10; ++c)
        EXPECT_EQ(Cell(2, c), 1) << c;
    EXPECT_TRUE(AllOf(0, 31, 360, 62, kWhite));

    // Right drag over columns 3 to 5 of that row erases them.
    Press(Qt::RightButton, 80, 40);
    Move(120, 40);
    Move(170, 40);
    Release(Qt::RightButton, 170, 40);
    for (int c = 1; c <= 10; ++c)
        EXPECT_EQ(Cell(2, c), c >= 3 && c <= 5 ? 0 : 1) << c;
    EXPECT_TRUE(AllOf(72, 31, 180, 62, kBlack));

    // Both buttons held: figure, on the press of the second and on moves.
    Press(Qt::RightButton, 100, 200);
    EXPECT_EQ(Cell(7, 3), 0);
    Press(Qt::LeftButton, 100, 200);
    EXPECT_EQ(Cell(7, 3), 1);
    Move(150, 200);
    EXPECT_EQ(Cell(7, 5), 1);
    Release(Qt::LeftButton, 150, 200);
    Release(Qt::RightButton, 150, 200);
    EXPECT_EQ(FigureCells(), 9);
}

TEST_F(DrawImgTest, NoButtonOrTheMiddleButtonChangesNothing) {
    ShowAt(10, 10);
    Cell(4, 4) = 1;
    ShowAt(10, 10);
    const QImage before = FormDrawImg->ImageDraw->Bitmap().copy();
    Move(20, 20);
    Move(130, 110);
    Click(Qt::MiddleButton, 20, 20);
    Press(Qt::MiddleButton, 130, 110);
    Move(200, 200);
    Release(Qt::MiddleButton, 200, 200);
    EXPECT_EQ(FigureCells(), 1);
    EXPECT_EQ(FormDrawImg->ImageDraw->Bitmap(), before);
}

TEST_F(DrawImgTest, SmallerSizeShowsTheTopLeftCellsAndClearTouchesOnlyThose) {
    ShowAt(20, 20);
    EXPECT_EQ(FormDrawImg->LabelImgProps->Caption(), "Image 20 x 20");
    Click(Qt::LeftButton, 60, 40);    // cell (3, 4)
    Click(Qt::LeftButton, 265, 225);  // cell (15, 15)
    ASSERT_EQ(Cell(3, 4), 1);
    ASSERT_EQ(Cell(15, 15), 1);

    ShowAt(10, 12);
    EXPECT_EQ(FormDrawImg->LabelImgProps->Caption(), "Image 10 x 12");
    // Cell (3, 4) with cells of 30 x 31, the rest black: (15, 15) is out of view.
    EXPECT_TRUE(AllOf(90, 62, 120, 93, kWhite));
    int white = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            white += Pixel(x, y) == kWhite;
    EXPECT_EQ(white, 30 * 31);

    QTest::mouseClick(FormDrawImg->BitBtnClear->Widget(), Qt::LeftButton);
    EXPECT_EQ(Cell(3, 4), 0);
    EXPECT_EQ(Cell(15, 15), 1);
    EXPECT_TRUE(AllOf(0, 0, kWidth, kHeight, kBlack));

    ShowAt(20, 20);
    EXPECT_TRUE(AllOf(14 * 18, 14 * 15, 15 * 18, 15 * 15, kWhite));  // cells of 18 x 15
    EXPECT_EQ(FigureCells(), 1);
}

TEST_F(DrawImgTest, ZeroSizeReportsDivisionByZeroAfterTheFillAndTheCaption) {
    ShowAt(10, 10);
    Click(Qt::LeftButton, 5, 5);
    ASSERT_TRUE(AllOf(0, 0, 36, 31, kWhite));

    // The real error box, seen while the window is being shown.
    Application->OnException = nullptr;
    ModalDriver::SeenBox seen;
    std::string captionThen;
    bool blackThen = false;
    driver.When<QMessageBox>([&](QMessageBox* box) {
        seen = ModalDriver::Read(box);
        captionThen = FormDrawImg->LabelImgProps->Caption();
        blackThen = AllOf(0, 0, kWidth, kHeight, kBlack);
        ModalDriver::Press(box, "OK");
    });
    ShowAt(0, 10);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(seen.text, "Division by zero.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(captionThen, "Image 0 x 10");
    EXPECT_TRUE(blackThen);
    EXPECT_TRUE(FormDrawImg->Visible());

    // Every later redraw reports it again; a press still sets the cell of the mapping.
    Application->OnException = [this](const std::string& text) { errors.push_back(text); };
    Click(Qt::LeftButton, 200, 100);  // row 1 (rows is 0), column trunc(200 / 367 x 10) + 1
    EXPECT_EQ(Cell(1, 6), 1);
    QTest::mouseClick(FormDrawImg->BitBtnClear->Widget(), Qt::LeftButton);
    EXPECT_EQ(errors, (std::vector<std::string>{"Division by zero", "Division by zero"}));
    EXPECT_TRUE(AllOf(0, 0, kWidth, kHeight, kBlack));

    ShowAt(10, 0);
    EXPECT_EQ(FormDrawImg->LabelImgProps->Caption(), "Image 10 x 0");
    EXPECT_EQ(errors.size(), 3u);
    ShowAt(10, 10);
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_TRUE(AllOf(0, 0, 36, 31, kWhite));  // cell (1, 1) from before
}

TEST_F(DrawImgTest, ModalShowingEndsOnlyWithClose) {
    FormDrawImg->rows = 5;
    FormDrawImg->cols = 5;
    bool stillOpen = false, saveOffered = false;
    driver.WhenWidget(FormDrawImg->Widget(), [&] {
        QTest::keyClick(FormDrawImg->Widget(), Qt::Key_Escape);
        stillOpen = FormDrawImg->Visible();
        // Enter presses the default button, Append, which offers the save dialog.
        driver.When<QFileDialog>([&](QFileDialog* d) {
            saveOffered = true;
            ModalDriver::Reject(d);
            QTest::mouseClick(FormDrawImg->CancelBtn->Widget(), Qt::LeftButton);
        });
        QTest::keyClick(FormDrawImg->Widget(), Qt::Key_Return);
    });
    EXPECT_EQ(FormDrawImg->ShowModal(), mrCancel);
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(saveOffered);
    EXPECT_FALSE(FormDrawImg->Visible());
}

TEST_F(DrawImgTest, AppendWritesTheExactLinesAndKeepsTheImage) {
    Paint({"101", "010"});
    const std::string image = "\r\n101\r\n010\r\n";

    const std::string fresh = dir.File("new.img");
    AppendTo(fresh);
    EXPECT_EQ(FormFigs->SaveDialog->Filter(), "Image files|*.img;|text files|*.txt|All files|*.*");
    EXPECT_EQ(TempDir::Read(fresh), image);
    EXPECT_EQ(TempDir::Read(fresh).size(), 12u);
    AppendTo(fresh);  // the window keeps its image: the same lines once more
    EXPECT_EQ(TempDir::Read(fresh), image + image);

    // A byte 26 at the end is cut off before the new lines.
    const std::string ended = dir.Write("ended.img", std::string("\r\n111\r\n000\r\n\x1a", 12));
    AppendTo(ended);
    EXPECT_EQ(TempDir::Read(ended), "\r\n111\r\n000\r\n" + image);

    // A name typed without an extension stays as typed.
    AppendTo(dir.File("plain"));
    EXPECT_EQ(TempDir::Read(dir.File("plain")), image);

    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Cell(1, 1), 1);
    EXPECT_EQ(Cell(2, 2), 1);
    EXPECT_EQ(FigureCells(), 3);
}

TEST_F(DrawImgTest, CancellingTheSaveDialogWritesNothing) {
    Paint({"11", "11"});
    driver.When<QFileDialog>([this](QFileDialog* d) {
        d->findChild<QLineEdit*>("fileNameEdit")
            ->setText(QString::fromStdString(dir.File("never.img")));
        ModalDriver::Reject(d);
    });
    QTest::mouseClick(FormDrawImg->BitBtnAppend->Widget(), Qt::LeftButton);
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_TRUE(errors.empty());
}

TEST_F(DrawImgTest, ALongNameIsWrittenAsChosenNotCutShort) {
    // The chosen name is 259 characters; its first 255 name another file that must stay as is.
    const std::string folder = dir.File(std::string(200, 'd'));
    std::filesystem::create_directory(folder);
    std::string base = folder + "/";
    base += std::string(255 - base.size() - 7, 'n') + "set.img";
    ASSERT_EQ(base.size(), 255u);
    const std::string other = "2 1 1\r\n\r\n1\r\n\r\n0\r\n";
    { std::ofstream(base, std::ios::binary) << other; }
    Paint({"1"});
    AppendTo(base + ".bak");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(TempDir::Read(base), other);
    EXPECT_EQ(TempDir::Read(base + ".bak"), "\r\n1\r\n");
}

TEST_F(DrawImgTest, AFailedAppendIsReportedAndLeavesTheWindowAsItWas) {
    Paint({"1", "0"});
    AppendTo(dir.File("missing/folder/set.img"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Invalid filename");
    EXPECT_TRUE(FormDrawImg->Visible());
    EXPECT_EQ(Cell(1, 1), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

TEST_F(DrawImgTest, AppendedImagesWithAHeaderInFrontOpenAsASet) {
    FormFigs->Show();
    Paint({"1100", "0110", "0011"});
    const std::string drawn = dir.File("drawn.img");
    AppendTo(drawn);
    Paint({"0001", "0010", "0100"});
    AppendTo(drawn);

    const std::string set = dir.Write("set.img", "2 3 4\r\n" + TempDir::Read(drawn));
    driver.When<QFileDialog>([set](QFileDialog* d) { ModalDriver::AcceptFile(d, set); });
    FormFigs->MIOpenLS->Click();
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(errors.empty());
    const TImgSets& sets = FormFigs->ImgSets;
    EXPECT_EQ(sets.LSCount, 2);
    EXPECT_EQ(sets.Rows, 3);
    EXPECT_EQ(sets.Cols, 4);
    const char* expected[2][3] = {{"1100", "0110", "0011"}, {"0001", "0010", "0100"}};
    for (int n = 1; n <= 2; ++n)
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c)
                EXPECT_EQ(sets.LSBank[n](r, c), expected[n - 1][r - 1][c - 1] - '0')
                    << n << " " << r << " " << c;
    EXPECT_EQ(FormFigs->LabelImg->Caption(), "Image # 1");
}

}  // namespace
