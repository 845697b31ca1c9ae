/*
 * Drives the main window and the windows it opens through the menu items, buttons, scroll bar and
 * keys a user has, then checks captions, panels, picture pixels and the state kept in ImgSets. The
 * forms are global objects, so several table tests destroy, create and show them anew for each
 * case to start from nothing loaded. Failures raised while a set is opened or shown are compared
 * through the fixture's errors list. A modal window blocks the call that opens it, so its handler
 * has to be given to driver before the menu item is clicked.
 */
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forms/About.h"
#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/NewImgU.h"
#include "forms/UnitClass.h"
#include "tests/forms/FormsTestSupport.h"
#include "tests/support/AppFixture.h"
#include "tests/support/Clicks.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace {

// QImage::pixel returns 0xAARRGGBB, with alpha FF for an opaque picture, so the constants must
// carry the FF too or no comparison would match.
constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

class MainWindowTest : public MainWindowFixture {
protected:
    // The user drags the thumb to n.
    void ScrollTo(int n) { FormFigs->ScrollBarImgNum->Widget<QScrollBar>()->setValue(n); }
    // Goes through the Qt widget, so the button's own handler runs as it does for a user; errors
    // raised there are part of what the tests check.
    void Click(TRadioButton* b) { ClickIndicator(b->Widget()); }
    // The number a counting image in the picture shows: its white cells in its row.
    static int ShownNumber(TImage* image, TSetKind kind) {
        // Samples cell centres: a cell is 8 pixels wide and 30 high, so the learning row is read
        // at y = 15 and the test row, one cell lower, at y = 45. Column 1 is read at x = 4 and
        // column 20 at x = 156. Centres stay clear of the grid's frames, so the count holds with
        // the grid on or off. Image 7 of a counting set has 7 white cells and gives 7.
        const int y = (kind == LS ? 0 : 30) + 15;
        int n = 0;
        for (int c = 1; c <= 20; ++c)
            if (image->Bitmap().pixel((c - 1) * 8 + 4, y) == kWhite)
                ++n;
        return n;
    }
    std::string ImageLabel() const { return FormFigs->LabelImg->Caption(); }
};

