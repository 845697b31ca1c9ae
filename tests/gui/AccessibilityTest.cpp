/*
 * Reads roles, names, descriptions and states through Qt's accessibility interfaces, as a screen
 * reader would get them. One table tests the stripping of accelerator marks by itself. The form
 * tests share a window with one control of several kinds, change captions, names or descriptions,
 * and read the result back from the widgets. Names follow the caption until one is set explicitly,
 * and controls without a caption have none before that. The last test opens real message boxes and
 * reads them from an action registered before the box comes up.
 */
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gui/Application.h"
#include "gui/Buttons.h"
#include "gui/Dialogs.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/ListBox.h"
#include "gui/Menus.h"
#include "gui/Panels.h"
#include "gui/QtSupport.h"
#include "gui/ScrollBar.h"
#include "tests/support/Accessible.h"
#include "tests/support/FormFixture.h"
#include "tests/support/ModalDriver.h"

namespace {

TEST(AccessibleNameTest, AcceleratorMarksAreDropped) {
    struct Case {
        const char* caption;
        const char* name;
    };
    // A single mark disappears wherever it stands, a doubled one stands for one literal ampersand,
    // and a mark at the very end is kept because no letter follows it.
    const Case cases[] = {{"&Learning set", "Learning set"}, {"E&xit", "Exit"},
                          {"Save && close", "Save & close"}, {"No mark", "No mark"},
                          {"Ends in &", "Ends in &"},        {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(StripAccelerator(c.caption), c.name) << c.caption;
}

class AccessibleFormTest : public FormFixture {
protected:
    AccessibleFormTest() : FormFixture(300, 300) {}
    void SetUp() override {
        // The ampersand in a window title is ordinary text and must survive in the accessible
        // name, whereas the marks in the control captions below are dropped.
        form->SetCaption("Window & title");
        group = Put<TGroupBox>(form, 10, 10, 185, 73, "&Select a set");
        radio = Put<TRadioButton>(group, 8, 24, 113, 17, "&Learning set");
        check = Put<TCheckBox>(form, 10, 90, 97, 17, "&Grid");
        button = Put<TBitBtn>(form, 10, 110, 75, 25);
        // The button gets only a kind and no caption of its own, so the name "Cancel" that the
        // test expects has to come from the kind.
        button->SetKind(bkCancel);
        label = new TLabel(form);
        label->SetLeftTop(10, 140);
        label->SetCaption("Image # 1");
        // The scroll bar, the picture and the list are left unnamed on purpose: one test first
        // checks that the bar and the picture have an empty name, and only then names all three.
        bar = Put<TScrollBar>(form, 10, 160, 161, 18);
        image = Put<TImage>(form, 10, 180, 40, 30);
        list = Put<TListBox>(form, 100, 180, 100, 60);
        menu = new TMainMenu(form);
        // The constructor argument decides the nesting: this entry goes on the menu bar and the
        // next one into its drop-down. The test counts exactly one child at each level.
        file = new TMenuItem(menu, "&File");
        open = new TMenuItem(file, "Open &Learn set");
        form->Show();
    }

    TGroupBox* group = nullptr;
    TRadioButton* radio = nullptr;
    TCheckBox* check = nullptr;
    TBitBtn* button = nullptr;
    TLabel* label = nullptr;
    TScrollBar* bar = nullptr;
    TImage* image = nullptr;
    TListBox* list = nullptr;
    TMainMenu* menu = nullptr;
    TMenuItem* file = nullptr;
    TMenuItem* open = nullptr;
};

TEST_F(AccessibleFormTest, CaptionedControlsAreNamedAfterTheirCaptions) {
    struct Case {
        const char* what;
        QObject* object;
        QAccessible::Role role;
        std::string name;
    };
    const Case cases[] = {
        {"window", form->Widget(), QAccessible::Window, "Window & title"},
        {"group box", group->Widget(), QAccessible::Grouping, "Select a set"},
        {"radio button", radio->Widget(), QAccessible::RadioButton, "Learning set"},
        {"check box", check->Widget(), QAccessible::CheckBox, "Grid"},
        {"button of a kind", button->Widget(), QAccessible::Button, "Cancel"},
        {"label", label->Widget(), QAccessible::StaticText, "Image # 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SeenAccessible seen = ReadAccessible(c.object);
        // This stops the test when a widget has no accessible interface, since role and name would
        // then say nothing.
        ASSERT_TRUE(seen.exists);
        EXPECT_EQ(seen.role, c.role);
        EXPECT_EQ(seen.name, c.name);
    }
    // The state is asked for anew with each call, so the same interface must report the change
    // made by SetChecked without being queried again.
    QAccessibleInterface* r = QAccessible::queryAccessibleInterface(radio->Widget());
    EXPECT_FALSE(r->state().checked);
    radio->SetChecked(true);
    EXPECT_TRUE(r->state().checked);
    EXPECT_TRUE(r->state().checkable);

    // Only a window with a dialog border is a dialog.
    form->SetBorderStyle(bsDialog);
    // The same window was reported as a plain window in the table above, so the role has to follow
    // the border style even while the form is shown.
    EXPECT_EQ(ReadAccessible(form->Widget()).role, QAccessible::Dialog);

    // Menu entries are named by Qt from the item's text, also without the mark.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(menu->Bar());
    // The local bar is the menu bar's interface and hides the scroll bar member of that name. The
    // count is asserted first because child(0) is used right after it.
    ASSERT_EQ(bar->childCount(), 1);
    EXPECT_EQ(bar->child(0)->text(QAccessible::Name).toStdString(), "File");
    QAccessibleInterface* drop = QAccessible::queryAccessibleInterface(file->Menu());
    ASSERT_EQ(drop->childCount(), 1);
    EXPECT_EQ(drop->child(0)->role(), QAccessible::MenuItem);
    EXPECT_EQ(drop->child(0)->text(QAccessible::Name).toStdString(), "Open Learn set");
}

TEST_F(AccessibleFormTest, NamesFollowCaptionChangesUnlessTheWindowNamedTheControl) {
    // The new caption must show up in both places, in what Qt reports for the widget and in the
    // control's own AccessibleName.
    label->SetCaption("Image # 17");
    EXPECT_EQ(ReadAccessible(label->Widget()).name, "Image # 17");
    EXPECT_EQ(label->AccessibleName(), "Image # 17");
    check->SetCaption("&Outline");
    EXPECT_EQ(ReadAccessible(check->Widget()).name, "Outline");

    // From here on the name belongs to the window: the caption set next changes the text on screen
    // but must not replace "Cell outlines".
    check->SetAccessibleName("Cell outlines");
    check->SetCaption("&Grid");
    EXPECT_EQ(ReadAccessible(check->Widget()).name, "Cell outlines");
    EXPECT_EQ(check->AccessibleName(), "Cell outlines");
}

TEST_F(AccessibleFormTest, CaptionlessControlsTakeTheNameTheWindowGives) {
    // Before the window names them, a screen reader has nothing to say.
    EXPECT_EQ(ReadAccessible(bar->Widget()).name, "");
    EXPECT_EQ(ReadAccessible(image->Widget()).name, "");

    bar->SetAccessibleName("Image number");
    image->SetAccessibleName("Learning image");
    list->SetAccessibleName("Distances list");
    struct Case {
        const char* what;
        QWidget* widget;
        QAccessible::Role role;
        const char* name;
    };
    const Case cases[] = {{"scroll bar", bar->Widget(), QAccessible::ScrollBar, "Image number"},
                          {"picture", image->Widget(), QAccessible::Graphic, "Learning image"},
                          {"list", list->Widget(), QAccessible::List, "Distances list"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SeenAccessible seen = ReadAccessible(c.widget);
        EXPECT_EQ(seen.role, c.role);
        EXPECT_EQ(seen.name, c.name);
    }
}

TEST_F(AccessibleFormTest, APictureCarriesTheDescriptionItsWindowKeepsUpToDate) {
    image->Canvas()->FillRect(Rect(0, 0, 40, 30));
    image->SetAccessibleDescription("Drawing, 3 x 4 cells");
    EXPECT_EQ(ReadAccessible(image->Widget()).description, "Drawing, 3 x 4 cells");
    // A second description replaces the first completely, as needed when a window updates it after
    // each change of size.
    image->SetAccessibleDescription("Drawing, 12 x 7 cells");
    EXPECT_EQ(ReadAccessible(image->Widget()).description, "Drawing, 12 x 7 cells");
    EXPECT_EQ(image->AccessibleDescription(), "Drawing, 12 x 7 cells");
}

// Qt names a message box after its title; the text must reach the screen reader as well.
TEST(AccessibleBoxTest, TheErrorBoxAndTheWarningBoxReadTheirText) {
    // The error box case needs the application to have no exception handler set, so the test stops
    // at once if one is.
    ASSERT_FALSE(Application->OnException);
    struct Case {
        const char* what;
        // Opens the box and returns only after it has been closed.
        std::function<void()> open;
        std::string text;
    };
    // The two texts are treated differently: the exception's message gains a full stop, while the
    // warning is passed on unchanged, down to its trailing space.
    const Case cases[] = {
        {"error box",
         [] { Application->Dispatch([] { throw std::runtime_error("Division by zero"); }); },
         "Division by zero."},
        {"warning box", [] { MessageDlg("No loaded learning and test sets! ", mtWarning, {mbOK}); },
         "No loaded learning and test sets! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModalDriver driver;
        SeenAccessible seen;
        // The reaction is registered before the box is opened, because opening it blocks. It reads
        // the box while it still exists, into a variable that outlives it.
        driver.When<QMessageBox>([&](QMessageBox* box) {
            seen = ReadAccessible(box);
            // Return presses the default button, which closes the box and lets the call that
            // opened it come back.
            QTest::keyClick(box, Qt::Key_Return);
        });
        c.open();
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(seen.role, QAccessible::AlertMessage);
        // The text is expected in the description, since the name is already taken by the title.
        EXPECT_EQ(seen.description, c.text);
    }
}

}  // namespace
