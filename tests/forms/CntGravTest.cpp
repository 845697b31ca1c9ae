#include <QAbstractItemModel>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "forms/AppForms.h"
#include "forms/CntGravU.h"
#include "forms/UnitClass.h"
#include "imgsets/ImgFile.h"
#include "tests/support/AppFixture.h"
#include "tests/support/Clicks.h"
#include "tests/support/CountedImages.h"
#include "tests/support/FileTexts.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

constexpr QRgb kWhite = 0xFFFFFFFF;

// The user clicks the real widget.
void Click(TRadioButton* b) {
    ClickIndicator(b->Widget());
}
void Click(TCheckBox* b) {
    ClickIndicator(b->Widget());
}
void Click(TBitBtn* b) {
    QTest::mouseClick(b->Widget<QPushButton>(), Qt::LeftButton);
}

class CntGravTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        FormFigs->Show();
    }

    // What File, Open does once the dialog has given the name.
    void Load(TSetKind kind, const std::string& text) {
        const std::string path = dir.Write(kind == LS ? "learn.img" : "test.img", text);
        Application->Dispatch([&] {
            LoadImgFile(FormFigs->ImgSets, path, kind);
            SetLoaded(kind);
        });
    }
    // Both sets loaded, the window opened from the main menu.
    void Open(const std::vector<TestImage>& learn, const std::vector<TestImage>& test) {
        Load(LS, SetFileText(learn));
        Load(TS, SetFileText(test));
        FormFigs->MICenterofgravity->Click();
        ASSERT_TRUE(FormCntGrav->Visible());
    }
    // The user drags a scroll bar's thumb to n.
    static void DragTo(TScrollBar* bar, int n) { bar->Widget<QScrollBar>()->setValue(n); }
    static const Lines& List() { return FormCntGrav->ListBoxDists->Lines(); }
    // What the list widget itself shows.
    static Lines Shown() {
        Lines shown;
        const QAbstractItemModel* m = FormCntGrav->ListBoxDists->Widget<QListView>()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            shown.push_back(m->index(i, 0).data().toString().toStdString());
        return shown;
    }

    // True when the main window's learning picture shows image as drawn without the grid.
    static bool LearningPictureShows(const TestImage& image) {
        const QImage& bmp = FormFigs->ImageImgL->Bitmap();
        const int rows = int(image.size()), cols = int(image[0].size());
        const int cw = 160 / cols, ch = 300 / rows;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if ((bmp.pixel(c * cw + cw / 2, r * ch + ch / 2) == kWhite) != (image[r][c] == '1'))
                    return false;
        return true;
    }

    TempDir dir;
    ModalDriver driver;
};

TEST_F(CntGravTest, CaptionsChoicesAndFontsAtTheStart) {
    TFormCntGrav* f = FormCntGrav;
    EXPECT_EQ(f->Caption(), "Classification to Center of Gravity");
    EXPECT_EQ(f->BorderStyle(), bsSizeable);
    const std::vector<std::pair<std::string, std::string>> captions = {
        {f->BitBtnCalc->Caption(), "&Callculate"},    {f->BitBtnMoms->Caption(), "&Moments"},
        {f->BitBtnSave->Caption(), "&Save"},          {f->CancelBtn->Caption(), "Close"},
        {f->GroupBoxDist->Caption(), "Distances"},    {f->RadioButtonMin->Caption(), "&Minkovwski"},
        {f->RadioButtonHam->Caption(), "Hamming"},    {f->RadioButtonTan->Caption(), "Tanimoto"},
        {f->CheckBoxMoms->Caption(), "with moments"}, {f->LabelM->Caption(), "M = "},
    };
    for (const auto& [actual, expected] : captions)
        EXPECT_EQ(actual, expected);

    EXPECT_TRUE(f->RadioButtonMin->Checked());
    EXPECT_FALSE(f->RadioButtonHam->Checked());
    EXPECT_FALSE(f->RadioButtonTan->Checked());
    EXPECT_FALSE(f->CheckBoxMoms->Checked());
    EXPECT_TRUE(f->PanelMink->Visible());
    EXPECT_EQ(f->ScrollBarM->Min(), 1);
    EXPECT_EQ(f->ScrollBarM->Max(), 3);
    EXPECT_EQ(f->ScrollBarM->Position(), 1);
    EXPECT_EQ(f->ScrollBarM->SmallChange(), 1);
    EXPECT_EQ(f->ScrollBarM->LargeChange(), 2);
    EXPECT_EQ(f->ListBoxDists->Count(), 0);
    EXPECT_TRUE(f->BitBtnSave->Default());
    EXPECT_FALSE(f->BitBtnCalc->Default());
    EXPECT_EQ(f->Widget()->font().family(), "Arial");
    EXPECT_EQ(f->Widget()->font().pixelSize(), 16);
    EXPECT_TRUE(f->BitBtnCalc->Widget<QPushButton>()->font().bold());
    EXPECT_EQ(f->BitBtnCalc->Widget<QPushButton>()->font().pixelSize(), 12);
}