TEST_F(MainWindowTest, AtStartOnlyTheMenuShows) {
    EXPECT_FALSE(FormFigs->PanelDown->Visible());
    EXPECT_FALSE(FormFigs->PanelImgL->Visible());
    EXPECT_FALSE(FormFigs->PanelImgT->Visible());
    EXPECT_FALSE(FormFigs->RadioButtonLS->Checked());
    EXPECT_FALSE(FormFigs->RadioButtonTS->Checked());
    EXPECT_FALSE(FormFigs->CheckBoxGrid->Checked());
    // Compared as one vector, so a missing, extra or reordered menu fails as well as a renamed
    // one; the ampersands mark the access keys.
    std::vector<std::string> menus;
    for (QAction* a : FormFigs->MainMenu->Bar()->actions())
        menus.push_back(a->text().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Classify", "&Draw", "&Help"}));

    FormFigs->MISave->Click();  // does nothing
    EXPECT_TRUE(FormFigs->Visible());
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, ExitAndCtrlF4EndTheProgram) {
    FormFigs->MIExit->Click();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(FormFigs->Visible());

    // The first half left the program terminated and its window hidden. New forms bring both back
    // to their starting state, so the key is tested on its own and not on what the menu item left
    // behind.
    DestroyAppForms();
    CreateAppForms();
    FormFigs->Show();
    // Qt matches shortcuts only for the active window, so the key must not be sent before
    // activation has happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormFigs->Widget()));
    EXPECT_FALSE(Application->Terminated());
    QTest::keyClick(FormFigs->Widget(), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(FormFigs->Visible());
}

// The desktop's quit key ends the program as File > Exit does, from every window, modal ones
// too; the menu keeps naming Ctrl+F4. Here no event loop of the program runs to be ended, so a
// modal window is closed by the test once the key has been seen.
TEST_F(MainWindowTest, CtrlQEndsTheProgramFromEveryWindow) {
    // An action may hold several shortcuts; shortcut() returns the primary one, which the menu
    // displays. Ctrl+Q must therefore not take the first place.
    EXPECT_EQ(FormFigs->MIExit->Action()->shortcut().toString(), "Ctrl+F4");
    // The key as the user presses it in the window that has the keyboard.
    const auto pressCtrlQ = [](QWidget* window) {
        // focusWidget() is null when no child has had the focus; the window itself then takes the
        // key.
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        // keyClick delivers the event before it returns, so the flag can be read straight away,
        // while a modal window is still open.
        return Application->Terminated();
    };
    // Written from inside the handlers and read by the loop after the window has closed, which is
    // why the lambdas capture it by reference.
    bool ended = false;
    struct Case {
        const char* name;
        std::function<void()> openAndPress;
    };
    const Case cases[] = {
        {"the main window",
         [&] {
             ASSERT_TRUE(QTest::qWaitForWindowActive(FormFigs->Widget()));
             ended = pressCtrlQ(FormFigs->Widget());
         }},
        {"the classification window",
         [&] {
             // Both sets have to be loaded, or the menu item shows the warning box in place of
             // this window. The window is not modal, so the key is pressed after Click returns and
             // without the driver.
             OpenCounting(LS, 3);
             OpenCounting(TS, 3);
             FormFigs->MICenterofgravity->Click();
             ASSERT_TRUE(QTest::qWaitForWindowActive(FormCntGrav->Widget()));
             ended = pressCtrlQ(FormCntGrav->Widget());
         }},
        {"the About box",
         [&] {
             // Click does not return until the box is closed, so the handler both presses the key
             // and closes the box.
             driver.WhenWidget(AboutBox->Widget(), [&] {
                 ended = pressCtrlQ(AboutBox->Widget());
                 AboutBox->Close();
             });
             FormFigs->MIAbout->Click();
         }},
        {"the drawing window",
         [&] {
             // Two modal windows follow each other: OK in the first one leads to the drawing
             // window, so handlers for both are set up before the click.
             driver.WhenWidget(FormNewImg->Widget(), [] { FormNewImg->OKBtn->Click(); });
             driver.WhenWidget(FormDrawImg->Widget(), [&] {
                 ended = pressCtrlQ(FormDrawImg->Widget());
                 FormDrawImg->Close();
             });
             FormFigs->MIDrawImage->Click();
         }},
        {"the file dialog",
         [&] {
             driver.When<QFileDialog>([&](QFileDialog* d) {
                 ended = pressCtrlQ(d);
                 ModalDriver::Reject(d);
             });
             FormFigs->MIOpenLS->Click();
         }},
        {"the warning box",
         [&] {
             // Nothing is loaded in the fresh forms, which is what makes this menu item answer
             // with the warning box.
             driver.When<QMessageBox>([&](QMessageBox* box) {
                 ended = pressCtrlQ(box);
                 ModalDriver::Press(box, "OK");
             });
             FormFigs->MICenterofgravity->Click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyAppForms();
        CreateAppForms();
        FormFigs->Show();
        // Reset for each case: if a handler never ran, a true left by the case before would hide
        // it.
        ended = false;
        c.openAndPress();
        EXPECT_TRUE(driver.Done());
        EXPECT_TRUE(ended);
        // The main window has to go as well, even when the key was pressed in another window.
        EXPECT_FALSE(FormFigs->Visible());
    }
}

TEST_F(MainWindowTest, EscapeClosesTheAboutBoxAsItsOKDoes) {
    // Starts as mrNone, so the mrOK expected below can only come from ShowModal.
    TModalResult result = mrNone;
    driver.WhenWidget(AboutBox->Widget(), [] {
        QWidget* box = AboutBox->Widget();
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
        // If Escape failed to close the box, ShowModal would never return and the run would hang.
        // The test records the failure and closes the box itself.
        if (AboutBox->Visible()) {
            ADD_FAILURE() << "Escape left the About box open";
            AboutBox->Close();
        }
    });
    Application->Dispatch([&] { result = AboutBox->ShowModal(); });
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(result, mrOK);
    EXPECT_FALSE(AboutBox->Visible());
    EXPECT_TRUE(FormFigs->Visible());
}

TEST_F(MainWindowTest, LoadingALearningSetAloneSelectsAndDrawsItsFirstImage) {
    // The set has 20 images and image n shows n white cells, so the picture itself tells which
    // image was drawn.
    OpenCounting(LS, 20);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(FormFigs->RadioButtonLS->Checked());
    EXPECT_FALSE(FormFigs->RadioButtonTS->Checked());
    const TScrollBar* bar = FormFigs->ScrollBarImgNum;
    EXPECT_EQ(bar->Min(), 1);
    EXPECT_EQ(bar->Max(), 20);
    EXPECT_EQ(bar->Position(), 1);
    EXPECT_EQ(ImageLabel(), "Image # 1");
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "learn.img");
    // The other set's label must keep its starting text.
    EXPECT_EQ(FormFigs->LabelTSFile->Caption(), "Test set: ");
    EXPECT_TRUE(FormFigs->PanelDown->Visible());
    EXPECT_TRUE(FormFigs->PanelImgL->Visible());
    EXPECT_FALSE(FormFigs->PanelImgT->Visible());
    EXPECT_EQ(ShownNumber(FormFigs->ImageImgL, LS), 1);
    // A reference, so the checks after scrolling see the current values and not a copy taken here.
    const TImgSets& s = FormFigs->ImgSets;
    EXPECT_TRUE(s.LSLoaded);
    EXPECT_FALSE(s.TSLoaded);
    EXPECT_TRUE(s.SetsChanged);
    EXPECT_EQ(s.CurLS, 1);

    // QScrollBar signals a change only when the value differs, so tests that count on a redraw
    // scroll to a position other than the present one.
    ScrollTo(7);
    EXPECT_EQ(s.CurLS, 7);
    EXPECT_EQ(ImageLabel(), "Image # 7");
    EXPECT_EQ(ShownNumber(FormFigs->ImageImgL, LS), 7);
    // What the user sees is the bitmap, pixel for pixel.
    const QImage shown =
        FormFigs->ImageImgL->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // QImage equality also compares the pixel format, hence the conversion of the grabbed picture
    // to RGB32 before this check.
    EXPECT_EQ(shown, FormFigs->ImageImgL->Bitmap());
}

TEST_F(MainWindowTest, ChoosingTheSetThatIsNotLoadedIsRefusedAndScrollingDrawsIntoIt) {
    OpenCounting(LS, 20);
    ScrollTo(5);
    // The button stays checked although the change is refused, and the bar keeps the learning
    // set's range of 20 and position of 5. The checked button decides which set later scrolling
    // acts on, so from here on it is the test set.
    Click(FormFigs->RadioButtonTS);
    EXPECT_EQ(errors, std::vector<std::string>{"Scrollbar property out of range"});
    EXPECT_TRUE(FormFigs->RadioButtonTS->Checked());
    EXPECT_FALSE(FormFigs->RadioButtonLS->Checked());
    EXPECT_EQ(FormFigs->ScrollBarImgNum->Max(), 20);
    EXPECT_EQ(FormFigs->ScrollBarImgNum->Position(), 5);

    ScrollTo(7);  // selects test image 7, drawn into the hidden test panel
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(FormFigs->ImgSets.CurTS, 7);
    // Each set keeps its own current image: scrolling with the test button checked must leave the
    // learning set at 5, and its picture as drawn.
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 5);
    EXPECT_EQ(ImageLabel(), "Image # 7");
    EXPECT_FALSE(FormFigs->PanelImgT->Visible());
    EXPECT_FALSE(FormFigs->ImageImgT->Bitmap().isNull());
    EXPECT_EQ(ShownNumber(FormFigs->ImageImgL, LS), 5);
}

TEST_F(MainWindowTest, FileNameLabelDropsTheFolder) {
    // "/" is the one folder separator; "\" and ":" are characters of the name.
    struct Case {
        std::string name, label;
    };
    const Case cases[] = {
        {"/tmp/x/set.img", "set.img"},  {"C:\\sets\\learn.img", "C:\\sets\\learn.img"},
        {"C:learn.img", "C:learn.img"}, {"/tmp/a\\b:c.img", "a\\b:c.img"},
        {"plain.txt", "plain.txt"},     {"dir/", ""}};
    // The label is what follows the last "/": "/tmp/a\b:c.img" gives "a\b:c.img", a name without
    // "/" comes back whole, and "dir/" gives an empty label.
    for (const Case& c : cases)
        EXPECT_EQ(FileNameWithoutFolder(c.name), c.label) << c.name;
}

TEST_F(MainWindowTest, FileNamesThatLookLikeMarkupShowAsTheyAre) {
    // Label1 holds one plain line in the same font: every name must take just that height.
    const int lineHeight = FormFigs->Label1->Height();
    // QLabel by default guesses whether its text is rich text. Taken as markup, the heading would
    // be taller, the break would make two lines and the image tag would show no name, so the
    // height check catches what the caption alone would not.
    for (const std::string name :
         {"<h1>big.img", "x<br>y.img", "<img src=big.png>.img", "a\\b:c.img"}) {
        SCOPED_TRACE(name);
        Open(LS, dir.Write(name, CountingSetText(2, LS)));
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(FormFigs->LabelLSFile->Caption(), name);
        // The widget's text must equal the name too, so the name may not be escaped to keep it
        // from being read as markup.
        EXPECT_EQ(FormFigs->LabelLSFile->Widget<QLabel>()->text().toStdString(), name);
        EXPECT_EQ(FormFigs->LabelLSFile->Height(), lineHeight);
    }
}

TEST_F(MainWindowTest, LoadingASetWhileTheOtherIsShownSwitchesToIt) {
    OpenCounting(LS, 20);
    ScrollTo(9);
    // The learning button is checked at this point; loading the test set must move the check, take
    // the bar from 9 of 20 to 1 of 5, and leave the learning set's 9 alone.
    OpenCounting(TS, 5);
    EXPECT_TRUE(FormFigs->RadioButtonTS->Checked());
    EXPECT_FALSE(FormFigs->RadioButtonLS->Checked());
    EXPECT_EQ(FormFigs->ScrollBarImgNum->Max(), 5);
    EXPECT_EQ(FormFigs->ScrollBarImgNum->Position(), 1);
    EXPECT_EQ(ImageLabel(), "Image # 1");
    EXPECT_EQ(FormFigs->ImgSets.CurTS, 1);
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 9);
    EXPECT_EQ(ShownNumber(FormFigs->ImageImgT, TS), 1);
    // Both panels side by side; the learning picture keeps its last drawing.
    EXPECT_TRUE(FormFigs->PanelImgL->Visible());
    EXPECT_TRUE(FormFigs->PanelImgT->Visible());
    EXPECT_EQ(ShownNumber(FormFigs->ImageImgL, LS), 9);
}

TEST_F(MainWindowTest, SwitchingSetsShowsTheRememberedOrClampedImage) {
    struct Case {
        const char* name;
        int lsCount, tsCount;
        TSetKind remembered;  // loaded first and scrolled to rememberedAt
        int rememberedAt;
        int shownAt;   // the other set, loaded second
        int expected;  // image shown after choosing the remembered set
        int thenBack;  // image of the first-shown set after choosing it again (0: not done)
    };
    // Choosing a set sets the bar's range to that set's count. In the first case the bar stands at
    // 15 and the test set has 5 images, so the position is clamped to 5, which replaces the
    // remembered 2; going back then shows learning image 5, not 15. In the second, 4 fits within
    // 10, nothing is clamped and the remembered 3 returns. In the third, 7 fits within 20 and 6
    // returns.
    const Case cases[] = {
        {"test set of 5 at 2, learning shown at 15", 20, 5, TS, 2, 15, 5, 5},
        {"test set of 10 at 3, learning shown at 4", 20, 10, TS, 3, 4, 3, 0},
        {"learning set of 20 at 6, test shown at 7", 20, 10, LS, 6, 7, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyAppForms();
        CreateAppForms();
        FormFigs->Show();
        // The set loaded second is the one on display, since loading a set selects it; choosing
        // the remembered one is therefore a real switch.
        const TSetKind shown = c.remembered == LS ? TS : LS;
        OpenCounting(c.remembered, c.remembered == LS ? c.lsCount : c.tsCount);
        ScrollTo(c.rememberedAt);
        OpenCounting(shown, shown == LS ? c.lsCount : c.tsCount);
        ScrollTo(c.shownAt);

        TRadioButton* choose =
            c.remembered == LS ? FormFigs->RadioButtonLS : FormFigs->RadioButtonTS;
        TImage* picture = c.remembered == LS ? FormFigs->ImageImgL : FormFigs->ImageImgT;
        Click(choose);
        EXPECT_TRUE(choose->Checked());
        EXPECT_EQ(ShownNumber(picture, c.remembered), c.expected);
        EXPECT_EQ(ImageLabel(), "Image # " + std::to_string(c.expected));
        EXPECT_EQ(FormFigs->ScrollBarImgNum->Position(), c.expected);
        EXPECT_EQ(c.remembered == LS ? FormFigs->ImgSets.CurLS : FormFigs->ImgSets.CurTS,
                  c.expected);
        // Only the clamped case goes back, because there the clamp reaches the other set as well.
        if (c.thenBack) {
            Click(shown == LS ? FormFigs->RadioButtonLS : FormFigs->RadioButtonTS);
            TImage* other = shown == LS ? FormFigs->ImageImgL : FormFigs->ImageImgT;
            EXPECT_EQ(ShownNumber(other, shown), c.thenBack);
            EXPECT_EQ(ImageLabel(), "Image # " + std::to_string(c.thenBack));
        }
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(MainWindowTest, GridRedrawsTheCurrentImageAndEmptiesTheClassificationList) {
    OpenCounting(LS, 20);
    ScrollTo(3);
    // Planted by hand, so that an empty list afterwards proves it was emptied.
    FormCntGrav->ListBoxDists->Add("Dh[1] = 40");
    ClickIndicator(FormFigs->CheckBoxGrid->Widget());
    EXPECT_TRUE(FormFigs->CheckBoxGrid->Checked());
    EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 0);
    // Image 3 has white cells 1 to 3 in the first row, covering x = 0 to 23, and its first black
    // cell starts at x = 24. Frames take the opposite colour of their cell: black at (0, 0) around
    // a white inside, white at (24, 0) around a black one.
    const QImage& bmp = FormFigs->ImageImgL->Bitmap();
    EXPECT_EQ(bmp.pixel(0, 0), kBlack);   // frame of the figure cell (1, 1)
    EXPECT_EQ(bmp.pixel(4, 15), kWhite);  // its inside
    EXPECT_EQ(bmp.pixel(24, 0), kWhite);  // frame of the background cell (1, 4)
    EXPECT_EQ(bmp.pixel(28, 15), kBlack);
    EXPECT_EQ(ImageLabel(), "Image # 3");

    // Scrolling and switching sets empty the list too.
    FormCntGrav->ListBoxDists->Add("x");
    ScrollTo(4);
    EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 0);
}

TEST_F(MainWindowTest, ASetOfNoImagesIsRefusedByTheScrollBar) {
    // The bar runs from 1 to the number of images. With 0 images the maximum would lie below the
    // minimum, and the bar refuses that.
    const std::string empty = dir.Write("none.img", SetFileText(0, 10, 10, nullptr));
    // The learning button was unchecked: the refusal comes inside the radio button's handler,
    // and nothing after it runs.
    Open(LS, empty);
    EXPECT_EQ(errors, std::vector<std::string>{"Scrollbar property out of range"});
    EXPECT_TRUE(FormFigs->RadioButtonLS->Checked());
    EXPECT_FALSE(FormFigs->ImgSets.LSLoaded);
    // The bank was committed all the same: the learning vectors are to be made again.
    EXPECT_TRUE(FormFigs->ImgSets.SetsChanged);
    EXPECT_FALSE(FormFigs->PanelDown->Visible());
    EXPECT_FALSE(FormFigs->PanelImgL->Visible());
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "none.img");  // named before SetLoaded runs

    // With the button already checked the refusal comes in PrepareSetPanel: the set counts as
    // loaded, the bottom panel shows, the set's panel stays as it was.
    errors.clear();
    Open(LS, empty);
    EXPECT_EQ(errors, std::vector<std::string>{"Scrollbar property out of range"});
    EXPECT_TRUE(FormFigs->ImgSets.LSLoaded);
    EXPECT_TRUE(FormFigs->ImgSets.SetsChanged);
    EXPECT_TRUE(FormFigs->PanelDown->Visible());
    EXPECT_FALSE(FormFigs->PanelImgL->Visible());
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "none.img");
    EXPECT_EQ(ImageLabel(), "Image # 1");
}

