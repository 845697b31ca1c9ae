/*
 * Drives radio buttons, a check box and dialog buttons, both through their setters and through
 * simulated mouse and key input, and compares the outcome with the Qt widgets underneath. OnClick
 * handlers append to a vector as they run, so one comparison covers which handlers ran, how often
 * and in what order. The modal tests hand their action to the driver before they call ShowModal,
 * because that call returns only once the window has been ended from inside.
 */
#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/Application.h"
#include "gui/Buttons.h"
#include "gui/Form.h"
#include "gui/Panels.h"
#include "gui/ScrollBar.h"
#include "tests/support/Clicks.h"
#include "tests/support/FormFixture.h"
#include "tests/support/ModalDriver.h"

namespace {

// Two radio buttons in a group box (like the main window's set choice) and one outside it.
class RadioTest : public FormFixture {
protected:
    RadioTest() : FormFixture(300, 200) {}
    void SetUp() override {
        group = Put<TGroupBox>(form, 10, 10, 185, 73);
        a = Put<TRadioButton>(group, 8, 24, 113, 17, "&A");
        b = Put<TRadioButton>(group, 8, 48, 113, 17, "&B");
        other = Put<TRadioButton>(form, 10, 120, 113, 17);
        // The handlers are attached before any button is checked, so trace holds every OnClick
        // from the first change on.
        for (TRadioButton* r : {a, b, other}) {
            r->OnClick = [this](TObject* sender) {
                // What the handler sees: which buttons are checked at that moment.
                std::string& line = trace.emplace_back(Name(sender));
                // With a and other checked, a click on a is recorded as "a click, checked: a
                // other".
                line += " click, checked:";
                line += Checked();
            };
        }
        form->Show();
    }
    // Whatever is neither a nor b counts as "other", so the name is right only for these three
    // buttons.
    std::string Name(TObject* o) { return o == a ? "a" : o == b ? "b" : "other"; }
    // The order is fixed as a, b, other, whichever was checked first, so the expected strings do
    // not depend on history. Each name brings its own leading space; with nothing checked the
    // result is empty.
    std::string Checked() {
        std::string s;
        for (TRadioButton* r : {a, b, other})
            if (r->Checked())
                s += std::string(" ") + Name(r);
        return s;
    }
    TGroupBox* group = nullptr;
    TRadioButton *a = nullptr, *b = nullptr, *other = nullptr;
    std::vector<std::string> trace;
};

TEST_F(RadioTest, CheckingUnchecksSiblingsFirstThenRunsOnClick) {
    // This button has the form as its parent, not the group box, so it has to stay checked while a
    // and b replace each other below.
    other->SetChecked(true);
    a->SetChecked(true);
    b->SetChecked(true);
    const std::vector<std::string> expected = {
        "other click, checked: other", "a click, checked: a other",
        "b click, checked: b other",  // a was unchecked before b's handler ran
    };
    EXPECT_EQ(trace, expected);
    EXPECT_FALSE(static_cast<QRadioButton*>(a->Widget())->isChecked());
    EXPECT_TRUE(static_cast<QRadioButton*>(b->Widget())->isChecked());
}

TEST_F(RadioTest, UncheckingAndRecheckingRunNothing) {
    a->SetChecked(true);
    // Drops the entry from the first check, so that only the two calls below could leave one.
    trace.clear();
    a->SetChecked(true);   // already checked
    a->SetChecked(false);  // unchecking
    EXPECT_TRUE(trace.empty());
    // Unchecking a does not move the check to b: a group may have no button checked.
    EXPECT_FALSE(a->Checked());
    EXPECT_FALSE(b->Checked());
}

TEST_F(RadioTest, UserClicksFollowTheSameRules) {
    ClickIndicator(a->Widget());
    ClickIndicator(a->Widget());  // already checked: nothing
    // Anywhere in the box counts, also right of a short caption.
    QTest::mouseClick(b->Widget(), Qt::LeftButton, {}, kRightOfCaption);
    const std::vector<std::string> expected = {"a click, checked: a", "b click, checked: b"};
    EXPECT_EQ(trace, expected);
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(static_cast<QRadioButton*>(a->Widget())->isChecked());
    EXPECT_TRUE(static_cast<QRadioButton*>(b->Widget())->isChecked());
}

TEST(CheckBoxTest, OnClickRunsOnEveryChangeOfChecked) {
    TForm form;
    form.SetClientSize(200, 100);
    auto* box = new TCheckBox(&form);
    box->SetBounds(16, 72, 97, 17);
    box->SetCaption("&Grid");
    form.Show();
    std::vector<bool> seen;
    box->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, box);
        seen.push_back(box->Checked());
    };
    box->SetChecked(true);
    box->SetChecked(true);  // no change, no event
    ClickIndicator(box->Widget());
    ClickIndicator(box->Widget());
    box->SetChecked(false);
    // Five steps give four entries: true from the first SetChecked, nothing from the repeat, false
    // and true from the two clicks, false from the last SetChecked.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(static_cast<QCheckBox*>(box->Widget())->isChecked());
}