// The offscreen screen is too narrow for the two windows side by side.
TEST_F(CntGravTest, OpensCentredAndTheListTakesUpAResize) {
    Open(kLearn4x8, {kTest4x8});
    QWidget* w = FormCntGrav->Widget();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(w->frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(w->frameGeometry().center().y() - screen.center().y()), 1);

    w->resize(550, 600);
    QApplication::processEvents();
    EXPECT_EQ(FormCntGrav->ListBoxDists->Widget()->geometry(), QRect(0, 0, 324, 518));
    EXPECT_EQ(FormCntGrav->PanelDist->Widget()->geometry(), QRect(324, 0, 226, 518));
    EXPECT_EQ(FormCntGrav->PanelDown->Widget()->geometry(), QRect(0, 518, 550, 82));
    // What lies inside the two panels keeps its place.
    EXPECT_EQ(FormCntGrav->BitBtnSave->Widget()->geometry(), QRect(230, 35, 90, 27));
    EXPECT_EQ(FormCntGrav->GroupBoxDist->Widget()->geometry(), QRect(8, 184, 209, 129));
}

TEST_F(CntGravTest, TabOrderHintsAndGlyphs) {
    TFormCntGrav* f = FormCntGrav;
    const std::vector<const TControl*> order = {
        f->BitBtnSave,     f->CancelBtn,      f->BitBtnCalc, f->BitBtnMoms,   f->RadioButtonMin,
        f->RadioButtonHam, f->RadioButtonTan, f->ScrollBarM, f->CheckBoxMoms, f->ListBoxDists};
    QWidget* w = order[0]->Widget();
    for (size_t i = 1; i < order.size(); ++i) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        EXPECT_EQ(w, order[i]->Widget()) << "after tab stop " << i;
    }

    EXPECT_EQ(f->CancelBtn->Hint(), "Close the form");
    for (const TBitBtn* b : {f->BitBtnCalc, f->BitBtnMoms, f->BitBtnSave, f->CancelBtn}) {
        SCOPED_TRACE(b->Caption());
        EXPECT_FALSE(b->Hint().empty());
        EXPECT_EQ(b->Widget()->toolTip().toStdString(), b->Hint());
        const QImage& normal = b->GlyphNormal();
        const QImage& greyed = b->GlyphGreyed();
        ASSERT_FALSE(normal.isNull());
        EXPECT_EQ(normal.size(), greyed.size());
        EXPECT_NE(normal, greyed);
        bool coloured = false, greyedIsGrey = true;
        for (int y = 0; y < normal.height(); ++y) {
            for (int x = 0; x < normal.width(); ++x) {
                const QColor n = normal.pixelColor(x, y), g = greyed.pixelColor(x, y);
                coloured |= n.alpha() > 0 && (n.red() != n.green() || n.green() != n.blue());
                greyedIsGrey &= g.red() == g.green() && g.green() == g.blue();
            }
        }
        EXPECT_TRUE(coloured);
        EXPECT_TRUE(greyedIsGrey);
    }
    EXPECT_EQ(f->BitBtnMoms->GlyphNormal(), f->BitBtnCalc->GlyphNormal());
    EXPECT_NE(f->BitBtnSave->GlyphNormal(), f->CancelBtn->GlyphNormal());

    // The formula: black on white, with ink across most of the picture.
    const QImage& formula = f->ImageMinDist->Bitmap();
    ASSERT_EQ(formula.size(), QSize(230, 119));
    EXPECT_EQ(formula.pixel(0, 0), kWhite);
    EXPECT_EQ(formula.pixel(229, 118), kWhite);
    int inkLeft = 230, inkRight = -1, dark = 0;
    for (int y = 0; y < formula.height(); ++y) {
        for (int x = 0; x < formula.width(); ++x) {
            const QColor c = formula.pixelColor(x, y);
            ASSERT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
            if (c.red() < 100) {
                ++dark;
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        }
    }
    EXPECT_GE(inkLeft, 6);  // the picture starts 6 pixels left of its panel
    EXPECT_GT(inkRight - inkLeft, 180);
    EXPECT_GT(dark, 500);
}