TEST_F(MainWindowTest, AnImageSizeOfZeroIsADivisionByZero) {
    // Unchecked button: the redraw inside the radio button's handler divides by zero.
    Open(LS, dir.Write("flat.img", SetFileText(1, 0, 0, nullptr)));
    EXPECT_EQ(errors, std::vector<std::string>{"Division by zero"});
    EXPECT_TRUE(FormFigs->RadioButtonLS->Checked());
    EXPECT_FALSE(FormFigs->ImgSets.LSLoaded);
    EXPECT_FALSE(FormFigs->PanelImgL->Visible());
}

TEST_F(MainWindowTest, AnEmptyFileOverAShownSetFailsAtTheFirstRedraw) {
    OpenCounting(LS, 4);
    // The bar must stand away from 1: from 1 the move back would be no change, OnChange would not
    // run, and the failure would come at a different step.
    ScrollTo(3);
    // An empty file reads as 0 images of 0 x 0. With the button already checked, the first
    // step that fails is the scroll bar's move back to 1: its OnChange redraws, fills the
    // picture black and divides by zero; nothing after that step runs.
    Open(LS, dir.Write("empty.img", ""));
    EXPECT_EQ(errors, std::vector<std::string>{"Division by zero"});
    // The empty set has already replaced the old one when the redraw fails, while the bar's
    // maximum is still the old 4, as the range is set after the move.
    EXPECT_EQ(FormFigs->ImgSets.LSCount, 0);
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 1);
    EXPECT_TRUE(FormFigs->ImgSets.LSLoaded);
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "empty.img");
    EXPECT_EQ(FormFigs->ScrollBarImgNum->Position(), 1);
    EXPECT_EQ(FormFigs->ScrollBarImgNum->Max(), 4);
    EXPECT_EQ(ImageLabel(), "Image # 1");  // SelectSetImg names the image before drawing
    EXPECT_TRUE(FormFigs->PanelImgL->Visible());
    const QImage& bmp = FormFigs->ImageImgL->Bitmap();
    // A step of 5 pixels is smaller than a cell of 8 by 30, so no cell of the old picture could
    // slip between the samples. ASSERT stops at the first wrong pixel instead of reporting up to
    // 1920 of them.
    for (int y = 0; y < 300; y += 5)
        for (int x = 0; x < 160; x += 5)
            ASSERT_EQ(bmp.pixel(x, y), kBlack);
}

