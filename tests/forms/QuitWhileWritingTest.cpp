// Quitting while Save (classification window) or Append (drawing window) waits on a slow
// reader: the quit asks first. No lets the write go on to its end; Yes cancels it as its
// progress window's Cancel does, and the program ends once it has.

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/UnitClass.h"
#include "tests/forms/FormsTestSupport.h"
#include "tests/support/SlowFifoReader.h"

namespace {

using Lines = std::vector<std::string>;

enum class Writer { Save, Append };
enum class Quit { Key, CloseBox };

class QuitWhileWritingTest : public MainWindowFixture {
protected:
    // The window whose button writes, ready to write what it shows.
    void Prepare(Writer writer) {
        if (writer == Writer::Save) {
            OpenCounting(LS, 4);
            OpenCounting(TS, 3);
            FormFigs->MICenterofgravity->Click();
            QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget(), Qt::LeftButton);
            ASSERT_EQ(FormCntGrav->ListBoxDists->Count(), 4);
        } else {
            FormDrawImg->rows = 3;
            FormDrawImg->cols = 4;
            FormDrawImg->image(1, 1) = 1;
            FormDrawImg->image(3, 4) = 1;
            FormDrawImg->Show();
        }
    }
    // Presses the window's write button and names path in the save dialog.
    void Write(Writer writer, const std::string& path) {
        driver.When<QFileDialog>([path](QFileDialog* d) { ModalDriver::AcceptFile(d, path); });
        TBitBtn* button =
            writer == Writer::Save ? FormCntGrav->BitBtnSave : FormDrawImg->BitBtnAppend;
        QTest::mouseClick(button->Widget(), Qt::LeftButton);
    }
    // What the write puts into a file that takes it at once.
    std::string WrittenAtOnce(Writer writer) {
        const std::string path = dir.File("at-once-" + std::to_string(++files_));
        Write(writer, path);
        EXPECT_TRUE(driver.Done());
        return TempDir::Read(path);
    }

private:
    int files_ = 0;
};

TEST_F(QuitWhileWritingTest, QuittingDuringASlowWriteAsksAndCancelsTheWriteOnlyOnYes) {
    const struct {
        Writer writer;
        Quit quit;
        bool yes;
    } cases[] = {
        {Writer::Save, Quit::Key, false},
        {Writer::Save, Quit::CloseBox, true},
        {Writer::Append, Quit::Key, true},
        {Writer::Append, Quit::CloseBox, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.writer == Writer::Save ? "Save" : "Append") +
                     (c.quit == Quit::Key ? ", Ctrl+Q" : ", the main window's close box") +
                     (c.yes ? ", Yes" : ", No"));
        DestroyAppForms();
        CreateAppForms();
        FormFigs->Show();
        errors.clear();
        Prepare(c.writer);
        const std::string expected = WrittenAtOnce(c.writer);
        ASSERT_FALSE(expected.empty());

        SlowFifoReader reader(dir.File("slow-" + std::to_string(++n)));
        ASSERT_TRUE(reader.Ready());
        ModalDriver::SeenBox question;
        bool askedTwice = false;
        std::future<std::string> drained;
        driver.When<QProgressDialog>(
            [&](QProgressDialog* progress) {
                if (c.quit == Quit::Key)
                    QTest::keyClick(progress, Qt::Key_Q, Qt::ControlModifier);
                else
                    FormFigs->Widget()->close();
            },
            10000);
        driver.When<QMessageBox>([&](QMessageBox* box) {
            question = ModalDriver::Read(box);
            // The quit key once more while the question is open asks nothing more. A second
            // box would run inside the key press: there it is seen and closed.
            QTimer::singleShot(200, box, [&, box] {
                if (QApplication::activeModalWidget() != box) {
                    askedTwice = true;
                    if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                        other->reject();
                }
            });
            QTest::keyClick(box, Qt::Key_Q, Qt::ControlModifier);
            QTest::qWait(300);
            if (!c.yes)
                drained = std::async(std::launch::async, [&] { return reader.Read(); });
            ModalDriver::Press(box, c.yes ? "Yes" : "No");
        });
        Write(c.writer, reader.Path());
        EXPECT_TRUE(driver.Done());

        EXPECT_EQ(question.title, "Morvex");
        EXPECT_EQ(question.text,
                  "Writing " + reader.Path() + " has not finished.\nQuit and cancel it?");
        EXPECT_EQ(question.icon, QMessageBox::Question);
        EXPECT_EQ(question.buttons, (Lines{"Yes", "No"}));
        EXPECT_EQ(question.defaultButton, "No");
        EXPECT_EQ(question.escapeButton, "No");
        EXPECT_FALSE(askedTwice);
        // Yes: cancelled as Cancel cancels, without a "Writing cancelled" box the user has just
        // chosen, and the program has ended. No: the reader gets it all, and the program runs.
        EXPECT_EQ(errors, Lines{});
        EXPECT_EQ(Application->Terminated(), c.yes);
        EXPECT_EQ(FormFigs->Visible(), !c.yes);
        if (c.yes) {
            EXPECT_EQ(reader.Read(), "");
        } else {
            ASSERT_TRUE(drained.valid());
            EXPECT_EQ(drained.get(), expected);
        }
    }
}

}  // namespace
