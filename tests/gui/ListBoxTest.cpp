/*
 * Checks a list box against a second list that is given the same input: a plain QListWidget for
 * its looks, and another TListBox filled by separate calls for what SetLines leaves behind. The
 * fixture puts both into one form with equal size, font and palette, and the tests compare grabbed
 * images, selection and scroll positions. A paint counter on the view tells whether SetLines
 * repainted anything. Layout and painting happen in Qt events, so these must be processed before
 * anything is grabbed or counted.
 */
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/Form.h"
#include "gui/ListBox.h"
#include "tests/support/FormFixture.h"
#include "tests/support/PaintCounter.h"

namespace {

// The list paints its lines itself where it can; Qt's own list widget, with the same lines,
// font, palette and size beside it, is what it must look like pixel for pixel.
class ListBoxTest : public FormFixture {
protected:
    // Wide enough for two lists side by side: the second ends at 240 + 224 = 464.
    ListBoxTest() : FormFixture(500, 460) {}
    void SetUp() override {
        list = Put<TListBox>(form, 0, 0, 224, 438);
        // The font is set before the reference is made, because the reference copies font and
        // palette from this widget; a later change would not reach it.
        list->SetFont({"Arial", 16, false, clBlack});
        // The client widget is its parent, so Qt deletes it along with the form's widgets.
        reference = new QListWidget(form->ClientWidget());
        reference->setGeometry(240, 0, 224, 438);
        reference->setFont(list->Widget()->font());
        reference->setPalette(list->Widget()->palette());
        reference->setUniformItemSizes(true);
        reference->show();
        form->Show();
        // A widget has the focus only in an active window, and ExpectSamePixels asserts
        // hasFocus().
        form->Widget()->activateWindow();
        QApplication::processEvents();
    }

    void SetLines(const std::vector<std::string>& lines) {
        list->Clear();
        reference->clear();
        for (const std::string& line : lines) {
            list->Add(line);
            reference->addItem(QString::fromStdString(line));
        }
    }
    static QImage Grab(QWidget* w) { return w->grab().toImage(); }
    // Both lists given the same key presses, each with the focus while it takes them; each is
    // grabbed with the focus (keys.empty() grabs without it).
    void ExpectSamePixels(const std::vector<Qt::Key>& keys, const char* what) {
        SCOPED_TRACE(what);
        QImage mine, theirs;
        // Only one widget in a window can have the focus, so the two lists take turns: focus,
        // keys, grab, and then the other.
        for (QWidget* w : {list->Widget(), static_cast<QWidget*>(reference)}) {
            if (!keys.empty()) {
                w->setFocus();
                // A failed assert returns from this helper only, and the calling test goes on with
                // its next state.
                ASSERT_TRUE(w->hasFocus());
                for (Qt::Key k : keys)
                    QTest::keyClick(w, k);
            }
            QApplication::processEvents();
            (w == reference ? theirs : mine) = Grab(w);
            // Takes the focus away before the other list's turn, and leaves neither list with it
            // for a later call that grabs without keys.
            form->Widget()->setFocus();
        }
        ASSERT_EQ(mine.size(), theirs.size());
        EXPECT_TRUE(mine == theirs);
    }