// One calculation under each measure: the exact lines, the best learning image as CurLS and
// in the main window's learning picture, whose scroll bar and image label stay on the test set.
TEST_F(CntGravTest, CalculateListsOneLinePerLearningImageAndDrawsTheBest) {
    struct Case {
        const char* name;
        TRadioButton* TFormCntGrav::*measure;
        int M;
        Lines lines;
        int best;
    };
    const Case cases[] = {
        {"Minkowski 1: the Hamming counts, ties to the first",
         &TFormCntGrav::RadioButtonMin,
         1,
         {"Dt[1] =   8.0000", "Dt[2] =   8.0000", "Dt[3] =  15.0000", "Dt[4] =  16.0000",
          "Dt[5] =  31.0000"},
         1},
        {"Minkowski 2",
         &TFormCntGrav::RadioButtonMin,
         2,
         {"Dt[1] =   2.8284", "Dt[2] =   2.8284", "Dt[3] =   3.8730", "Dt[4] =   4.0000",
          "Dt[5] =   5.5678"},
         1},
        {"Minkowski 3",
         &TFormCntGrav::RadioButtonMin,
         3,
         {"Dt[1] =   2.0000", "Dt[2] =   2.0000", "Dt[3] =   2.4662", "Dt[4] =   2.5198",
          "Dt[5] =   3.1414"},
         1},
        {"Hamming: ties to the first",
         &TFormCntGrav::RadioButtonHam,
         1,
         {"Dh[1] = 8", "Dh[2] = 8", "Dh[3] = 15", "Dh[4] = 16", "Dh[5] = 31"},
         1},
        {"Tanimoto: ties to the last, 1/32 rounds half away from zero",
         &TFormCntGrav::RadioButtonTan,
         1,
         {"Dt[1] =   0.5000", "Dt[2] =   0.5000", "Dt[3] =   0.0625", "Dt[4] =   0.5000",
          "Dt[5] =   0.0313"},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyAppForms();
        CreateAppForms();
        FormFigs->Show();
        Load(LS, SetFileText(kLearn4x8));
        DragTo(FormFigs->ScrollBarImgNum, 3);  // learning image 3 current and shown
        Load(TS, SetFileText({kTest4x8, kBlank4x8}));
        FormFigs->MICenterofgravity->Click();
        ASSERT_TRUE(LearningPictureShows(kLearn4x8[2]));
        const QImage testPicture = FormFigs->ImageImgT->Bitmap();

        Click(FormCntGrav->*c.measure);
        DragTo(FormCntGrav->ScrollBarM, c.M);
        Click(FormCntGrav->BitBtnCalc);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(List(), c.lines);
        EXPECT_EQ(Shown(), c.lines);
        EXPECT_EQ(FormFigs->ImgSets.CurLS, c.best);
        EXPECT_TRUE(LearningPictureShows(kLearn4x8[c.best - 1]));
        EXPECT_EQ(FormFigs->ImageImgT->Bitmap(), testPicture);
        EXPECT_TRUE(FormFigs->RadioButtonTS->Checked());
        EXPECT_EQ(FormFigs->ScrollBarImgNum->Position(), 1);
        EXPECT_EQ(FormFigs->ScrollBarImgNum->Max(), 2);
        EXPECT_EQ(FormFigs->LabelImg->Caption(), "Image # 1");
        EXPECT_EQ(FormFigs->ImgSets.CurTS, 1);
    }
}

// 100 learning images of 10 x 20 cells, image n with its first n cells set; the one test image
// has its first 60: under every measure learning image 60 alone is the best, far down a list
// that shows some 25 lines.
TEST_F(CntGravTest, TheBestLineIsSelectedAndInViewTheLinesAndTheFileUnchanged) {
    const auto firstCells = [](int count) {
        return [count](int n, int r, int c) { return (r - 1) * 20 + c <= (count ? count : n); };
    };
    Load(LS, SetFileText(100, 10, 20, firstCells(0)));
    Load(TS, SetFileText(1, 10, 20, firstCells(60)));
    FormFigs->MICenterofgravity->Click();
    QListView* view = FormCntGrav->ListBoxDists->Widget<QListView>();
    for (TRadioButton* measure :
         {FormCntGrav->RadioButtonMin, FormCntGrav->RadioButtonHam, FormCntGrav->RadioButtonTan}) {
        SCOPED_TRACE(measure->Caption());
        Click(measure);
        view->scrollToTop();
        Click(FormCntGrav->BitBtnCalc);
        ASSERT_TRUE(errors.empty());
        ASSERT_EQ(FormFigs->ImgSets.CurLS, 60);
        EXPECT_EQ(FormCntGrav->ListBoxDists->ItemIndex(), 59);
        const QModelIndex best = view->model()->index(59, 0);
        EXPECT_TRUE(view->selectionModel()->isSelected(best));
        EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 1);
        EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(best)));
        ASSERT_EQ(List().size(), 100u);
        EXPECT_EQ(Shown(), List());
    }
    const Lines listed = List();
    const std::string path = dir.File("best.res");
    driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, path); });
    Click(FormCntGrav->BitBtnSave);
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(TempDir::Read(path), ResultsFileText(listed));

    // Anything that empties the list takes the selection with it.
    DragTo(FormCntGrav->ScrollBarM, 2);
    EXPECT_EQ(FormCntGrav->ListBoxDists->ItemIndex(), -1);
}

