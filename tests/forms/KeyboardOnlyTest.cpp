#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "classify/ValueText.h"
#include "forms/About.h"
#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/NewImgU.h"
#include "forms/UnitClass.h"
#include "tests/forms/FormsTestSupport.h"
#include "tests/support/AppFixture.h"
#include "tests/support/FileTexts.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace {

// The user has only a keyboard: every step below is a key pressed where the focus is, or in
// the open menu. Nothing is clicked and no property is set by the test.
class KeyboardOnlyTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        FormFigs->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FormFigs->Widget()));
    }

    // Where a key goes: the open menu, else the focused control, else the active window.
    static QWidget* KeyTarget() {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup;
        if (QWidget* focus = QApplication::focusWidget())
            return focus;
        return QApplication::activeWindow();
    }
    static void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = KeyTarget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, mods);
    }
    // Alt and the menu's letter, then the item's letter.
    static void Menu(Qt::Key menu, Qt::Key item) {
        Key(menu, Qt::AltModifier);
        ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "the menu did not open";
        Key(item);
    }
    // A file dialog comes up with its file name box focused; the name is typed into it.
    void AnswerOpenDialogByKeys(const std::string& path) { AnswerFileDialogByKeys(path); }
    void AnswerFileDialogByKeys(const std::string& path) {
        driver.When<QFileDialog>([path](QFileDialog* d) {
            QApplication::processEvents();
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            EXPECT_EQ(focus, d->findChild<QLineEdit*>("fileNameEdit"));
            QTest::keyClicks(focus, QString::fromStdString(path));
            Key(Qt::Key_Return);
        });
    }
    void OpenByKeys(TSetKind kind, int count) { OpenByKeys(kind, CountingSetText(count, kind)); }
    void OpenByKeys(TSetKind kind, const std::string& text) {
        const std::string path = dir.Write(kind == LS ? "learn.img" : "test.img", text);
        AnswerOpenDialogByKeys(path);
        Menu(Qt::Key_F, kind == LS ? Qt::Key_L : Qt::Key_T);
        EXPECT_TRUE(driver.Done());
        ASSERT_TRUE(QTest::qWaitForWindowActive(FormFigs->Widget()));
    }
    // Tab until the focus is on c; false when a whole round did not reach it.
    static bool TabTo(TControl* c) {
        for (int i = 0; i < 10 && QApplication::focusWidget() != c->Widget(); ++i)
            Key(Qt::Key_Tab);
        return QApplication::focusWidget() == c->Widget();
    }
    std::string ImageLabel() const { return FormFigs->LabelImg->Caption(); }

    TempDir dir;
    ModalDriver driver;
};

