// The new image dialog, driven through its real widgets while it is shown modally, and the
// Draw Image command that leads from it to the drawing window.

#include <QCloseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "forms/DrawImgU.h"
#include "forms/NewImgU.h"
#include "forms/UnitClass.h"
#include "tests/support/AppFixture.h"
#include "tests/support/ModalDriver.h"

namespace {

// The helpers that read labels and bars are static, so plain lambdas without captures can use them
// as actions. Each reads FormNewImg at the moment of the call, so a value belongs to the showing
// only if it is read inside act.
class NewImgTest : public AppFixture {
protected:
    // Shows the dialog modally; inside the showing, act runs once the window is up.
    TModalResult Run(const std::function<void()>& act) {
        // The action has to be registered first, because ShowModal does not return until the
        // dialog is closed. For the same reason act must end the showing itself, with a button, a
        // key or the close box.
        driver.WhenWidget(FormNewImg->Widget(), act);
        const TModalResult result = FormNewImg->ShowModal();
        EXPECT_TRUE(driver.Done());
        return result;
    }
    static std::string Rows() { return FormNewImg->LabelNumRows->Caption(); }
    static std::string Cols() { return FormNewImg->LabelNumCols->Caption(); }
    // These give the Qt scroll bar behind the control, so that keys and setValue act where the
    // user acts. The tests then read Position() on the control itself to see that the move has
    // reached it.
    static QScrollBar* RowsBar() { return FormNewImg->ScrollBarNumRows->Widget<QScrollBar>(); }
    static QScrollBar* ColsBar() { return FormNewImg->ScrollBarNumCols->Widget<QScrollBar>(); }
    static void Key(QWidget* w, Qt::Key key, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(w, key);
    }
    static void ClickButton(TBitBtn* b) { QTest::mouseClick(b->Widget(), Qt::LeftButton); }