TEST_F(CntGravTest, WithMomentsComparesTheShapeFeatures) {
    Open(kShapes4x4, {kDiag4x4});
    Click(FormCntGrav->BitBtnCalc);
    EXPECT_EQ(List(), (Lines{"Dt[1] =   4.0000", "Dt[2] =   1.0000", "Dt[3] =   2.0000"}));
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 2);

    Click(FormCntGrav->CheckBoxMoms);
    Click(FormCntGrav->BitBtnCalc);
    // Features of image 2: 0.625, 0.375, 0.6875, 0.6875, 0.3125 against 0.5 each.
    EXPECT_EQ(List(), (Lines{"Dt[1] =   1.0000", "Dt[2] =   0.8125", "Dt[3] =   0.0000"}));
    EXPECT_EQ(FormCntGrav->VecLen, 5);
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 3);
    EXPECT_TRUE(LearningPictureShows(kShapes4x4[2]));
    EXPECT_TRUE(errors.empty());

    // Features come from the banks at every calculation, unlike the pixel vectors: learning
    // image 1 turned into the test image's shape counts at once.
    FormFigs->ImgSets.LSBank[1] = FormFigs->ImgSets.TSBank[1];
    Click(FormCntGrav->BitBtnCalc);
    EXPECT_EQ(List(), (Lines{"Dt[1] =   0.0000", "Dt[2] =   0.8125", "Dt[3] =   0.0000"}));
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 1);

    // The test image's features are taken anew: a blank one fails before any line.
    Load(TS, SetFileText({TestImage{"0000", "0000", "0000", "0000"}}));
    FormFigs->MICenterofgravity->Click();
    FormCntGrav->ListBoxDists->Add("kept?");
    Click(FormCntGrav->BitBtnCalc);
    EXPECT_EQ(errors, Lines{"Invalid floating point operation"});
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 1);
}

// A set opened is made ready for the next Calculate once the events waiting are handled: the
// flag is down and the learning images are those just read, with their features. A Calculate
// with moments lists the same whether or not that preparation came first, also when another
// set was prepared before; a learning image whose moments fail shows no error until a
// Calculate asks for its features.
TEST_F(CntGravTest, ASetOpenedIsPreparedBeforeTheCalculateAsksForIt) {
    // File, Open through the real dialog, and a Calculate: neither handles the events waiting
    // once it is done, as the user's next action comes only after them.
    const auto open = [this](TSetKind kind, const std::string& path) {
        driver.When<QFileDialog>([path](QFileDialog* d) { ModalDriver::AcceptFile(d, path); });
        (kind == LS ? FormFigs->MIOpenLS : FormFigs->MIOpenTS)->Click();
        ASSERT_TRUE(driver.Done());
    };
    const auto calculate = [] { Application->Dispatch([] { FormCntGrav->BitBtnCalc->Click(); }); };
    const std::vector<TestImage> reversed(kShapes4x4.rbegin(), kShapes4x4.rend());
    const std::string shapes = dir.Write("shapes.img", SetFileText(kShapes4x4));
    const std::string other = dir.Write("reversed.img", SetFileText(reversed));
    const std::string faulty = dir.Write(
        "faulty.img", SetFileText({kShapes4x4[0], TestImage{"0000", "1111", "0000", "0000"}}));
    open(LS, other);
    open(TS, dir.Write("test.img", SetFileText({kDiag4x4})));
    FormFigs->MICenterofgravity->Click();
    Click(FormCntGrav->CheckBoxMoms);
    QApplication::processEvents();
    EXPECT_FALSE(FormFigs->ImgSets.SetsChanged);
    EXPECT_EQ(FormCntGrav->LearnVecs.Count(), 3);
    const Lines shapeLines = {"Dt[1] =   1.0000", "Dt[2] =   0.8125", "Dt[3] =   0.0000"};
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "straight after the open");
        open(LS, shapes);
        if (prepared)
            QApplication::processEvents();
        EXPECT_EQ(bool(FormFigs->ImgSets.SetsChanged), !prepared);
        calculate();
        EXPECT_EQ(List(), shapeLines);
        EXPECT_EQ(FormFigs->ImgSets.CurLS, 3);
    }
    open(LS, faulty);
    QApplication::processEvents();
    EXPECT_TRUE(errors.empty());
    calculate();
    EXPECT_EQ(errors, Lines{"Invalid floating point operation"});
    EXPECT_TRUE(List().empty());
}