TEST_F(MainWindowTest, AFailedReadShowsTheErrorBoxAndKeepsTheSet) {
    OpenCounting(LS, 4);
    ScrollTo(3);
    // Without a handler the error goes to the message box, so this test looks at the box and not
    // at the errors list.
    Application->OnException = nullptr;  // the real error box
    ModalDriver::SeenBox seen;
    driver.When<QMessageBox>([&](QMessageBox* box) {
        seen = ModalDriver::Read(box);
        ModalDriver::Press(box, "OK");
    });
    // File only names a path in the folder, where Write would create the file; the read has to
    // fail.
    Open(LS, dir.File("missing.img"));
    EXPECT_EQ(seen.title, "Morvex");
    // The box ends the message with a full stop that the text gathered in errors does not have.
    EXPECT_EQ(seen.text, "File not found.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
    // The old label, count, current image and picture must all survive: a failed read may not
    // replace any part of the set.
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "learn.img");
    EXPECT_EQ(FormFigs->ImgSets.LSCount, 4);
    EXPECT_EQ(FormFigs->ImgSets.CurLS, 3);
    EXPECT_EQ(ShownNumber(FormFigs->ImageImgL, LS), 3);

    // Cancelling the dialog changes nothing either.
    driver.When<QFileDialog>([](QFileDialog* d) { ModalDriver::Reject(d); });
    FormFigs->MIOpenTS->Click();
    EXPECT_TRUE(driver.Done());
    EXPECT_FALSE(FormFigs->ImgSets.TSLoaded);
}

