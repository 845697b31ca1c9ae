// morvex-batch beside the windows: what it makes opens in the main window, and what it prints
// is what the classification window lists and saves.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "forms/CntGravU.h"
#include "forms/UnitClass.h"
#include "tests/batch/BatchRun.h"
#include "tests/forms/FormsTestSupport.h"

namespace {

// A digit drawn in black on white paper of size x size pixels, as a scanner would give it.
QImage DigitPicture(int digit, int size) {
    QImage picture(size, size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font("Liberation Sans");
    font.setPixelSize(size * 9 / 10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(digit));
    return picture;
}

class BatchWindowTest : public MainWindowFixture {
protected:
    // Shows test image n, presses Calculate and gives the best learning image.
    int Classify(int n) {
        FormFigs->ScrollBarImgNum->SetPosition(n);
        QTest::mouseClick(FormCntGrav->BitBtnCalc->Button(), Qt::LeftButton);
        return FormFigs->ImgSets.CurLS;
    }
};

TEST_F(BatchWindowTest, ImportedPicturesOpenInTheMainWindowAndClassify) {
    // The learning pictures are PNG files of 64 x 64 pixels, the test pictures the same digits
    // scanned at another resolution into PGM files: once in 16 x 16 cells they should agree.
    std::filesystem::create_directories(dir.File("learn"));
    std::filesystem::create_directories(dir.File("test"));
    std::vector<std::string> learn = {"import", "--rows", "16", "--cols", "16", "--invert"};
    std::vector<std::string> test = learn;
    for (int digit = 0; digit <= 9; ++digit) {
        const std::string name = std::to_string(digit);
        ASSERT_TRUE(DigitPicture(digit, 64).save(
            QString::fromStdString(dir.File("learn/" + name + ".png"))));
        ASSERT_TRUE(DigitPicture(digit, 150)
                        .save(QString::fromStdString(dir.File("test/" + name + ".pgm"))));
        learn.push_back(dir.File("learn/" + name + ".png"));
        test.push_back(dir.File("test/" + name + ".pgm"));
    }
    learn.insert(learn.end(), {"-o", dir.File("learn.img")});
    test.insert(test.end(), {"-o", dir.File("test.img")});
    ASSERT_EQ(RunBatch(learn).exitCode, 0);
    ASSERT_EQ(RunBatch(test).exitCode, 0);

    Open(LS, dir.File("learn.img"));
    Open(TS, dir.File("test.img"));
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(FormFigs->ImgSets.LSCount, 10);
    ASSERT_EQ(FormFigs->ImgSets.TSCount, 10);
    ASSERT_EQ(FormFigs->ImgSets.Rows, 16);
    ASSERT_EQ(FormFigs->ImgSets.Cols, 16);
    FormFigs->MICenterofgravity->Click();
    ASSERT_TRUE(FormCntGrav->Visible());
    for (TRadioButton* measure :
         {FormCntGrav->RadioButtonMin, FormCntGrav->RadioButtonHam, FormCntGrav->RadioButtonTan}) {
        measure->SetChecked(true);
        for (int n = 1; n <= 10; ++n) {
            EXPECT_EQ(Classify(n), n) << "digit " << n - 1;
            EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 10);
        }
    }
    EXPECT_TRUE(errors.empty());
}

}  // namespace