// The learning images' features are kept between calculations, their faults too: a learning
// image whose moments fail fails every calculation with moments at the same point, before any
// line, with the same error, and leaves the best image of the last calculation current.
TEST_F(CntGravTest, ALearningImageWhoseMomentsFailFailsEveryCalculationAlike) {
    const TestImage oneRow = {"0000", "1111", "0000", "0000"};
    Open({kShapes4x4[0], oneRow, kShapes4x4[2]}, {kDiag4x4});
    Click(FormCntGrav->BitBtnCalc);
    EXPECT_EQ(List(), (Lines{"Dt[1] =   4.0000", "Dt[2] =   5.0000", "Dt[3] =   2.0000"}));
    ASSERT_EQ(FormFigs->ImgSets.CurLS, 3);

    Click(FormCntGrav->CheckBoxMoms);
    for (int click = 1; click <= 3; ++click) {
        SCOPED_TRACE(click);
        FormCntGrav->ListBoxDists->Add("kept?");
        Click(FormCntGrav->BitBtnCalc);
        EXPECT_EQ(errors, Lines{"Invalid floating point operation"});
        EXPECT_TRUE(List().empty());
        EXPECT_TRUE(Shown().empty());
        EXPECT_EQ(FormFigs->ImgSets.CurLS, 3);
        EXPECT_TRUE(LearningPictureShows(kShapes4x4[2]));
        errors.clear();
        if (click == 2) {  // a pixel calculation in between changes nothing of it
            Click(FormCntGrav->CheckBoxMoms);
            Click(FormCntGrav->BitBtnCalc);
            EXPECT_EQ(List().size(), 3u);
            Click(FormCntGrav->CheckBoxMoms);
        }
    }

    // A new learning set without the failing image: its features are taken, and it classifies.
    Load(LS, SetFileText(kShapes4x4));
    Click(FormCntGrav->BitBtnCalc);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(List(), (Lines{"Dt[1] =   1.0000", "Dt[2] =   0.8125", "Dt[3] =   0.0000"}));
}

TEST_F(CntGravTest, LearningVectorsAreRebuiltOnlyAfterALoad) {
    Open(kLearn4x8, {kTest4x8});
    FormCntGrav->RadioButtonHam->SetChecked(true);
    FormCntGrav->BitBtnCalc->Click();
    const Lines first = List();
    EXPECT_EQ(first, (Lines{"Dh[1] = 8", "Dh[2] = 8", "Dh[3] = 15", "Dh[4] = 16", "Dh[5] = 31"}));
    EXPECT_FALSE(FormFigs->ImgSets.SetsChanged);

    // Without a load the learning vectors stay as they were flattened, even where the bank
    // changed under them; the test image is flattened at every calculation.
    FormFigs->ImgSets.LSBank[1](4, 8) = 1;
    FormFigs->ImgSets.TSBank[1](1, 1) = 0;
    FormCntGrav->BitBtnCalc->Click();
    EXPECT_EQ(List(), (Lines{"Dh[1] = 9", "Dh[2] = 7", "Dh[3] = 16", "Dh[4] = 17", "Dh[5] = 32"}));

    // A new test set of another size: the next calculation flattens the learning images again,
    // as the top-left 2 x 4 cells they now are.
    Load(TS, SetFileText({TestImage{"1111", "0000"}}));
    FormCntGrav->BitBtnCalc->Click();
    EXPECT_EQ(FormCntGrav->VecLen, 8);
    EXPECT_EQ(List(), (Lines{"Dh[1] = 0", "Dh[2] = 8", "Dh[3] = 3", "Dh[4] = 4", "Dh[5] = 3"}));
    EXPECT_FALSE(FormFigs->ImgSets.SetsChanged);
    EXPECT_TRUE(errors.empty());
}

// A read that fails after its header has changed the store's size, and sets no flag: the
// learning images are flattened again at that size all the same, like the test image, so
// that the same cells are compared.
TEST_F(CntGravTest, LearningVectorsFollowASizeChangedByAFailedRead) {
    Open(kLearn4x8, {kTest4x8});
    FormCntGrav->RadioButtonHam->SetChecked(true);
    FormCntGrav->BitBtnCalc->Click();
    ASSERT_EQ(List().size(), 5u);
    Load(TS, "x 2 4\r\n");
    EXPECT_EQ(errors, Lines{"Invalid numeric input"});
    ASSERT_FALSE(FormFigs->ImgSets.SetsChanged);
    ASSERT_EQ(FormFigs->ImgSets.Rows, 2);
    ASSERT_EQ(FormFigs->ImgSets.Cols, 4);
    FormCntGrav->BitBtnCalc->Click();
    // The top-left 2 x 4 cells: 1111 1111 against 1111 0000, 0000 1111, 1000 0000, ...
    EXPECT_EQ(List(), (Lines{"Dh[1] = 4", "Dh[2] = 4", "Dh[3] = 7", "Dh[4] = 0", "Dh[5] = 7"}));
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 4);
}