TEST_F(MainWindowTest, ASetReadAnewEmptiesTheClassificationListAFailedReadKeepsIt) {
    // The set opened stands shown at image 1 with its button checked, so neither the button
    // nor the scroll bar moves when it is read again.
    struct Case {
        const char* name;
        TSetKind kind;
        std::function<void()> open;
        bool empties;
        std::vector<std::string> errors;
    };
    // Returns a callable, so the file is written and opened only when the loop calls it, after the
    // forms have been rebuilt and the list filled. The kind and text are captured by value because
    // they outlive this call.
    const auto reads = [this](TSetKind kind, std::string text) {
        return [this, kind, text] { Open(kind, dir.Write("new.img", text)); };
    };
    const Case cases[] = {
        {"the test set again", TS, reads(TS, CountingSetText(2, TS)), true, {}},
        {"the learning set again", LS, reads(LS, CountingSetText(3, LS)), true, {}},
        // Read and committed, then refused while being shown: the old lines go all the same.
        {"a set of no images",
         TS,
         reads(TS, SetFileText(0, 10, 20, nullptr)),
         true,
         {"Scrollbar property out of range"}},
        {"a header that is no number",
         TS,
         reads(TS, "x 10 20\r\n"),
         false,
         {"Invalid numeric input"}},
        {"a file that is not there",
         LS,
         [this] { Open(LS, dir.File("missing.img")); },
         false,
         {"File not found"}},
        {"the dialog cancelled",
         TS,
         [this] {
             // Set up here and not before the loop, so that it meets this dialog and not the ones
             // used to load the two sets.
             driver.When<QFileDialog>([](QFileDialog* d) { ModalDriver::Reject(d); });
             FormFigs->MIOpenTS->Click();
             EXPECT_TRUE(driver.Done());
         },
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyAppForms();
        CreateAppForms();
        FormFigs->Show();
        // The other set goes first, so the set under test ends up shown, with its button checked
        // and the bar at 1.
        OpenCounting(c.kind == LS ? TS : LS, 3);
        OpenCounting(c.kind, 3);
        FormFigs->MICenterofgravity->Click();
        QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget<QPushButton>(), Qt::LeftButton);
        // These two are ASSERTs because the case means nothing without them: the list must hold
        // lines to lose, and the bar must already be at 1 so that its movement cannot be what
        // empties the list.
        ASSERT_EQ(FormCntGrav->ListBoxDists->Count(), 3);
        ASSERT_EQ(FormFigs->ScrollBarImgNum->Position(), 1);
        errors.clear();
        c.open();
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), c.empties ? 0 : 3);
        // The rows of the widget's model are checked beside the form's own count, so what is on
        // screen cannot fall out of step with it.
        EXPECT_EQ(FormCntGrav->ListBoxDists->Widget<QListView>()->model()->rowCount(),
                  c.empties ? 0 : 3);
    }
}

