/*
 * Checks what a screen reader is told about the application's windows: the role, name and
 * description of their controls and the entries of the main menu. The tests drive the real forms
 * by opening sets, scrolling, switching sets, calculating and drawing, then read the accessible
 * data back through the Qt widgets. Most picture tests use sets in which image n has n figure
 * cells, so the cell count in a description also proves which image is shown. A set has to be
 * opened before its picture is scrolled, and handlers for the drawing dialogs are registered
 * before the click that opens them.
 */
#include <QAccessible>
#include <QFileDialog>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "forms/About.h"
#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/NewImgU.h"
#include "forms/UnitClass.h"
#include "gui/Panels.h"
#include "tests/forms/FormsTestSupport.h"
#include "tests/support/Accessible.h"
#include "tests/support/AppFixture.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace {

// Adds one shortcut to the main window fixture, which supplies the forms' setup, the error list,
// the temporary directory and the dialog driver used below.
class AccessibleWindowsTest : public MainWindowFixture {
protected:
    // Reads the description anew on each call, so a test can call it before and after an action
    // and see whether the text was updated.
    static std::string Description(TImage* image) {
        return ReadAccessible(image->Widget()).description;
    }
};

// The names of every menu entry under a menu bar's or a menu's accessible node.
void CollectMenuNames(QAccessibleInterface* node, std::vector<std::string>& names,
                      std::vector<std::string>& unnamed) {
    // Walks depth first and records a node before its children, so a menu title comes directly
    // before its own entries: "File", then "Open Learn set". The expected list in the test relies
    // on this order.
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child->role() == QAccessible::MenuItem) {
            // An entry without a name goes to the second list as an empty string, so its size
            // tells how many are missing a name.
            const std::string name = child->text(QAccessible::Name).toStdString();
            (name.empty() ? unnamed : names).push_back(name);
        }
        // Recurses into every child, whatever its role, because the entries may sit below nodes
        // that are not menu items themselves.
        CollectMenuNames(child, names, unnamed);
    }
}

// Every control a user can reach, by the keyboard or by a screen reader's review of the
// window, has a name. Panels are only frames around the others and stay unnamed.
TEST_F(AccessibleWindowsTest, EveryReachableComponentOfEveryWindowIsNamed) {
    // Both sets are loaded first, since a label with no text is skipped below and would escape the
    // check.
    OpenCounting(LS, 3);
    OpenCounting(TS, 2);
    ASSERT_TRUE(errors.empty());
    const TForm* windows[] = {FormFigs, AboutBox, FormNewImg, FormDrawImg, FormCntGrav};
    for (const TForm* form : windows) {
        SCOPED_TRACE(form->Caption());
        EXPECT_FALSE(ReadAccessible(form->Widget()).name.empty());
        int checked = 0;
        // isVisibleTo asks whether the control would show if its form were shown, so forms that
        // are not open are checked too, while controls hidden on purpose are left out.
        ForEachControl(form, [&](TControl* c) {
            if (dynamic_cast<TPanel*>(c) || !c->Widget()->isVisibleTo(form->Widget()))
                return;
            // A label without text shows nothing, so there is nothing to read out.
            if (auto* label = dynamic_cast<TLabel*>(c); label && label->Caption().empty())
                return;
            ++checked;
            const SeenAccessible seen = ReadAccessible(c->Widget());
            EXPECT_TRUE(seen.exists);
            EXPECT_FALSE(seen.name.empty())
                << typeid(*c).name() << " at " << c->Left() << "," << c->Top() << " is unnamed";
            // What Qt reports must also be the name the control itself gives, not merely some
            // text.
            EXPECT_EQ(seen.name, c->AccessibleName());
        });
        // An exact count for the main window keeps the test from passing because the filters above
        // skipped too much. Adding or hiding a control there changes this number.
        if (form == FormFigs) {
            EXPECT_EQ(checked, 12);
        }
    }
    // Menu entries are not controls of the form, so the loop above does not cover them; they are
    // read from the menu bar's accessible tree.
    std::vector<std::string> names, unnamed;
    CollectMenuNames(QAccessible::queryAccessibleInterface(FormFigs->MainMenu->Bar()), names,
                     unnamed);
    EXPECT_TRUE(unnamed.empty());
    EXPECT_EQ(names, (std::vector<std::string>{"File", "Open Learn set", "Open Test set", "Save",
                                               "Exit", "Classify", "Center of gravity", "Draw",
                                               "Draw Image", "Help", "About"}));
}