TEST_F(CntGravTest, WithMomentsOffersMinkowskiOnly) {
    Open(kShapes4x4, {kDiag4x4});
    TFormCntGrav* f = FormCntGrav;

    // Ticked while Hamming is chosen: Minkowski becomes the measure and the list empties.
    Click(f->RadioButtonHam);
    EXPECT_FALSE(f->PanelMink->Visible());
    Click(f->BitBtnCalc);
    ASSERT_EQ(f->ListBoxDists->Count(), 3);
    Click(f->CheckBoxMoms);
    EXPECT_TRUE(f->CheckBoxMoms->Checked());
    EXPECT_FALSE(f->RadioButtonHam->Visible());
    EXPECT_FALSE(f->RadioButtonTan->Visible());
    EXPECT_FALSE(f->RadioButtonHam->Widget()->isVisible());
    EXPECT_TRUE(f->RadioButtonMin->Checked());
    EXPECT_FALSE(f->RadioButtonHam->Checked());
    EXPECT_TRUE(f->PanelMink->Visible());
    EXPECT_TRUE(List().empty());

    // Unticked, then ticked again while Minkowski is chosen: the list keeps its lines.
    Click(f->BitBtnCalc);
    const Lines lines = List();
    ASSERT_EQ(lines.size(), 3u);
    Click(f->CheckBoxMoms);
    EXPECT_TRUE(f->RadioButtonHam->Visible());
    EXPECT_TRUE(f->RadioButtonTan->Visible());
    EXPECT_TRUE(f->RadioButtonMin->Checked());
    EXPECT_EQ(List(), lines);
    Click(f->CheckBoxMoms);
    EXPECT_EQ(List(), lines);
    EXPECT_TRUE(errors.empty());
}