TEST_F(MainWindowTest, CenterOfGravityNeedsBothSets) {
    struct Case {
        const char* name;
        bool ls, ts;
    };
    // One loaded set is not enough, whichever it is; all three cases must give the same warning.
    // Loaded sets live in the forms, so each case needs new ones.
    for (const Case& c : {Case{"no set", false, false}, Case{"learning set only", true, false},
                          Case{"test set only", false, true}}) {
        SCOPED_TRACE(c.name);
        DestroyAppForms();
        CreateAppForms();
        FormFigs->Show();
        if (c.ls)
            OpenCounting(LS, 3);
        if (c.ts)
            OpenCounting(TS, 3);
        ModalDriver::SeenBox seen;
        driver.When<QMessageBox>([&](QMessageBox* box) {
            seen = ModalDriver::Read(box);
            ModalDriver::Press(box, "OK");
        });
        FormFigs->MICenterofgravity->Click();
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(seen.title, "Warning");
        // The space at the end belongs to the text and is compared with it.
        EXPECT_EQ(seen.text, "No loaded learning and test sets! ");
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
        // Enter and Escape both have to reach the only button there is.
        EXPECT_EQ(seen.defaultButton, "OK");
        EXPECT_EQ(seen.escapeButton, "OK");
        EXPECT_FALSE(FormCntGrav->Visible());
    }
}