TEST_F(AccessibleWindowsTest, TheMainWindowAndTheAboutBoxNameTheirControls) {
    struct Case {
        TControl* control;
        QAccessible::Role role;
        const char* name;
    };
    // These names are the ones before any set is opened; the two labels read "Image: " and "Learn
    // set: " here and change at the end of the test.
    const Case cases[] = {
        {FormFigs->ScrollBarImgNum, QAccessible::ScrollBar, "Image number"},
        {FormFigs->GroupBoxSetRadButtons, QAccessible::Grouping, "Select a set"},
        {FormFigs->RadioButtonLS, QAccessible::RadioButton, "Learning set"},
        {FormFigs->RadioButtonTS, QAccessible::RadioButton, "Test set"},
        {FormFigs->CheckBoxGrid, QAccessible::CheckBox, "Grid"},
        {FormFigs->LabelImg, QAccessible::StaticText, "Image: "},
        {FormFigs->ImageImgL, QAccessible::Graphic, "Learning image"},
        {FormFigs->ImageImgT, QAccessible::Graphic, "Test image"},
        {FormFigs->LabelLSFile, QAccessible::StaticText, "Learn set: "},
        {AboutBox->ProgramIcon, QAccessible::Graphic, "Program icon"},
        {AboutBox->ProductName, QAccessible::StaticText, "Morvex"},
        {AboutBox->Version, QAccessible::StaticText, "Version 2.1"},
        {AboutBox->OKButton, QAccessible::Button, "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SeenAccessible seen = ReadAccessible(c.control->Widget());
        EXPECT_EQ(seen.role, c.role);
        EXPECT_EQ(seen.name, c.name);
    }
    EXPECT_EQ(ReadAccessible(FormFigs->Widget()).name, "Morvex");
    EXPECT_EQ(ReadAccessible(FormFigs->Widget()).role, QAccessible::Window);
    EXPECT_EQ(ReadAccessible(AboutBox->Widget()).name, "About");
    EXPECT_EQ(ReadAccessible(AboutBox->Widget()).role, QAccessible::Dialog);

    // Labels that change say what they show now.
    OpenCounting(LS, 3);
    EXPECT_EQ(ReadAccessible(FormFigs->LabelLSFile->Widget()).name, "learn.img");
    EXPECT_EQ(ReadAccessible(FormFigs->LabelImg->Widget()).name, "Image # 1");
}

TEST_F(AccessibleWindowsTest, ThePicturesSayWhatTheyShowAfterEveryLoadScrollAndRedraw) {
    TImage* learn = FormFigs->ImageImgL;
    TImage* test = FormFigs->ImageImgT;
    OpenCounting(LS, 20);
    // Image 1 has one figure cell, which also covers the singular "cell"; the later steps cover
    // the plural.
    EXPECT_EQ(Description(learn), "Learning image 1 of 20, 10 x 20 cells, 1 figure cell");
    // Sets the value on the Qt scroll bar itself, so the change reaches the form through the
    // widget's own signal, as a user's scrolling would.
    FormFigs->ScrollBarImgNum->Widget<QScrollBar>()->setValue(7);
    EXPECT_EQ(Description(learn), "Learning image 7 of 20, 10 x 20 cells, 7 figure cells");

    OpenCounting(TS, 5);
    EXPECT_EQ(Description(test), "Test image 1 of 5, 10 x 20 cells, 1 figure cell");
    // Opening the test set must leave the learning picture and its description at image 7,
    // although the scroll bar now serves the test set.
    EXPECT_EQ(Description(learn), "Learning image 7 of 20, 10 x 20 cells, 7 figure cells");
    FormFigs->ScrollBarImgNum->Widget<QScrollBar>()->setValue(4);
    EXPECT_EQ(Description(test), "Test image 4 of 5, 10 x 20 cells, 4 figure cells");

    // Back to the learning set: number 7 is clamped into the test set's range of 1 to 5 on
    // the way; then a redraw by the grid box.
    FormFigs->RadioButtonLS->SetChecked(true);
    EXPECT_EQ(Description(learn), "Learning image 5 of 20, 10 x 20 cells, 5 figure cells");
    FormFigs->CheckBoxGrid->SetChecked(true);
    EXPECT_EQ(Description(learn), "Learning image 5 of 20, 10 x 20 cells, 5 figure cells");

    // A learning set of another size: the test picture keeps what it showed.
    Open(LS, dir.Write("square.img",
                       SetFileText(2, 5, 5, [](int n, int r, int) { return n == 2 && r <= 3; })));
    // Image 1 has no cell set by the pattern, which checks the count of zero. Image 2 fills rows 1
    // to 3 of 5 columns, hence the 15 below.
    EXPECT_EQ(Description(learn), "Learning image 1 of 2, 5 x 5 cells, 0 figure cells");
    FormFigs->ScrollBarImgNum->Widget<QScrollBar>()->setValue(2);
    EXPECT_EQ(Description(learn), "Learning image 2 of 2, 5 x 5 cells, 15 figure cells");
    EXPECT_EQ(Description(test), "Test image 4 of 5, 10 x 20 cells, 4 figure cells");
    EXPECT_TRUE(errors.empty());
}

TEST_F(AccessibleWindowsTest, APictureLeftBlackByASizeOfZeroSaysSo) {
    // Shows image 3 of a valid set first, so a description left over from it would be noticed
    // after the empty file is opened.
    OpenCounting(LS, 4);
    FormFigs->ScrollBarImgNum->Widget<QScrollBar>()->setValue(3);
    // An empty file reads as 0 images of 0 x 0: the redraw fills the picture black and stops.
    Open(LS, dir.Write("empty.img", ""));
    // Exactly one error is expected, so a second message from the same load would fail here.
    EXPECT_EQ(errors, std::vector<std::string>{"Division by zero"});
    EXPECT_EQ(Description(FormFigs->ImageImgL),
              "Learning image 1 of 0, 0 x 0 cells, 0 figure cells");
}

TEST_F(AccessibleWindowsTest, TheClassificationDialogAndDrawingWindowsNameTheirControls) {
    struct Case {
        TControl* control;
        QAccessible::Role role;
        const char* name;
    };
    const Case cases[] = {
        {FormCntGrav->ScrollBarM, QAccessible::ScrollBar, "Minkowski order"},
        {FormCntGrav->ListBoxDists, QAccessible::List, "Distances list"},
        {FormCntGrav->ImageMinDist, QAccessible::Graphic, "Minkowski distance formula"},
        {FormCntGrav->RadioButtonMin, QAccessible::RadioButton, "Minkovwski"},
        {FormCntGrav->RadioButtonTan, QAccessible::RadioButton, "Tanimoto"},
        {FormCntGrav->CheckBoxMoms, QAccessible::CheckBox, "with moments"},
        {FormCntGrav->BitBtnCalc, QAccessible::Button, "Callculate"},
        {FormCntGrav->CancelBtn, QAccessible::Button, "Close"},
        {FormCntGrav->GroupBoxDist, QAccessible::Grouping, "Distances"},
        {FormNewImg->ScrollBarNumRows, QAccessible::ScrollBar, "Number of rows"},
        {FormNewImg->ScrollBarNumCols, QAccessible::ScrollBar, "Number of columns"},
        {FormNewImg->OKBtn, QAccessible::Button, "OK"},
        {FormNewImg->CancelBtn, QAccessible::Button, "Cancel"},
        {FormDrawImg->ImageDraw, QAccessible::Graphic, "Drawing area"},
        {FormDrawImg->BitBtnAppend, QAccessible::Button, "Append"},
        {FormDrawImg->BitBtnClear, QAccessible::Button, "Clear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SeenAccessible seen = ReadAccessible(c.control->Widget());
        EXPECT_EQ(seen.role, c.role);
        EXPECT_EQ(seen.name, c.name);
    }
    // Only the presence of a description is required, so the wording can change without breaking
    // this test.
    EXPECT_NE(ReadAccessible(FormCntGrav->ImageMinDist->Widget()).description, "");
    EXPECT_EQ(ReadAccessible(FormCntGrav->Widget()).role, QAccessible::Window);
    EXPECT_EQ(ReadAccessible(FormNewImg->Widget()).role, QAccessible::Dialog);
}

TEST_F(AccessibleWindowsTest, TheLearningPictureFollowsTheBestMatchOfACalculation) {
    // Learning and test image n alike: the first n cells of row 1.
    const auto counting = [](int n, int r, int c) { return r == 1 && c <= n; };
    Open(LS, dir.Write("learn.img", SetFileText(20, 10, 20, counting)));
    Open(TS, dir.Write("test.img", SetFileText(5, 10, 20, counting)));
    // The test set was opened last, so this scrolls the test picture to 4 and leaves the learning
    // picture at 1. The later move to 4 can then come only from the calculation.
    FormFigs->ScrollBarImgNum->Widget<QScrollBar>()->setValue(4);
    EXPECT_EQ(Description(FormFigs->ImageImgL),
              "Learning image 1 of 20, 10 x 20 cells, 1 figure cell");
    FormFigs->MICenterofgravity->Click();
    FormCntGrav->RadioButtonHam->SetChecked(true);
    FormCntGrav->BitBtnCalc->Click();
    // One line for each of the 20 learning images.
    ASSERT_EQ(FormCntGrav->ListBoxDists->Count(), 20);
    // Learning image n differs from test image 4 in |n - 4| cells, for example 3 cells for image
    // 1, so only image 4 matches it exactly and there is no tie.
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 4);
    EXPECT_EQ(Description(FormFigs->ImageImgL),
              "Learning image 4 of 20, 10 x 20 cells, 4 figure cells");
    EXPECT_TRUE(errors.empty());
}

TEST_F(AccessibleWindowsTest, TheDrawingSaysItsSizeWheneverItIsDrawn) {
    std::vector<std::string> seen;
    // Both handlers must be in place before the menu click, because the windows are opened and
    // closed again within that click.
    driver.WhenWidget(FormNewImg->Widget(), [] {
        FormNewImg->ScrollBarNumRows->SetPosition(12);
        FormNewImg->ScrollBarNumCols->SetPosition(7);
        FormNewImg->OKBtn->Click();
    });
    driver.WhenWidget(FormDrawImg->Widget(), [&] {
        seen.push_back(Description(FormDrawImg->ImageDraw));
        FormDrawImg->BitBtnClear->Click();
        // Read again after clearing, since the redraw must set the description anew and not lose
        // it.
        seen.push_back(Description(FormDrawImg->ImageDraw));
        FormDrawImg->CancelBtn->Click();
    });
    FormFigs->MIDrawImage->Click();
    // Confirms that both handlers ran; otherwise a window that never opened would go unnoticed.
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(seen, (std::vector<std::string>{"Drawing, 12 x 7 cells", "Drawing, 12 x 7 cells"}));

    // Another size next time.
    driver.WhenWidget(FormNewImg->Widget(), [] {
        // Only the rows are set this time. The columns keep the 7 from the first round, which
        // gives "3 x 7" below.
        FormNewImg->ScrollBarNumRows->SetPosition(3);
        FormNewImg->OKBtn->Click();
    });
    driver.WhenWidget(FormDrawImg->Widget(), [&] {
        seen.push_back(Description(FormDrawImg->ImageDraw));
        FormDrawImg->CancelBtn->Click();
    });
    FormFigs->MIDrawImage->Click();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(seen.back(), "Drawing, 3 x 7 cells");
    EXPECT_TRUE(errors.empty());
}

}  // namespace
