// The driver every GUI test answers its modal windows with: answers reach nested windows in the
// order given, and a step whose window never comes fails the test instead of hanging it.

#include <QFileDialog>
#include <QMessageBox>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ModalDriver.h"

namespace {

TEST(ModalDriverTest, StepsAnswerNestedWindowsInTheOrderGiven) {
    std::vector<std::string> seen;
    ModalDriver driver;
    driver.When<QMessageBox>([&](QMessageBox* outer) {
        seen.push_back(outer->text().toStdString());
        QMessageBox inner(QMessageBox::Warning, "t", "inner", QMessageBox::Ok);
        inner.exec();
        seen.push_back("inner closed");
        ModalDriver::Press(outer, "OK");
    });
    driver.When<QMessageBox>([&](QMessageBox* inner) {
        seen.push_back(inner->text().toStdString());
        ModalDriver::Press(inner, "OK");
    });
    QMessageBox outer(QMessageBox::Warning, "t", "outer", QMessageBox::Ok);
    outer.exec();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner", "inner closed"}));
}

TEST(ModalDriverTest, AStepWhoseWindowNeverComesFailsAndClosesTheOneOpen) {
    ModalDriver driver;
    QMessageBox box(QMessageBox::Warning, "t", "not a file dialog", QMessageBox::Ok);
    // exec() returns only because the step gives up and closes the box.
    EXPECT_NONFATAL_FAILURE(
        {
            driver.When<QFileDialog>([](QFileDialog*) {}, 100);
            box.exec();
        },
        "no matching modal window appeared");
    EXPECT_TRUE(driver.Done());
    EXPECT_FALSE(box.isVisible());
}

}  // namespace