TEST_F(MainWindowTest, CenterOfGravityOpensTheClassificationWindowOnceAndRaisesIt) {
    OpenCounting(LS, 3);
    OpenCounting(TS, 2);
    int shows = 0;
    // Counts how often the window is really shown; raising a window that is already open must not
    // add to it.
    FormCntGrav->OnShow = [&](TObject*) { ++shows; };
    FormFigs->MICenterofgravity->Click();
    EXPECT_TRUE(FormCntGrav->Visible());
    EXPECT_TRUE(FormCntGrav->Widget()->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormCntGrav->Widget()));

    // The main window stays usable while it is open.
    FormFigs->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormFigs->Widget()));
    // The test set was loaded last, so scrolling selects in it; 2 is its last image.
    ScrollTo(2);
    EXPECT_EQ(FormFigs->ImgSets.CurTS, 2);
    // The window is open but no longer active: this click must bring it to the front without a
    // second OnShow, which the count of 1 below confirms.
    FormFigs->MICenterofgravity->Click();
    EXPECT_TRUE(QTest::qWaitForWindowActive(FormCntGrav->Widget()));
    EXPECT_EQ(shows, 1);
}

TEST_F(MainWindowTest, DrawImageOpensTheDrawingWindowOnlyAfterOK) {
    struct Case {
        TModalResult answer;
        bool drawingShown;
    };
    for (const Case& c : {Case{mrCancel, false}, Case{mrOK, true}}) {
        SCOPED_TRACE(c.answer);
        // -1 is no size the dialog yields here, so values that were never copied stand out.
        int rows = -1, cols = -1;
        bool drawingShown = false;
        // Seen as the drawing window opens, then closed at once.
        FormDrawImg->OnShow = [&](TObject*) {
            drawingShown = true;
            rows = FormDrawImg->rows;
            cols = FormDrawImg->cols;
            FormDrawImg->SetModalResult(mrCancel);
        };
        driver.WhenWidget(FormNewImg->Widget(), [&] {
            // Different numbers for rows and columns, so that swapping them on the way to the
            // drawing window would be seen.
            FormNewImg->ScrollBarNumRows->SetPosition(12);
            FormNewImg->ScrollBarNumCols->SetPosition(7);
            FormNewImg->SetModalResult(c.answer);
        });
        FormFigs->MIDrawImage->Click();
        EXPECT_TRUE(driver.Done());
        // On Cancel the drawing window must not open at all; on OK it must already hold the chosen
        // size by the time OnShow runs.
        EXPECT_EQ(drawingShown, c.drawingShown);
        if (c.drawingShown) {
            EXPECT_EQ(rows, 12);
            EXPECT_EQ(cols, 7);
        }
        EXPECT_FALSE(FormNewImg->Visible());
        EXPECT_FALSE(FormDrawImg->Visible());
    }
}

TEST_F(MainWindowTest, AboutShowsTheBoxModallyUntilOK) {
    std::string product, version;
    // The captions are read while the box is open, and a real mouse click on the button has to end
    // the modal call.
    driver.WhenWidget(AboutBox->Widget(), [&] {
        product = AboutBox->ProductName->Caption();
        version = AboutBox->Version->Caption();
        QTest::mouseClick(AboutBox->OKButton->Widget(), Qt::LeftButton);
    });
    FormFigs->MIAbout->Click();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(product, "Morvex");
    EXPECT_EQ(version, "Version 2.1");
    EXPECT_FALSE(AboutBox->Visible());
    // The button's modal result is what ends ShowModal with mrOK, and being the default button
    // lets Enter do the same as a click.
    EXPECT_EQ(AboutBox->OKButton->ModalResult(), mrOK);
    EXPECT_TRUE(AboutBox->OKButton->Default());
}

}  // namespace
