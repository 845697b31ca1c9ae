/*
 * Holds a TListBox against a plain QListWidget with the same lines: both get the same keys, are
 * grabbed as images and must match in every pixel. SetLines fills both lists, and ExpectSamePixels
 * drives them one after the other, so the current line and the scroll position carry over between
 * checks until the next refill. The second test leaves pictures aside and reads the Qt model for
 * order, count and clearing.
 */
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/Form.h"
#include "gui/ListBox.h"
#include "tests/support/FormFixture.h"

namespace {

// The list paints its lines itself where it can; Qt's own list widget, with the same lines,
// font, palette and size beside it, is what it must look like pixel for pixel.
class ListBoxTest : public FormFixture {
protected:
    ListBoxTest() : FormFixture(500, 460) {}
    void SetUp() override {
        list = Put<TListBox>(form, 0, 0, 224, 438);
        list->SetFont({"Arial", 16, false, clBlack});
        reference = new QListWidget(form->ClientWidget());
        reference->setGeometry(240, 0, 224, 438);
        // Font and palette are copied from the list's widget, so this has to come after SetFont.
        reference->setFont(list->Widget()->font());
        reference->setPalette(list->Widget()->palette());
        reference->setUniformItemSizes(true);
        reference->show();
        form->Show();
        form->Widget()->activateWindow();
        QApplication::processEvents();
    }

    // Tests that compare pixels fill the lists through here; a line added to one list alone would
    // make the pictures differ.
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
        // Only one widget can have the focus, so the lists take turns instead of being grabbed
        // together.
        for (QWidget* w : {list->Widget(), static_cast<QWidget*>(reference)}) {
            if (!keys.empty()) {
                w->setFocus();
                ASSERT_TRUE(w->hasFocus());
                for (Qt::Key k : keys)
                    QTest::keyClick(w, k);
            }
            // Lets pending layout and scrolling finish before the picture is taken.
            QApplication::processEvents();
            (w == reference ? theirs : mine) = Grab(w);
            // Takes the focus off the list just grabbed, so a later call without keys sees both
            // lists unfocused.
            form->Widget()->setFocus();
        }
        ASSERT_EQ(mine.size(), theirs.size());
        EXPECT_TRUE(mine == theirs);
    }

    TListBox* list = nullptr;
    QListWidget* reference = nullptr;
};

// Makes lines of varying length: n = 1 gives "Dt[1] = 37.1125", and n = 28 gives "Dt[28] =
// 36.8125", since 28 * 37 = 1036 and the remainder is 36.
std::vector<std::string> Lines(int count) {
    std::vector<std::string> lines;
    for (int n = 1; n <= count; ++n)
        lines.push_back("Dt[" + std::to_string(n) + "] = " + std::to_string(n * 37 % 1000) + "." +
                        std::to_string(n % 10) + "125");
    return lines;
}

TEST_F(ListBoxTest, LinesLookLikeAPlainListsInEveryState) {
    SetLines(Lines(100));
    ExpectSamePixels({}, "a full list without the focus");
    ExpectSamePixels({Qt::Key_Home}, "the focus on the first line");
    // Continues from the Home above, so three presses end on the fourth line.
    ExpectSamePixels({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "a line further down");
    ExpectSamePixels({Qt::Key_End}, "scrolled to the last line");
    SetLines({"Dots = 27", "", "&Xmean =  -0.0000", std::string(80, 'W'), "tab\there"});
    ExpectSamePixels({}, "odd lines: empty, an ampersand, too wide, a tab");
    // The refilled lists have no current line until the focus puts it on row 0; three presses then
    // reach row 3, the 80 W's.
    ExpectSamePixels({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "the focus on the wide line");
    SetLines({});
    ExpectSamePixels({}, "an empty list");
}

TEST_F(ListBoxTest, LinesAddedOneByOneAreShownInOrderAndClearEmptiesTheView) {
    list->Add("first");
    list->AddLines({"second", "third"});
    // An empty batch must add no row, which the count of 4 below confirms.
    list->AddLines({});
    list->Add("fourth");
    const QAbstractItemModel* m = list->Widget<QListView>()->model();
    std::vector<std::string> shown;
    for (int i = 0; i < m->rowCount(); ++i)
        shown.push_back(m->index(i, 0).data().toString().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    // The list's own record and what the view's model shows have to agree.
    EXPECT_EQ(list->Lines(), shown);
    EXPECT_EQ(list->Widget<QListView>()->model()->rowCount(), 4);
    list->Clear();
    EXPECT_EQ(list->Widget<QListView>()->model()->rowCount(), 0);
    EXPECT_EQ(list->Count(), 0);
}

}  // namespace