TEST_F(CntGravTest, WhatEmptiesTheListAndWhatKeepsIt) {
    struct Case {
        const char* name;
        std::function<void(CntGravTest&)> action;
        bool empties;
    };
    const Case cases[] = {
        {"M moved", [](CntGravTest&) { DragTo(FormCntGrav->ScrollBarM, 2); }, true},
        {"another measure", [](CntGravTest&) { Click(FormCntGrav->RadioButtonTan); }, true},
        {"the chosen measure clicked again",
         [](CntGravTest&) { Click(FormCntGrav->RadioButtonMin); }, false},
        {"main window scrolled", [](CntGravTest&) { DragTo(FormFigs->ScrollBarImgNum, 2); }, true},
        {"main window switched to the learning set",
         [](CntGravTest&) { Click(FormFigs->RadioButtonLS); }, true},
        {"main window grid ticked", [](CntGravTest&) { Click(FormFigs->CheckBoxGrid); }, true},
        {"closed and shown again",
         [](CntGravTest&) {
             Click(FormCntGrav->CancelBtn);
             FormFigs->MICenterofgravity->Click();
         },
         true},
        {"shown while open", [](CntGravTest&) { FormFigs->MICenterofgravity->Click(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyAppForms();
        CreateAppForms();
        FormFigs->Show();
        Open(kLearn4x8, {kTest4x8, kTest4x8});
        Click(FormCntGrav->BitBtnCalc);
        ASSERT_EQ(FormCntGrav->ListBoxDists->Count(), 5);
        c.action(*this);
        EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), c.empties ? 0 : 5);
        EXPECT_EQ(FormCntGrav->ListBoxDists->Widget<QListView>()->model()->rowCount(),
                  c.empties ? 0 : 5);
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(CntGravTest, ClosingKeepsTheChoicesAndShowingAgainShowsM) {
    Open(kShapes4x4, {kDiag4x4});
    TFormCntGrav* f = FormCntGrav;
    EXPECT_EQ(f->LabelM->Caption(), "M = 1");
    DragTo(f->ScrollBarM, 3);
    EXPECT_EQ(f->LabelM->Caption(), "M = 3");
    Click(f->CheckBoxMoms);
    Click(f->BitBtnCalc);
    ASSERT_EQ(f->ListBoxDists->Count(), 3);

    Click(f->CancelBtn);
    EXPECT_FALSE(f->Visible());
    EXPECT_FALSE(f->Widget()->isVisible());
    FormFigs->MICenterofgravity->Click();
    EXPECT_TRUE(f->Visible());
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(f->LabelM->Caption(), "M = 3");
    EXPECT_EQ(f->ScrollBarM->Position(), 3);
    EXPECT_TRUE(f->CheckBoxMoms->Checked());
    EXPECT_TRUE(f->RadioButtonMin->Checked());

    // The close box hides it the same way.
    f->Widget()->close();
    QApplication::processEvents();
    EXPECT_FALSE(f->Visible());
    EXPECT_TRUE(FormFigs->Visible());
}

// The moments of rows 1 and 2, columns 6 to 9 of a 3 x 10 image, as Moments lists them.
const TestImage kBar = {"0000011110", "0000011110", "0000000000"};
const Lines kBarMoments = {
    "Dots = 8",
    "Xmin = 6",
    "Xmax = 9",
    "Ymin = 1",
    "Ymax = 2",
    "Xrange = 3",
    "Yrange = 1",
    "X_int_mean = 8",
    "Y_int_mean = 2",
    "Xmean =   7.5000",
    "Ymean =   1.5000",
    "X_rel_mean =   0.5000",
    "Y_rel_mean =   0.5000",
    "X_moment =   0.0000",
    "Y_moment =   0.0000",
    "X2_moment =   1.1111",
    "Y2_moment =   2.0000",
    "XY_moment =   0.0000",
};

TEST_F(CntGravTest, MomentsListsEighteenLinesAndFailsOnABlankImage) {
    const TestImage blank = {"0000000000", "0000000000", "0000000000"};
    Open({kBar}, {kBar, blank});  // test image 2 is blank
    Click(FormCntGrav->BitBtnMoms);
    EXPECT_EQ(List(), kBarMoments);
    EXPECT_EQ(Shown(), kBarMoments);
    EXPECT_EQ(FormCntGrav->TestMoms.Dots, 8);
    EXPECT_TRUE(errors.empty());

    // On the blank test image: the error, and the list and TestMoms as they were. Hamming
    // lines, since scrolling to the image empties the list.
    DragTo(FormFigs->ScrollBarImgNum, 2);
    Click(FormCntGrav->RadioButtonHam);
    Click(FormCntGrav->BitBtnCalc);
    ASSERT_EQ(List(), Lines{"Dh[1] = 8"});
    Click(FormCntGrav->BitBtnMoms);
    EXPECT_EQ(errors, Lines{"Invalid floating point operation"});
    EXPECT_EQ(List(), Lines{"Dh[1] = 8"});
    EXPECT_EQ(FormCntGrav->TestMoms.Dots, 8);
    EXPECT_EQ(FormCntGrav->TestMoms.Xmin, 6);
}

TEST_F(CntGravTest, ATanimotoFaultKeepsTheEarlierLinesAndTheCurrentImage) {
    // A blank test image against a blank learning image 2 is 0 / 0.
    Load(LS, SetFileText({kLearn4x8[0], kBlank4x8, kLearn4x8[3]}));
    DragTo(FormFigs->ScrollBarImgNum, 3);
    Load(TS, SetFileText({kBlank4x8}));
    FormFigs->MICenterofgravity->Click();
    Click(FormCntGrav->RadioButtonTan);
    Click(FormCntGrav->BitBtnCalc);
    EXPECT_EQ(errors, Lines{"Invalid floating point operation"});
    EXPECT_EQ(List(), Lines{"Dt[1] =   0.0000"});
    EXPECT_EQ(Shown(), Lines{"Dt[1] =   0.0000"});
    EXPECT_EQ(FormCntGrav->ListBoxDists->ItemIndex(), -1);  // no best line chosen
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 3);
    EXPECT_TRUE(LearningPictureShows(kLearn4x8[3]));
}

TEST_F(CntGravTest, AnEmptyLearningSetListsNothingAndMakesImageOneCurrent) {
    Load(LS, SetFileText(kLearn4x8));
    Load(TS, SetFileText({kTest4x8, kTest4x8, kTest4x8, kTest4x8}));
    // Loaded again with no images: the scroll bar refuses the range, the set stays loaded
    // with 0 images, and the scroll bar now selects learning images 1 to 4.
    Load(LS, SetFileText({}, 4, 8));
    EXPECT_EQ(errors, Lines{"Scrollbar property out of range"});
    ASSERT_EQ(FormFigs->ImgSets.LSCount, 0);
    DragTo(FormFigs->ScrollBarImgNum, 3);
    ASSERT_EQ(FormFigs->ImgSets.CurLS, 3);
    errors.clear();
    FormFigs->MICenterofgravity->Click();
    Click(FormCntGrav->BitBtnCalc);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(FormCntGrav->ListBoxDists->ItemIndex(), -1);
    EXPECT_EQ(FormCntGrav->VecCount, 0);
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 1);
}

TEST_F(CntGravTest, SaveWritesTheListThroughTheSharedDialog) {
    Open({{"0000011110", "0000011110", "0000000000"}},
         {{"0000011110", "0000011110", "0000000000"}});
    // The drawing window may have left its own filter and a name of its own.
    FormFigs->SaveDialog->SetFilter(kImageFileFilter);
    FormFigs->SaveDialog->SetFileName(dir.File("drawn.img"));
    Click(FormCntGrav->BitBtnMoms);
    const std::string path = dir.File("moments.res");
    QStringList filters;
    QString offered;
    driver.When<QFileDialog>([&](QFileDialog* d) {
        filters = d->nameFilters();
        offered = d->selectedFiles().value(0);
        ModalDriver::AcceptFile(d, path);
    });
    Click(FormCntGrav->BitBtnSave);
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(filters,
              QStringList({"Results files (*.res)", "text files (*.txt)", "All files (*)"}));
    EXPECT_EQ(offered.toStdString(), dir.File("drawn.img"));
    EXPECT_EQ(TempDir::Read(path), ResultsFileText(kBarMoments));
    EXPECT_EQ(FormFigs->SaveDialog->FileName(), path);

    // An empty list replaces the file's contents with nothing (once the user says so).
    DragTo(FormCntGrav->ScrollBarM, 2);
    ASSERT_TRUE(List().empty());
    driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, path); });
    driver.When<QMessageBox>([](QMessageBox* box) { ModalDriver::Press(box, "Yes"); });
    Click(FormCntGrav->BitBtnSave);
    ASSERT_TRUE(driver.Done());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);

    // Cancelled: nothing is written.
    Click(FormCntGrav->BitBtnMoms);
    driver.When<QFileDialog>([](QFileDialog* d) { ModalDriver::Reject(d); });
    Click(FormCntGrav->BitBtnSave);
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 18);
    EXPECT_TRUE(errors.empty());
}