    TListBox* list = nullptr;
    QListWidget* reference = nullptr;
};

// Makes lines that differ in text and width. For n = 4 it is 4 * 37 % 1000 = 148, which gives
// "Dt[4] = 148.4125".
std::vector<std::string> Lines(int count) {
    std::vector<std::string> lines;
    for (int n = 1; n <= count; ++n)
        lines.push_back("Dt[" + std::to_string(n) + "] = " + std::to_string(n * 37 % 1000) + "." +
                        std::to_string(n % 10) + "125");
    return lines;
}

TEST_F(ListBoxTest, LinesLookLikeAPlainListsInEveryState) {
    // The states build on one another: the key presses below start from the line the previous call
    // left current.
    SetLines(Lines(100));
    ExpectSamePixels({}, "a full list without the focus");
    ExpectSamePixels({Qt::Key_Home}, "the focus on the first line");
    ExpectSamePixels({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "a line further down");
    ExpectSamePixels({Qt::Key_End}, "scrolled to the last line");
    // Each list is told separately, as nothing links their selections.
    list->SetItemIndex(5);
    reference->setCurrentRow(5);
    ExpectSamePixels({}, "a line selected by the program, without the focus");
    SetLines({"Dots = 27", "", "&Xmean =  -0.0000", std::string(80, 'W'), "tab\there"});
    ExpectSamePixels({}, "odd lines: empty, an ampersand, too wide, a tab");
    ExpectSamePixels({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "the focus on the wide line");
    SetLines({});
    ExpectSamePixels({}, "an empty list");
}

TEST_F(ListBoxTest, LinesAddedOneByOneAreShownInOrderAndClearEmptiesTheView) {
    list->Add("first");
    list->AddLines({"second", "third"});
    // An empty batch must not add an empty line: the count below stays at four.
    list->AddLines({});
    list->Add("fourth");
    // The rows are read from the view's model, which is what the user sees, and then compared with
    // the lines the control itself reports.
    const QAbstractItemModel* m = list->Widget<QListView>()->model();
    std::vector<std::string> shown;
    for (int i = 0; i < m->rowCount(); ++i)
        shown.push_back(m->index(i, 0).data().toString().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    EXPECT_EQ(list->Lines(), shown);
    EXPECT_EQ(list->Widget<QListView>()->model()->rowCount(), 4);
    list->Clear();
    EXPECT_EQ(list->Widget<QListView>()->model()->rowCount(), 0);
    EXPECT_EQ(list->Count(), 0);
}

// SetLines leaves what Clear, AddLines and SetItemIndex leave, seen beside a second list
// taken that way through the same steps: the lines, the selection, the current line, the
// scroll position and every pixel. Given the lines it already lists and the same selection in
// view, it paints nothing.
TEST_F(ListBoxTest, SetLinesEndsAsClearAddAndSelectAndRepaintsNothingUnchanged) {
    // The second TListBox takes the same place in the form, so the plain list has to make way.
    reference->hide();
    TListBox* other = Put<TListBox>(form, 240, 0, 224, 438);
    other->SetFont({"Arial", 16, false, clBlack});
    const auto oldWay = [](TListBox* l, const std::vector<std::string>& lines, int selected) {
        l->Clear();
        l->AddLines(lines);
        l->SetItemIndex(selected);
    };
    // The views lay their lines out on a timer, and then paint.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };
    TPaintCounter counter;
    // An item view paints its lines on its viewport, so the filter sits there. Only the list under
    // test is counted; the other one may repaint freely.
    list->Widget<QListView>()->viewport()->installEventFilter(&counter);
    form->Widget()->setFocus();  // neither list draws a focus frame

    const std::vector<std::string> lines = Lines(100);
    std::vector<std::string> oneChanged = lines;
    // Index 3 is the line for n = 4: the name stays and 148.4125 becomes 999.9999, so the text
    // keeps its length and just this line differs.
    oneChanged[3] = "Dt[4] = 999.9999";
    const struct {
        const char* what;
        std::vector<std::string> before;
        int selectedBefore;
        bool scrolledToTop;  // by the user, after the lines were listed
        std::vector<std::string> after;
        int selected;
        bool paints;
    } cases[] = {
        {"the same lines and line", lines, 5, false, lines, 5, false},
        {"the same lines and a line far down", lines, 80, false, lines, 80, false},
        {"the same lines, another line", lines, 5, false, lines, 80, true},
        {"the same lines, none selected", lines, 5, false, lines, -1, true},
        {"the same lines after the user scrolled away", lines, 80, true, lines, 80, true},
        {"one line changed", lines, 5, false, oneChanged, 5, true},
        {"fewer lines", lines, 80, false, Lines(30), 2, true},
        {"from none", {}, -1, false, lines, 60, true},
        {"to none", lines, 60, false, {}, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (TListBox* l : {list, other}) {
            oldWay(l, c.before, c.selectedBefore);
            if (c.scrolledToTop)
                l->Widget<QListView>()->scrollToTop();
        }
        // Finishes the painting caused by the preparation, so that the counter set to zero next
        // sees only what SetLines causes.
        settle();
        counter.paints = 0;
        list->SetLines(c.after, c.selected);
        oldWay(other, c.after, c.selected);
        settle();
        // Checked before the grabs at the end of the loop, since grabbing a widget makes it paint
        // too. How many paints Qt needs is left open; only none or some matters.
        EXPECT_EQ(counter.paints > 0, c.paints);
        EXPECT_EQ(list->Lines(), other->Lines());
        EXPECT_EQ(list->ItemIndex(), other->ItemIndex());
        const QListView* mine = list->Widget<QListView>();
        const QListView* theirs = other->Widget<QListView>();
        // The current line and the selection are separate things in Qt, so both are compared:
        // clearing one could leave the other behind.
        EXPECT_EQ(mine->currentIndex().row(), theirs->currentIndex().row());
        EXPECT_EQ(mine->selectionModel()->selectedIndexes().size(),
                  theirs->selectionModel()->selectedIndexes().size());
        EXPECT_EQ(mine->verticalScrollBar()->value(), theirs->verticalScrollBar()->value());
        EXPECT_EQ(mine->horizontalScrollBar()->value(), theirs->horizontalScrollBar()->value());
        EXPECT_TRUE(Grab(list->Widget()) == Grab(other->Widget()));
    }
}

}  // namespace