TEST_F(KeyboardOnlyTest, OpenScrollSwitchGridAndAboutWithKeysAlone) {
    OpenByKeys(LS, 20);
    ASSERT_TRUE(errors.empty());
    EXPECT_TRUE(FormFigs->RadioButtonLS->Checked());
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "learn.img");

    ASSERT_TRUE(TabTo(FormFigs->ScrollBarImgNum));
    struct Step {
        Qt::Key key;
        int shown;
    };
    const Step steps[] = {{Qt::Key_Right, 2}, {Qt::Key_PageDown, 12}, {Qt::Key_End, 20},
                          {Qt::Key_Left, 19}, {Qt::Key_PageUp, 9},    {Qt::Key_Home, 1},
                          {Qt::Key_Down, 2},  {Qt::Key_Up, 1}};
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(ImageLabel(), "Image # " + std::to_string(s.shown));
        EXPECT_EQ(FormFigs->ImgSets.CurLS, s.shown);
    }
    Key(Qt::Key_End);

    OpenByKeys(TS, 5);
    EXPECT_TRUE(FormFigs->RadioButtonTS->Checked());
    ASSERT_TRUE(TabTo(FormFigs->ScrollBarImgNum));
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    EXPECT_EQ(FormFigs->ImgSets.CurTS, 3);

    // The set choice: Tab to it and the arrows, or its accelerator from anywhere.
    ASSERT_TRUE(TabTo(FormFigs->RadioButtonTS));
    Key(Qt::Key_Up);
    EXPECT_TRUE(FormFigs->RadioButtonLS->Checked());
    EXPECT_EQ(QApplication::focusWidget(), FormFigs->RadioButtonLS->Widget());
    EXPECT_EQ(ImageLabel(), "Image # 5");  // learning image 20, clamped into 1 to 5 first
    Key(Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([] { return FormFigs->RadioButtonTS->Checked(); }, 1000));
    EXPECT_EQ(ImageLabel(), "Image # 3");

    // Grid: Tab to the box and Space, then its accelerator.
    FormCntGrav->ListBoxDists->Add("line");
    ASSERT_TRUE(TabTo(FormFigs->CheckBoxGrid));
    Key(Qt::Key_Space);
    EXPECT_TRUE(FormFigs->CheckBoxGrid->Checked());
    EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 0);
    Key(Qt::Key_G, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([] { return !FormFigs->CheckBoxGrid->Checked(); }, 1000));

    // Help, About; Enter presses OK.
    bool aboutSeen = false;
    driver.WhenWidget(AboutBox->Widget(), [&] {
        aboutSeen = QTest::qWaitForWindowActive(AboutBox->Widget());
        EXPECT_EQ(QApplication::focusWidget(), AboutBox->OKButton->Widget());
        Key(Qt::Key_Return);
        if (AboutBox->ModalResult() == mrNone) {
            ADD_FAILURE() << "Enter left the About box open";
            AboutBox->Close();
        }
    });
    Menu(Qt::Key_H, Qt::Key_A);
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(aboutSeen);
    EXPECT_FALSE(AboutBox->Visible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormFigs->Widget()));

    // Classify, Center of gravity with both sets loaded.
    Menu(Qt::Key_C, Qt::Key_C);
    EXPECT_TRUE(FormCntGrav->Visible());
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeyboardOnlyTest, TabGoesThroughTheMainWindowInItsOrder) {
    OpenByKeys(LS, 3);
    ASSERT_TRUE(TabTo(FormFigs->ScrollBarImgNum));
    for (TControl* next : {static_cast<TControl*>(FormFigs->RadioButtonLS),
                           static_cast<TControl*>(FormFigs->RadioButtonTS),
                           static_cast<TControl*>(FormFigs->CheckBoxGrid),
                           static_cast<TControl*>(FormFigs->ScrollBarImgNum)}) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next->Widget());
    }
}

TEST_F(KeyboardOnlyTest, ExitByItsAcceleratorEndsTheProgram) {
    Menu(Qt::Key_F, Qt::Key_X);
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(KeyboardOnlyTest, TheWarningBoxIsReadAndClosedByKeys) {
    std::string text;
    driver.When<QMessageBox>([&](QMessageBox* box) {
        text = ModalDriver::Read(box).text;
        EXPECT_TRUE(QTest::qWaitForWindowActive(box));
        Key(Qt::Key_Escape);
        if (box->isVisible() && !box->clickedButton()) {
            ADD_FAILURE() << "Escape left the warning box open";
            box->reject();
        }
    });
    Menu(Qt::Key_C, Qt::Key_C);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(text, "No loaded learning and test sets! ");
    EXPECT_FALSE(FormCntGrav->Visible());
    // The keyboard is back in the main window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(FormFigs->Widget()));
}

// A button's accelerator presses it a moment later, as the button shows itself pressed.
bool PressedSoon(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 1000);
}

