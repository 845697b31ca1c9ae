#include "gui/Progress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/ModalDriver.h"

namespace {

// Steps as a long write would make them, until the step throws or time is up.
std::string StepUntilCancelled(TProgress& progress) {
    const auto start = std::chrono::steady_clock::now();
    uint64_t bytes = 0;
    try {
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            bytes += 1234567;
            progress.Step(bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } catch (const CancelError& e) {
        return e.what();
    }
    return "not cancelled";
}

// The window appears once the operation has gone on for a while, tells the bytes so far in
// words a reader can follow, and its Cancel ends the operation at the next step.
TEST(ProgressTest, AWriteShowsItsBytesAndCancelEndsIt) {
    std::string label;
    bool cancelledShown = true;
    ModalDriver driver;
    driver.When<QProgressDialog>(
        [&](QProgressDialog* d) {
            label = d->labelText().toStdString();
            EXPECT_EQ(d->accessibleDescription(), d->labelText());
            QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
            cancelledShown = d->isVisible();
        },
        10000);
    TProgress progress("Writing results.res", CancelError::Operation::Write);
    EXPECT_EQ(StepUntilCancelled(progress), "Writing cancelled");
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(label.rfind("Writing results.res\n", 0), 0u) << label;
    EXPECT_NE(label.find(","), std::string::npos) << "thousands are grouped: " << label;
    EXPECT_NE(label.find(" bytes written"), std::string::npos) << label;
    EXPECT_FALSE(cancelledShown);
}

// The label quotes a file name as it is spelt, on one line: no markup, no line break of its own.
TEST(ProgressTest, TheLabelShowsAFileNameAsItIsSpelt) {
    Qt::TextFormat format = Qt::AutoText;
    std::string label;
    ModalDriver driver;
    driver.When<QProgressDialog>(
        [&](QProgressDialog* d) {
            auto* shown = d->findChild<QLabel*>();
            ASSERT_NE(shown, nullptr);
            format = shown->textFormat();
            label = shown->text().toStdString();
            QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
        },
        10000);
    TProgress progress("Reading <h1>big\nname.img", CancelError::Operation::Read);
    EXPECT_EQ(StepUntilCancelled(progress), "Reading cancelled");
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(label.rfind("Reading <h1>big\\nname.img\n", 0), 0u) << label;
}

// An operation that ends before the delay shows nothing and throws nothing.
TEST(ProgressTest, AShortOperationShowsNoWindow) {
    TProgress progress("Reading set.img", CancelError::Operation::Read);
    for (uint64_t bytes = 65536; bytes <= 10 * 65536; bytes += 65536)
        progress.Step(bytes);
    EXPECT_EQ(progress.Widget(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