TEST_F(CntGravTest, SaveFailuresShowTheErrorBoxAndChangeNothing) {
    Open(kLearn4x8, {kTest4x8});
    Click(FormCntGrav->BitBtnCalc);
    Application->OnException = nullptr;  // the real error box
    ModalDriver::SeenBox seen;
    driver.When<QFileDialog>(
        [&](QFileDialog* d) { ModalDriver::AcceptFile(d, dir.File("no-such-folder/r.res")); });
    driver.When<QMessageBox>([&](QMessageBox* box) {
        seen = ModalDriver::Read(box);
        ModalDriver::Press(box, "OK");
    });
    Click(FormCntGrav->BitBtnSave);
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(seen.title, "Morvex");
    EXPECT_EQ(seen.text, "Invalid filename.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(std::filesystem::exists(dir.File("no-such-folder")));
    EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 5);
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 1);

    // A file that opens but takes no bytes.
    Application->OnException = [this](const std::string& text) { errors.push_back(text); };
    driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, "/dev/full"); });
    Click(FormCntGrav->BitBtnSave);
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(errors, Lines{"Disk full"});
    EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 5);
}

// A name longer than 255 characters is used whole: cut short it would name another file.
TEST_F(CntGravTest, SaveUsesALongFileNameWhole) {
    Open(kLearn4x8, {kTest4x8});
    Click(FormCntGrav->BitBtnCalc);
    std::filesystem::path folder = dir.Path();
    while (folder.string().size() < 200)
        folder /= std::string(60, 'f');
    std::filesystem::create_directories(folder);
    // The 255th character falls inside the file's own name.
    const size_t nameLength = 255 - folder.string().size() - 1 + 20;
    const std::string path = (folder / (std::string(nameLength, 'r') + ".res")).string();
    const std::string cut = path.substr(0, 255);
    driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, path); });
    Click(FormCntGrav->BitBtnSave);
    ASSERT_TRUE(driver.Done());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(TempDir::Read(path).substr(0, 18), "Dt[1] =   8.0000\r\n");
    EXPECT_FALSE(std::filesystem::exists(cut));
}

TEST_F(CntGravTest, EnterPressesSaveUnlessAnotherButtonHasTheFocus) {
    Open(kLearn4x8, {kTest4x8});
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormCntGrav->Widget()));

    FormCntGrav->BitBtnCalc->Widget()->setFocus();
    QTest::keyClick(FormCntGrav->BitBtnCalc->Widget(), Qt::Key_Return);
    EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 5);

    FormCntGrav->ListBoxDists->Widget()->setFocus();
    bool saveOpened = false;
    driver.When<QFileDialog>([&](QFileDialog* d) {
        saveOpened = true;
        ModalDriver::Reject(d);
    });
    QTest::keyClick(FormCntGrav->ListBoxDists->Widget(), Qt::Key_Return);
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(saveOpened);
    EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 5);
}

}  // namespace