TEST_F(KeyboardOnlyTest, ClassifyUnderEveryMeasureAndSaveWithKeysAlone) {
    // Learning and test image n alike: a block of 2 rows by n + 1 columns at the top left, so
    // that image 1 and test image 4 differ in 6 cells of a union of 10.
    const auto counting = [](int n, int r, int c) { return r <= 2 && c <= n + 1; };
    OpenByKeys(LS, SetFileText(20, 10, 20, counting));
    OpenByKeys(TS, SetFileText(5, 10, 20, counting));
    ASSERT_TRUE(TabTo(FormFigs->ScrollBarImgNum));
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    ASSERT_EQ(FormFigs->ImgSets.CurTS, 4);

    Menu(Qt::Key_C, Qt::Key_C);
    ASSERT_TRUE(FormCntGrav->Visible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormCntGrav->Widget()));
    TListBox* list = FormCntGrav->ListBoxDists;
    // Calculate by its accelerator; every measure finds test image 4 among the learning images.
    const auto calculate = [&](const std::string& firstLine) {
        list->Clear();
        FormFigs->ImgSets.CurLS = 1;
        Key(Qt::Key_C, Qt::AltModifier);
        ASSERT_TRUE(PressedSoon([&] { return list->Count() == 20; }));
        EXPECT_EQ(list->Line(0), firstLine);
        EXPECT_EQ(FormFigs->ImgSets.CurLS, 4);
    };
    calculate(DtLine(1, 6.0));  // Minkowski, M = 1
    ASSERT_TRUE(TabTo(FormCntGrav->ScrollBarM));
    Key(Qt::Key_Right);
    EXPECT_EQ(FormCntGrav->LabelM->Caption(), "M = 2");
    calculate(DtLine(1, std::sqrt(6.0)));
    Key(Qt::Key_End);
    EXPECT_EQ(FormCntGrav->LabelM->Caption(), "M = 3");
    calculate(DtLine(1, std::cbrt(6.0)));

    ASSERT_TRUE(TabTo(FormCntGrav->CheckBoxMoms));
    Key(Qt::Key_Space);
    EXPECT_TRUE(FormCntGrav->CheckBoxMoms->Checked());
    list->Clear();
    FormFigs->ImgSets.CurLS = 1;
    Key(Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(PressedSoon([&] { return list->Count() == 20; }));
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 4);
    Key(Qt::Key_Space);
    EXPECT_FALSE(FormCntGrav->CheckBoxMoms->Checked());

    ASSERT_TRUE(TabTo(FormCntGrav->RadioButtonMin));
    Key(Qt::Key_Down);
    EXPECT_TRUE(FormCntGrav->RadioButtonHam->Checked());
    calculate(DhLine(1, 6));
    Key(Qt::Key_Down);
    EXPECT_TRUE(FormCntGrav->RadioButtonTan->Checked());
    calculate(DtLine(1, 0.4));

    // Moments: Alt+M is shared with "&Minkovwski", so Tab and Space.
    ASSERT_TRUE(TabTo(FormCntGrav->BitBtnMoms));
    Key(Qt::Key_Space);
    EXPECT_EQ(list->Count(), 18);

    // Save through the shared save dialog, the name typed.
    const std::vector<std::string> lines = list->Lines();
    const std::string results = dir.File("moments.res");
    AnswerFileDialogByKeys(results);
    Key(Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(PressedSoon([&] { return driver.Done(); }));
    EXPECT_EQ(TempDir::Read(results), ResultsFileText(lines));

    // Close by Tab and Enter; the keyboard is back in the main window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormCntGrav->Widget()));
    ASSERT_TRUE(TabTo(FormCntGrav->CancelBtn));
    Key(Qt::Key_Return);
    EXPECT_FALSE(FormCntGrav->Visible());
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeyboardOnlyTest, SizeClearAndAppendADrawingWithKeysAlone) {
    // Painting is the mouse's; a figure painted before is in the image.
    FormDrawImg->image(1, 1) = 1;
    FormDrawImg->image(12, 7) = 1;
    const std::string file = dir.File("drawn.img");
    std::vector<std::string> seen;
    driver.WhenWidget(FormNewImg->Widget(), [&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(FormNewImg->Widget()));
        ASSERT_TRUE(TabTo(FormNewImg->ScrollBarNumRows));
        Key(Qt::Key_Right);  // 10 rows at first
        Key(Qt::Key_Right);
        Key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), FormNewImg->ScrollBarNumCols->Widget());
        for (int i = 0; i < 3; ++i)
            Key(Qt::Key_Left);
        Key(Qt::Key_Return);  // Enter on a scroll bar is OK
    });
    driver.WhenWidget(FormDrawImg->Widget(), [&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(FormDrawImg->Widget()));
        seen.push_back(FormDrawImg->LabelImgProps->Caption());
        Key(Qt::Key_C, Qt::AltModifier);
        EXPECT_TRUE(PressedSoon([] { return FormDrawImg->image(1, 1) == 0; }));
        EXPECT_EQ(FormDrawImg->image(12, 7), 0);
        AnswerFileDialogByKeys(file);
        Key(Qt::Key_A, Qt::AltModifier);
        EXPECT_TRUE(PressedSoon([&] { return !TempDir::Read(file).empty(); }));
        ASSERT_TRUE(QTest::qWaitForWindowActive(FormDrawImg->Widget()));
        ASSERT_TRUE(TabTo(FormDrawImg->CancelBtn));
        Key(Qt::Key_Space);
    });
    Menu(Qt::Key_D, Qt::Key_D);
    EXPECT_TRUE(driver.Done());
    EXPECT_FALSE(FormDrawImg->Visible());
    EXPECT_EQ(seen, std::vector<std::string>{"Image 12 x 7"});
    std::string blank = "\r\n";
    for (int r = 0; r < 12; ++r)
        blank += "0000000\r\n";
    EXPECT_EQ(TempDir::Read(file), blank);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
