/*
 * Checks a TScrollBar from both sides: assignments made in code, and keys or values that arrive at
 * the QScrollBar under it. The fixture sets the range first and then hooks up OnChange, collecting
 * reported positions in changes and texts given to Application->OnException in errors. The tests
 * compare these records with the bar's properties and with the Qt widget's own values. The last
 * test puts a plain QScrollBar beside the bar and compares pixels, both grabbed and as drawn in
 * the window.
 */
#include <QApplication>
#include <QBackingStore>
#include <QDialog>
#include <QImage>
#include <QPalette>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/ScrollBar.h"
#include "tests/support/FormFixture.h"

namespace {

// A form with one scroll bar at the main window's design values: 1..10 at 1, steps 1 and 10.
class ScrollBarTest : public FormFixture {
protected:
    ScrollBarTest() : FormFixture(300, 100) {}
    void SetUp() override {
        bar = Put<TScrollBar>(form, 10, 10, 161, 18);
        // The arguments are position, minimum and maximum. OnChange is not set yet, so nothing
        // done here ends up in changes.
        bar->SetParams(1, 1, 10);
        bar->SetSmallChange(1);
        bar->SetLargeChange(10);
        bar->OnChange = [this](TObject* sender) {
            EXPECT_EQ(sender, bar);
            // The position is read inside the handler, so the record also shows that it was
            // already updated when the handler ran.
            changes.push_back(bar->Position());
        };
        Application->OnException = [this](const std::string& text) { errors.push_back(text); };
    }
    void TearDown() override {
        // The handler captures this test object and Application is shared between tests, so it has
        // to be cleared before the object is destroyed.
        Application->OnException = nullptr;
        FormFixture::TearDown();
    }
    TScrollBar* bar = nullptr;
    std::vector<int32_t> changes;
    std::vector<std::string> errors;
};

enum Prop { kPosition, kMin, kMax };

// One assignment to one property, starting from startPos in the range 1..10, and the full state
// expected afterwards. For a refused value that state is the one before the assignment.
struct Case {
    const char* name;
    int32_t startPos;
    Prop prop;
    int32_t value;
    bool refused;
    int32_t pos, min, max;
    int onChanges;
};

TEST_F(ScrollBarTest, AssignmentsClampRefuseAndReportEveryMove) {
    // What counts is whether the position really moved. From 8, a maximum of 5 pulls it to 5 and
    // reports once; from 1, a position of 0 is clamped back to 1 and reports nothing. A limit may
    // equal the other one but not cross it.
    const Case cases[] = {
        {"position inside", 1, kPosition, 5, false, 5, 1, 10, 1},
        {"same position", 4, kPosition, 4, false, 4, 1, 10, 0},
        {"position below min", 4, kPosition, -3, false, 1, 1, 10, 1},
        {"position below min, already at min", 1, kPosition, 0, false, 1, 1, 10, 0},
        {"position above max", 4, kPosition, 50, false, 10, 1, 10, 1},
        {"max below position clamps", 8, kMax, 5, false, 5, 1, 5, 1},
        {"max equal to min", 8, kMax, 1, false, 1, 1, 1, 1},
        {"max below min refused", 8, kMax, 0, true, 8, 1, 10, 0},
        {"min above max refused", 3, kMin, 11, true, 3, 1, 10, 0},
        {"min above position clamps", 3, kMin, 6, false, 6, 6, 10, 1},
        {"min lowered keeps position", 3, kMin, INT32_MIN, false, 3, INT32_MIN, 10, 0},
        {"max raised to the top", 3, kMax, INT32_MAX, false, 3, 1, INT32_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous row did to the range. This reset can itself move the position
        // and report it, so changes is cleared only afterwards.
        bar->SetParams(c.startPos, 1, 10);
        changes.clear();
        bool threw = false;
        try {
            if (c.prop == kPosition)
                bar->SetPosition(c.value);
            if (c.prop == kMin)
                bar->SetMin(c.value);
            if (c.prop == kMax)
                bar->SetMax(c.value);
        } catch (const std::exception& e) {
            // The checks below still run after a refusal, to show that nothing was altered.
            threw = true;
            EXPECT_STREQ(e.what(), "Scrollbar property out of range");
        }
        EXPECT_EQ(threw, c.refused);
        EXPECT_EQ(bar->Position(), c.pos);
        EXPECT_EQ(bar->Min(), c.min);
        EXPECT_EQ(bar->Max(), c.max);
        EXPECT_EQ(static_cast<int>(changes.size()), c.onChanges);
        // The view shows the same range: a refused maximum never reached the Qt widget,
        // which would have lowered its minimum by itself.
        EXPECT_EQ(bar->Widget<QScrollBar>()->minimum(), c.min);
        EXPECT_EQ(bar->Widget<QScrollBar>()->maximum(), c.max);
        EXPECT_EQ(bar->Widget<QScrollBar>()->value(), c.pos);
    }
}

TEST_F(ScrollBarTest, OnChangeRunsInsideTheAssignment) {
    bar->SetPosition(7);
    std::vector<std::string> trace;
    bar->OnChange = [&](TObject*) {
        trace.push_back("change pos " + std::to_string(bar->Position()) + " max " +
                        std::to_string(bar->Max()));
        // A handler may assign again; that nests one level deeper.
        if (bar->Position() == 3)
            bar->SetPosition(2);
    };
    // The maximum is already 3 when the clamp from 7 to 3 is reported. The handler then assigns 2,
    // which runs it a second time; there the position is no longer 3, so the nesting ends before
    // SetMax returns.
    bar->SetMax(3);
    trace.push_back("SetMax returned");
    const std::vector<std::string> expected = {"change pos 3 max 3", "change pos 2 max 3",
                                               "SetMax returned"};
    EXPECT_EQ(trace, expected);
}

TEST_F(ScrollBarTest, UserStepsGoThroughThePosition) {
    form->Show();
    bar->SetMax(30);
    QScrollBar* qbar = bar->Widget<QScrollBar>();
    struct Step {
        Qt::Key key;
        int32_t expected;
    };
    // Each key starts where the last one left off: 1 + 1 = 2, 2 + 10 = 12, 12 - 1 = 11, then the
    // end at 30, where Right has no effect, and 30 - 10 = 20.
    const Step steps[] = {{Qt::Key_Right, 2}, {Qt::Key_PageDown, 12}, {Qt::Key_Left, 11},
                          {Qt::Key_End, 30},  {Qt::Key_Right, 30},    {Qt::Key_PageUp, 20},
                          {Qt::Key_Home, 1},  {Qt::Key_Left, 1}};
    for (const Step& s : steps) {
        QTest::keyClick(qbar, s.key);
        EXPECT_EQ(bar->Position(), s.expected) << "after key " << s.key;
    }
    // Eight keys give six entries, because Right at 30 and Left at 1 move nothing.
    const std::vector<int32_t> expected = {2, 12, 11, 30, 20, 1};
    EXPECT_EQ(changes, expected);

    // Dragging the thumb arrives as a value of the view; it becomes the position.
    changes.clear();
    qbar->setValue(17);
    EXPECT_EQ(bar->Position(), 17);
    // A single entry also shows that the value is not reported twice on its way between view and
    // position.
    EXPECT_EQ(changes, std::vector<int32_t>{17});
}

TEST_F(ScrollBarTest, AnErrorInOnChangeIsReportedAndThePositionStays) {
    form->Show();
    // Replaces the recording handler, so this test looks at errors instead of changes. The
    // exception is thrown while Qt delivers a key and has to reach OnException instead of the
    // caller of keyClick.
    bar->OnChange = [](TObject*) { throw std::runtime_error("Division by zero"); };
    QTest::keyClick(bar->Widget(), Qt::Key_Right);
    EXPECT_EQ(errors, std::vector<std::string>{"Division by zero"});
    // The step from 1 to 2 is not rolled back, and bar and view still agree.
    EXPECT_EQ(bar->Position(), 2);
    EXPECT_EQ(bar->Widget<QScrollBar>()->value(), 2);
}

// The bar keeps a picture of its trough between paints; what it shows must stay what Qt's own
// scroll bar shows, in the window and when grabbed, through every change the picture depends on.
TEST_F(ScrollBarTest, PaintsLikeQtsOwnScrollBar) {
    auto* reference = new QScrollBar(Qt::Horizontal, form->ClientWidget());
    reference->setFocusPolicy(Qt::StrongFocus);
    form->Show();
    auto* qbar = bar->Widget<QScrollBar>();
    // Changes go straight to the Qt widgets, so both bars receive identical calls.
    auto both = [&](const std::function<void(QScrollBar*)>& change) {
        change(qbar);
        change(reference);
    };
    both([](QScrollBar* b) {
        b->setRange(1, 10);
        b->setPageStep(10);
    });
    // Makes room for the second bar 300 pixels to the right. Even at the later width of 233 the
    // bars do not overlap: the first ends at 243, and the second runs from 310 to 543.
    form->SetClientSize(600, 200);
    reference->setGeometry(qbar->x() + 300, qbar->y(), qbar->width(), qbar->height());
    reference->show();
    struct Change {
        const char* what;
        std::function<void(QScrollBar*)> apply;
    };
    // The changes add up: the resized bar still has the range 1..100 and the other colours.
    // Reordering the rows therefore changes what each one tests.
    const Change changes[] = {
        {"first paint", [](QScrollBar*) {}},
        {"thumb moved", [](QScrollBar* b) { b->setValue(6); }},
        {"thumb at the end", [](QScrollBar* b) { b->setValue(10); }},
        {"longer range", [](QScrollBar* b) { b->setRange(1, 100); }},
        {"other colours",
         [](QScrollBar* b) {
             QPalette p = b->palette();
             p.setColor(QPalette::Button, QColor(90, 160, 60));
             p.setColor(QPalette::Window, QColor(200, 40, 40));
             b->setPalette(p);
         }},
        {"resized", [](QScrollBar* b) { b->resize(233, 21); }},
        {"disabled", [](QScrollBar* b) { b->setEnabled(false); }},
        {"enabled again", [](QScrollBar* b) { b->setEnabled(true); }},
        {"vertical",
         [](QScrollBar* b) {
             b->setOrientation(Qt::Vertical);
             b->resize(18, 90);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        both(c.apply);
        // The window must have repainted before its backing store is read below.
        QApplication::processEvents();
        const QImage mine = qbar->grab().toImage();
        const QImage theirs = reference->grab().toImage();
        ASSERT_EQ(mine.size(), theirs.size());
        EXPECT_TRUE(mine == theirs);
        // In the window itself, where the kept picture is drawn over what is behind the bar.
        QBackingStore* store = form->Widget()->backingStore();
        ASSERT_NE(store, nullptr);
        // The cast succeeds only if the window is painted into a QImage; on a platform that paints
        // elsewhere the test fails at the next line.
        const auto* window = dynamic_cast<const QImage*>(store->paintDevice());
        ASSERT_NE(window, nullptr);
        // The image is in device pixels, widget geometry in logical ones. At a ratio of 2, a bar
        // of 161 x 18 at (10, 10) is copied from (20, 20) at 322 x 36.
        const qreal ratio = window->devicePixelRatio();
        auto shown = [&](QWidget* w) {
            // The store covers the whole top-level window, so the bar's corner is mapped to that
            // window and not just to its parent.
            const QRect r(w->mapTo(form->Widget(), QPoint(0, 0)), w->size());
            return window->copy(QRect(r.topLeft() * ratio, r.size() * ratio));
        };
        EXPECT_TRUE(shown(qbar) == shown(reference));
    }
}

}  // namespace