// A small modal dialog with an OK and a Cancel button, like the new image dialog.
class ModalButtonsTest : public FormFixture {
protected:
    ModalButtonsTest() : FormFixture(300, 100) {}
    void SetUp() override {
        // The form is not shown here; each test that needs it visible does that through ShowModal.
        form->SetBorderStyle(bsDialog);
        ok = new TBitBtn(form);
        ok->SetKind(bkOK);
        ok->SetCaption("&OK");
        ok->SetBounds(10, 60, 78, 27);
        cancel = new TBitBtn(form);
        cancel->SetKind(bkCancel);
        cancel->SetCaption("&Cancel");
        cancel->SetBounds(100, 60, 78, 27);
        // No kind is set, so this button carries no result and pressing it must not end the modal
        // showing.
        plain = new TBitBtn(form);
        plain->SetCaption("&Clear");
        plain->SetBounds(200, 60, 78, 27);
        plain->SetHint("Clear the current image");
        bar = Put<TScrollBar>(form, 10, 10, 120, 18);
        // btn is captured by value, since the loop variable is gone when a click comes. Captions
        // are recorded with their ampersand, hence "&OK" in the expected lists.
        for (TBitBtn* btn : {ok, cancel, plain})
            btn->OnClick = [this, btn](TObject*) { clicks.push_back(btn->Caption()); };
    }
    TBitBtn *ok = nullptr, *cancel = nullptr, *plain = nullptr;
    TScrollBar* bar = nullptr;
    std::vector<std::string> clicks;
    // Gives the focus to w the way a click into the active window does.
    static void Focus(QWidget* w) {
        // A widget has the focus only while its window is active, so the activation is requested
        // and its events are processed before setFocus.
        w->window()->activateWindow();
        QApplication::processEvents();
        w->setFocus();
        EXPECT_TRUE(w->hasFocus());
    }
    ModalDriver driver;
};

TEST_F(ModalButtonsTest, ButtonsEndTheModalShowingWithTheirResult) {
    // act runs while the window is open; result and clicks are what ShowModal and the handlers
    // must then have given.
    struct Case {
        const char* name;
        std::function<void()> act;
        TModalResult result;
        std::vector<std::string> clicks;
    };
    const Case cases[] = {
        {"OK pressed", [this] { QTest::mouseClick(ok->Widget(), Qt::LeftButton); }, mrOK, {"&OK"}},
        {"Cancel pressed",
         [this] { QTest::mouseClick(cancel->Widget(), Qt::LeftButton); },
         mrCancel,
         {"&Cancel"}},
        {"Enter on a scroll bar presses the default button",
         [this] {
             // With the focus on a control that is no button, Return is left to the default
             // button.
             Focus(bar->Widget());
             QTest::keyClick(bar->Widget(), Qt::Key_Return);
         },
         mrOK,
         {"&OK"}},
        {"Enter on a focused button presses that button",
         [this] {
             // The focused button wins over the default one: "&OK" must not appear among the
             // clicks.
             Focus(plain->Widget());
             QTest::keyClick(plain->Widget(), Qt::Key_Return);
             // The press leaves the window open, so without this ShowModal would not return;
             // closing is what gives mrCancel.
             form->Close();
         },
         mrCancel,
         {"&Clear"}},
        {"Escape presses the cancel button",
         [this] {
             Focus(bar->Widget());
             QTest::keyClick(bar->Widget(), Qt::Key_Escape);
         },
         mrCancel,
         {"&Cancel"}},
        {"a button without a result leaves the window open, Close cancels",
         [this] {
             QTest::mouseClick(plain->Widget(), Qt::LeftButton);
             EXPECT_TRUE(form->Visible());
             form->Close();
         },
         mrCancel,
         {"&Clear"}},
    };
    // All cases share one form, so each also shows that the window can be shown modally again
    // after the previous result. The clicks are cleared for each round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks.clear();
        driver.WhenWidget(form->Widget(), c.act);
        EXPECT_EQ(form->ShowModal(), c.result);
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_FALSE(form->Visible());
        EXPECT_FALSE(form->Widget()->isVisible());
    }
}

TEST_F(ModalButtonsTest, EscapeWithoutACancelButtonKeepsTheWindow) {
    // Now no button answers Escape, so the key must neither click anything nor close the window.
    cancel->SetCancel(false);
    driver.WhenWidget(form->Widget(), [this] {
        QTest::keyClick(form->Widget(), Qt::Key_Escape);
        EXPECT_TRUE(form->Widget()->isVisible());
        EXPECT_TRUE(clicks.empty());
        form->Widget()->close();  // the close box
    });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_TRUE(driver.Done());
}

TEST_F(ModalButtonsTest, KindsHintsAndGlyphs) {
    // SetUp sets neither results nor the default and cancel roles itself; they come from SetKind.
    EXPECT_EQ(ok->ModalResult(), mrOK);
    EXPECT_TRUE(ok->Default());
    EXPECT_TRUE(ok->Widget<QPushButton>()->isDefault());
    EXPECT_EQ(cancel->ModalResult(), mrCancel);
    EXPECT_TRUE(cancel->Cancel());
    EXPECT_EQ(plain->Widget()->toolTip().toStdString(), "Clear the current image");

    // A painted glyph gives a normal and a greyed image; the button shows the greyed one
    // while disabled.
    plain->SetGlyph(16, [](QPainter& p, bool greyed) {
        // The whole 16 x 16 area gets one colour, so the single pixel at 8,8 is enough to tell the
        // two images apart.
        p.fillRect(0, 0, 16, 16, greyed ? QColor(128, 128, 128) : QColor(255, 0, 0));
    });
    EXPECT_EQ(plain->GlyphNormal().pixel(8, 8), qRgb(255, 0, 0));
    EXPECT_EQ(plain->GlyphGreyed().pixel(8, 8), qRgb(128, 128, 128));
    const QIcon icon = plain->Widget<QPushButton>()->icon();
    // Qt derives a disabled look itself when an icon has none, so the exact grey below shows that
    // the painted image is used.
    EXPECT_EQ(icon.pixmap(16, 16, QIcon::Normal).toImage().pixel(8, 8), qRgb(255, 0, 0));
    EXPECT_EQ(icon.pixmap(16, 16, QIcon::Disabled).toImage().pixel(8, 8), qRgb(128, 128, 128));
}

}  // namespace
