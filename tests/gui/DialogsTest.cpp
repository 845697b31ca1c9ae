#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/Application.h"
#include "gui/Dialogs.h"
#include "gui/Form.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace {

TEST(FileDialogTest, FilterStringsBecomeQtNameFilters) {
    struct Case {
        std::string filter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Image files|*.img;|text files|*.txt|All files|*.*",
         {"Image files (*.img)", "text files (*.txt)", "All files (*)"}},
        {"Results files|*.res;|text files|*.txt|All files|*.*",
         {"Results files (*.res)", "text files (*.txt)", "All files (*)"}},
        {"Both|*.img;*.txt", {"Both (*.img *.txt)"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(TCommonFileDialog::NameFilters(c.filter), c.expected);
    }
}

class FileDialogRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TForm();
        form->SetClientSize(200, 100);
        form->Show();
        open = new TOpenDialog(form);
        save = new TSaveDialog(form);
    }
    void TearDown() override { delete form; }
    TempDir dir;
    TForm* form = nullptr;
    TOpenDialog* open = nullptr;
    TSaveDialog* save = nullptr;
    ModalDriver driver;
};

TEST_F(FileDialogRunTest, OpenTakesATypedNameAndOffersItNextTime) {
    const std::string file = dir.Write("set.img", "1 1 1\r\n\r\n1\r\n");
    open->SetFilter("Image files|*.img;|text files|*.txt|All files|*.*");
    std::string filterShown;
    driver.When<QFileDialog>([&](QFileDialog* d) {
        filterShown = d->selectedNameFilter().toStdString();
        EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
        ModalDriver::AcceptFile(d, file);
    });
    ASSERT_TRUE(open->Execute());
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(open->FileName(), file);
    EXPECT_EQ(filterShown, "Image files (*.img)");

    // The next run starts from that name; a name that does not exist is accepted too.
    std::string offered;
    driver.When<QFileDialog>([&](QFileDialog* d) {
        offered = d->findChild<QLineEdit*>("fileNameEdit")->text().toStdString();
        ModalDriver::AcceptFile(d, dir.File("missing.img"));
    });
    ASSERT_TRUE(open->Execute());
    EXPECT_EQ(offered, "set.img");
    EXPECT_EQ(open->FileName(), dir.File("missing.img"));

    // Cancel: false, and the name stays.
    driver.When<QFileDialog>([](QFileDialog* d) { ModalDriver::Reject(d); });
    EXPECT_FALSE(open->Execute());
    EXPECT_EQ(open->FileName(), dir.File("missing.img"));
}

TEST_F(FileDialogRunTest, SaveAddsNoExtensionAndAsksNothingAboutAnExistingFile) {
    save->SetFilter("Results files|*.res;|text files|*.txt|All files|*.*");
    const std::string existing = dir.Write("old.res", "x");
    for (const std::string& name : {dir.File("noext"), existing}) {
        SCOPED_TRACE(name);
        driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, name); });
        ASSERT_TRUE(save->Execute());
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(save->FileName(), name);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("noext")));  // the dialog writes nothing
}

TEST(MessageDlgTest, TheWarningBoxHasOneOkButtonThatIsDefaultAndCancel) {
    ModalDriver driver;
    ModalDriver::SeenBox seen;
    driver.When<QMessageBox>([&](QMessageBox* box) {
        seen = ModalDriver::Read(box);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(MessageDlg("No loaded learning and test sets! ", mtWarning, {mbOK}), mrOK);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(seen.title, "Warning");
    EXPECT_EQ(seen.text, "No loaded learning and test sets! ");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(seen.defaultButton, "OK");
    EXPECT_EQ(seen.escapeButton, "OK");
}

}  // namespace