    ModalDriver driver;
};

TEST_F(NewImgTest, FirstShowingOffersTenByTen) {
    // The limits are read before any showing, so the form must already have them when it is
    // created.
    EXPECT_EQ(FormNewImg->ScrollBarNumRows->Max(), 50);
    EXPECT_EQ(FormNewImg->ScrollBarNumCols->Max(), 50);
    std::string rows, cols;
    // The labels are copied while the dialog is up and compared after it has closed, so the
    // expected texts hold for the showing itself.
    const TModalResult result = Run([&] {
        rows = Rows();
        cols = Cols();
        ClickButton(FormNewImg->OKBtn);
    });
    EXPECT_EQ(result, mrOK);
    EXPECT_EQ(rows, "Number of rows = 10");
    EXPECT_EQ(cols, "Number of columns = 10");
    EXPECT_EQ(FormNewImg->Caption(), "New image parameters");
    EXPECT_EQ(FormNewImg->BorderStyle(), bsDialog);
    EXPECT_EQ(FormNewImg->OKBtn->Caption(), "&OK");
    EXPECT_EQ(FormNewImg->CancelBtn->Caption(), "&Cancel");
}

TEST_F(NewImgTest, TheUsersStepsMoveTheLabelsAndStayForTheNextShowing) {
    std::vector<std::string> seen;
    const TModalResult result = Run([&] {
        Key(RowsBar(), Qt::Key_End);  // 50
        seen.push_back(Rows());
        Key(ColsBar(), Qt::Key_Home);  // 0
        seen.push_back(Cols());
        // Two page steps take the bar from 0 to 10, five each, and seven single steps back then
        // leave it at 3.
        Key(ColsBar(), Qt::Key_PageDown, 2);  // 10
        seen.push_back(Cols());
        Key(ColsBar(), Qt::Key_Left, 7);  // 3
        seen.push_back(Cols());
        ColsBar()->setValue(44);  // dragging the thumb: the label follows
        seen.push_back(Cols());
        Key(ColsBar(), Qt::Key_End);
        Key(ColsBar(), Qt::Key_Right);  // never beyond 50
        seen.push_back(Cols());
        // The columns end on 3, away from both the first offer of 10 and the limit of 50, so the
        // next showing cannot show 3 by chance. The rows still stand at 50 from the End key.
        ColsBar()->setValue(3);
        ClickButton(FormNewImg->OKBtn);
    });
    EXPECT_EQ(result, mrOK);
    EXPECT_EQ(seen, (std::vector<std::string>{"Number of rows = 50", "Number of columns = 0",
                                              "Number of columns = 10", "Number of columns = 3",
                                              "Number of columns = 44", "Number of columns = 50"}));
    EXPECT_EQ(FormNewImg->ScrollBarNumRows->Position(), 50);
    EXPECT_EQ(FormNewImg->ScrollBarNumCols->Position(), 3);

    std::string rows, cols;
    // The bar runs from 0 to 50, so -1 cannot be mistaken for a value read from it if the action
    // does not run.
    int rowsBar = -1, colsBar = -1;
    // The result is not checked here: this showing only reads what the dialog offers when it opens
    // again, and Cancel merely ends it.
    Run([&] {
        rows = Rows();
        cols = Cols();
        rowsBar = RowsBar()->value();
        colsBar = ColsBar()->value();
        ClickButton(FormNewImg->CancelBtn);
    });
    EXPECT_EQ(rows, "Number of rows = 50");
    EXPECT_EQ(cols, "Number of columns = 3");
    EXPECT_EQ(rowsBar, 50);
    EXPECT_EQ(colsBar, 3);
}

TEST_F(NewImgTest, EnterIsOKAndEscapeCancelButsTheyKeepTheMove) {
    struct Case {
        const char* name;
        // The way to end the showing is kept as a function, since it has to run inside the modal
        // showing and not while the table is built.
        std::function<void()> end;
        TModalResult result;
    };
    const Case cases[] = {
        {"Enter on a scroll bar", [] { Key(RowsBar(), Qt::Key_Return); }, mrOK},
        {"Escape", [] { Key(RowsBar(), Qt::Key_Escape); }, mrCancel},
        {"Cancel", [] { ClickButton(FormNewImg->CancelBtn); }, mrCancel},
        {"close box", [] { FormNewImg->Widget()->close(); }, mrCancel},
    };
    // All cases use the same dialog, and each moves the rows by one from where the case before
    // left them: 11 after Enter, 12 after Escape, 13 after Cancel, 14 after the close box. A case
    // added or removed shifts the values after it.
    int expected = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run([&] {
                      Key(RowsBar(), Qt::Key_Right);
                      c.end();
                  }),
                  c.result);
        ++expected;
        EXPECT_EQ(FormNewImg->ScrollBarNumRows->Position(), expected);
        EXPECT_EQ(Rows(), "Number of rows = " + std::to_string(expected));
        EXPECT_FALSE(FormNewImg->Visible());
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(NewImgTest, DrawImageOpensTheDrawingWindowAtTheChosenSizeOnlyAfterOK) {
    FormFigs->Show();
    int drawingShown = 0;
    // The handler is copied before it is replaced, so that the counting wrapper can still call it
    // and the window does its own work on being shown.
    const TNotifyEvent redraw = FormDrawImg->OnShow;
    FormDrawImg->OnShow = [&](TObject* sender) {
        ++drawingShown;
        redraw(sender);
    };

    // This round moves the rows to 12 and cancels. The drawing window must stay away, but the 12
    // remains in the dialog, and the second round relies on it without setting the rows again.
    driver.WhenWidget(FormNewImg->Widget(), [] {
        RowsBar()->setValue(12);
        ClickButton(FormNewImg->CancelBtn);
    });
    FormFigs->MIDrawImage->Click();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(drawingShown, 0);

    std::string caption;
    driver.WhenWidget(FormNewImg->Widget(), [this, &caption] {
        EXPECT_EQ(Rows(), "Number of rows = 12");
        ColsBar()->setValue(7);
        ClickButton(FormNewImg->OKBtn);
        // The second action is registered while the first is still running, so it is in place
        // before the drawing window comes up. The caption it fills is a local of the test and
        // outlives both actions.
        driver.WhenWidget(FormDrawImg->Widget(), [&] {
            caption = FormDrawImg->LabelImgProps->Caption();
            ClickButton(FormDrawImg->CancelBtn);
        });
    });
    FormFigs->MIDrawImage->Click();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(drawingShown, 1);
    // The 12 comes from the cancelled round and the 7 from the confirmed one, so OK takes over
    // everything the dialog displays, not just what was changed in that showing.
    EXPECT_EQ(FormDrawImg->rows, 12);
    EXPECT_EQ(FormDrawImg->cols, 7);
    EXPECT_EQ(caption, "Image 12 x 7");
    EXPECT_FALSE(FormDrawImg->Visible());
    EXPECT_TRUE(errors.empty());
}

}  // namespace
