/*
 * Presses keys in a shown window and checks where the focus goes, what becomes checked and which
 * click handlers run. The fixture builds the controls, lets their OnClick handlers append to one
 * shared trace, then shows and activates the window, because the tests read the focus back through
 * QApplication. From there a test focuses a starting control, sends keys to whatever has the focus
 * at that moment, and compares the result.
 */
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/Buttons.h"
#include "gui/Dialogs.h"
#include "gui/Form.h"
#include "gui/ListBox.h"
#include "gui/Panels.h"
#include "gui/ScrollBar.h"
#include "tests/support/FormFixture.h"
#include "tests/support/ModalDriver.h"

namespace {

// A window with each kind of control a keyboard user meets, created in this order: a scroll
// bar, a group of two radio buttons, a radio button of its own, a check box, a button, a list.
class KeyboardTest : public FormFixture {
protected:
    KeyboardTest() : FormFixture(400, 300) {}
    void SetUp() override {
        // The Tab test expects exactly this order of creation, so moving a line here changes its
        // result.
        bar = Put<TScrollBar>(form, 10, 10, 161, 18);
        group = Put<TGroupBox>(form, 10, 40, 185, 73);
        a = Put<TRadioButton>(group, 8, 24, 113, 17, "&A");
        b = Put<TRadioButton>(group, 8, 48, 113, 17, "&B");
        alone = Put<TRadioButton>(form, 10, 120, 113, 17);
        check = Put<TCheckBox>(form, 10, 140, 97, 17);
        button = Put<TBitBtn>(form, 10, 160, 75, 25, "&Clear");
        list = Put<TListBox>(form, 200, 10, 150, 100);
        list->AddLines({"one", "two", "three"});
        // One handler serves all three radio buttons; the sender tells which name goes into the
        // trace.
        for (TRadioButton* r : {a, b, alone})
            r->OnClick = [this](TObject* s) { trace.push_back(Name(s)); };
        check->OnClick = [this](TObject*) { trace.push_back("check"); };
        button->OnClick = [this](TObject*) { trace.push_back("button"); };
        form->Show();
        form->Widget()->activateWindow();
        // The show and the activation have to be handled first: hasFocus() is true only in the
        // active window.
        QApplication::processEvents();
    }
    // Everything that is neither a nor b comes out as "alone", so only the three radio buttons may
    // be passed.
    std::string Name(TObject* o) { return o == a ? "a" : o == b ? "b" : "alone"; }
    // A failed ASSERT leaves only this function; the calling test goes on.
    static void Focus(TControl* c) {
        c->Widget()->setFocus();
        ASSERT_TRUE(c->Widget()->hasFocus());
    }
    // The receiver is looked up at each press, so a run of keys follows the focus as it moves.
    static void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

    TScrollBar* bar = nullptr;
    TGroupBox* group = nullptr;
    TRadioButton *a = nullptr, *b = nullptr, *alone = nullptr;
    TCheckBox* check = nullptr;
    TBitBtn* button = nullptr;
    TListBox* list = nullptr;
    // Grows through the whole test and is not cleared between steps.
    std::vector<std::string> trace;
};

TEST_F(KeyboardTest, TabVisitsTheControlsInTheOrderTheWindowCreatedThem) {
    Focus(bar);
    // The seventh Tab wraps round to the bar where the walk began. The group box itself is no
    // stop, but both buttons in it are.
    const std::vector<QWidget*> order = {a->Widget(),     b->Widget(),      alone->Widget(),
                                         check->Widget(), button->Widget(), list->Widget(),
                                         bar->Widget()};
    for (QWidget* next : order) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), list->Widget());
}

TEST_F(KeyboardTest, ArrowsMoveThroughARadioGroupAndCheckWhatTheyReach) {
    Focus(a);
    Key(Qt::Key_Space);
    EXPECT_TRUE(a->Checked());
    struct Step {
        Qt::Key key;
        TRadioButton* focused;
        std::vector<std::string> trace;
    };
    // The traces are cumulative, starting with the "a" from the Space above. Each arrow adds
    // exactly one name, so a move that clicked twice, or not at all, would show.
    const Step steps[] = {{Qt::Key_Down, b, {"a", "b"}},
                          {Qt::Key_Down, a, {"a", "b", "a"}},  // round the group
                          {Qt::Key_Up, b, {"a", "b", "a", "b"}},
                          {Qt::Key_Right, a, {"a", "b", "a", "b", "a"}},
                          {Qt::Key_Left, b, {"a", "b", "a", "b", "a", "b"}}};
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(QApplication::focusWidget(), s.focused->Widget());
        EXPECT_TRUE(s.focused->Checked());
        EXPECT_EQ(a->Checked() + b->Checked(), 1);
        EXPECT_EQ(trace, s.trace);
    }
    EXPECT_FALSE(alone->Checked());  // another parent, another group

    // A button alone in its parent stays where it is and is checked.
    Focus(alone);
    Key(Qt::Key_Down);
    EXPECT_TRUE(alone->Checked());
    EXPECT_EQ(QApplication::focusWidget(), alone->Widget());
    // The last arrow in the group left b checked, and checking a button under the form must not
    // undo that.
    EXPECT_TRUE(b->Checked());
}

TEST_F(KeyboardTest, SpaceTogglesACheckBoxAndPressesAButton) {
    Focus(check);
    Key(Qt::Key_Space);
    EXPECT_TRUE(check->Checked());
    Key(Qt::Key_Space);
    EXPECT_FALSE(check->Checked());
    Focus(button);
    Key(Qt::Key_Space);
    // Switching the box off counts as a click just as switching it on does.
    EXPECT_EQ(trace, (std::vector<std::string>{"check", "check", "button"}));
}

TEST_F(KeyboardTest, ArrowsMoveThroughTheListLines) {
    Focus(list);
    // The focus lands on the first line.
    EXPECT_EQ(list->Widget<QListView>()->currentIndex().row(), 0);
    struct Step {
        Qt::Key key;
        int row;
    };
    // With rows 0 to 2, Down on row 2 stays there: the list does not wrap as the radio group does.
    const Step steps[] = {
        {Qt::Key_Down, 1}, {Qt::Key_End, 2}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_Home, 0}};
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(list->Widget<QListView>()->currentIndex().row(), s.row);
    }
    EXPECT_EQ(list->Count(), 3);  // moving through the list changes nothing in it
}

}  // namespace

namespace {

// Without a window manager nothing would give the keyboard back after a modal window closes.
TEST_F(KeyboardTest, TheKeyboardComesBackToTheWindowAfterAMessageBox) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    Focus(check);
    ModalDriver driver;
    // The step has to be registered before MessageDlg, which returns only once the box is closed.
    // Waiting for the box to be active keeps Return from going to the window behind it.
    driver.When<QMessageBox>([](QMessageBox* box) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(box));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    MessageDlg("Text", mtWarning, {mbOK});
    EXPECT_TRUE(driver.Done());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    EXPECT_EQ(QApplication::focusWidget(), check->Widget());
    // A real key press shows that the control takes input again, beyond being named as the focus
    // widget.
    Key(Qt::Key_Space);
    EXPECT_TRUE(check->Checked());
}

}  // namespace
