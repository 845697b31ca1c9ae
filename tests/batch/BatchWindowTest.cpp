// morvex-batch beside the windows: what it makes opens in the main window, and what it prints
// is what the classification window lists and saves.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "classify/Calculation.h"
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
        QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget<QPushButton>(), Qt::LeftButton);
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

// One measure as the window's controls choose it and as the command line names it.
struct Choice {
    const char* name;
    TMeasure measure;
    int M;
    bool moments;
    std::vector<std::string> options;
};

void PrintTo(const Choice& c, std::ostream* os) {
    *os << c.name;
}

const Choice kChoices[] = {
    {"Minkowski1", TMeasure::Minkowski, 1, false, {}},
    {"Minkowski2", TMeasure::Minkowski, 2, false, {"--order", "2"}},
    {"Minkowski3", TMeasure::Minkowski, 3, false, {"--order", "3"}},
    {"Moments1", TMeasure::Minkowski, 1, true, {"--moments"}},
    {"Moments2", TMeasure::Minkowski, 2, true, {"--moments", "--order", "2"}},
    {"Moments3", TMeasure::Minkowski, 3, true, {"--moments", "--order", "3"}},
    {"Hamming", TMeasure::Hamming, 1, false, {"--measure", "hamming"}},
    {"Tanimoto", TMeasure::Tanimoto, 1, false, {"--measure", "tanimoto"}},
};

// A set of count random images, rows x cols, each with its own share of figure cells.
std::string RandomSet(std::mt19937& rng, int count, int rows, int cols) {
    std::uniform_real_distribution<double> share(0.2, 0.8);
    return SetFileText(count, rows, cols, [&, p = 0.0, last = 0](int n, int, int) mutable {
        if (n != last) {
            p = share(rng);
            last = n;
        }
        return std::bernoulli_distribution(p)(rng);
    });
}

const std::string kExamples = MORVEX_FIXTURES "/../../examples/";

class TableAgainstWindowTest : public MainWindowFixture,
                               public ::testing::WithParamInterface<Choice> {
protected:
    // A fresh program, so that both read the two files into the same store the batch program
    // starts from.
    void FreshProgram() {
        DestroyAppForms();
        CreateAppForms();
        FormFigs->Show();
        errors.clear();
    }
    void ChooseMeasure(const Choice& c) {
        TFormCntGrav* f = FormCntGrav;
        (c.measure == TMeasure::Hamming    ? f->RadioButtonHam
         : c.measure == TMeasure::Tanimoto ? f->RadioButtonTan
                                           : f->RadioButtonMin)
            ->SetChecked(true);
        f->CheckBoxMoms->SetChecked(c.moments);
        f->ScrollBarM->SetPosition(c.M);
    }
    int saves = 0;
    // Calculate for test image n in the window, then Save through the real dialog.
    std::string SavedByTheWindow(int n) {
        FormFigs->ScrollBarImgNum->SetPosition(n);
        QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget<QPushButton>(), Qt::LeftButton);
        // A new file each time: Save would ask before replacing the last one.
        const std::string file = dir.File("saved-" + std::to_string(++saves) + ".res");
        driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, file); });
        QTest::mouseClick(FormCntGrav->BitBtnSave->Widget<QPushButton>(), Qt::LeftButton);
        EXPECT_TRUE(driver.Done());
        return TempDir::Read(file);
    }

    // Opens the two files in the window and compares, test image by test image, the window's
    // saved list with classify --table --test n, and the errors both report.
    void Compare(const std::string& what, const std::string& learn, const std::string& test) {
        SCOPED_TRACE(what);
        const Choice& c = GetParam();
        FreshProgram();
        Open(LS, learn);
        Open(TS, test);
        ASSERT_TRUE(errors.empty()) << errors.front();
        FormFigs->MICenterofgravity->Click();
        ASSERT_TRUE(FormCntGrav->Visible());
        ChooseMeasure(c);
        const TImgSets& sets = FormFigs->ImgSets;
        std::vector<std::string> args = {"classify", learn, test, "--table"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const BatchRun whole = RunBatch(args);
        std::string saves, faults;
        for (int n = 1; n <= sets.TSCount; ++n) {
            errors.clear();
            const std::string saved = SavedByTheWindow(n);
            std::vector<std::string> one = args;
            one.insert(one.end(), {"--test", std::to_string(n)});
            const BatchRun run = RunBatch(one);
            ASSERT_EQ(run.out, saved) << "test image " << n;
            saves += saved;
            // The window reports a fault in its error box; the batch program on standard error,
            // after the size warning when there is one.
            std::string fault;
            for (const std::string& e : errors)
                fault += "morvex-batch: test " + std::to_string(n) + ": " + e + "\n";
            faults += fault;
            const std::string err = run.err.substr(
                run.err.find("warning") == std::string::npos ? 0 : run.err.find('\n') + 1);
            EXPECT_EQ(err, fault) << "test image " << n;
            EXPECT_EQ(run.exitCode, fault.empty() ? 0 : 1) << "test image " << n;
        }
        // Without --test, every test image in turn: the saves one after another.
        EXPECT_EQ(whole.out, saves);
        EXPECT_EQ(whole.exitCode, faults.empty() ? 0 : 1);
        EXPECT_NE(whole.err.find(faults), std::string::npos);
    }
};

TEST_P(TableAgainstWindowTest, EveryTestImageGivesTheBytesTheWindowSaves) {
    std::mt19937 rng(20261222);
    Compare("digits", kExamples + "digits-learn.img", kExamples + "digits-test.img");
    Compare("shapes", kExamples + "shapes-learn.img", kExamples + "shapes-test.img");
    Compare("capacity", dir.Write("cap-learn.img", RandomSet(rng, 100, 50, 50)),
            dir.Write("cap-test.img", RandomSet(rng, 100, 50, 50)));
    // Sizes that differ: learning images compared with cells the test set's size adds, and
    // cut to a smaller test set's size.
    Compare("larger test set", dir.Write("small-learn.img", RandomSet(rng, 3, 10, 10)),
            dir.Write("large-test.img", RandomSet(rng, 2, 12, 12)));
    Compare("smaller test set", kExamples + "shapes-learn.img", kExamples + "digits-test.img");
    // Faults: blank images (no moments, Tanimoto 0 / 0), a single cell and a line (no moments).
    const std::vector<std::vector<std::string>> faultLearn = {
        {"1100", "1100", "0000"}, {"0000", "0000", "0000"}, {"1000", "0100", "0010"}};
    const std::vector<std::vector<std::string>> faultTest = {{"0000", "0000", "0000"},
                                                             {"1100", "1100", "0000"},
                                                             {"0001", "0000", "0000"},
                                                             {"1111", "0000", "0000"}};
    auto setOf = [](const std::vector<std::vector<std::string>>& images) {
        return SetFileText(int(images.size()), 3, 4, [&images](int n, int r, int c) {
            return images[std::size_t(n - 1)][std::size_t(r - 1)][std::size_t(c - 1)] == '1';
        });
    };
    Compare("faults", dir.Write("fault-learn.img", setOf(faultLearn)),
            dir.Write("fault-test.img", setOf(faultTest)));
    const std::vector<std::vector<std::string>> goodLearn = {faultLearn[0], faultLearn[2]};
    Compare("faulty test images", dir.Write("good-learn.img", setOf(goodLearn)),
            dir.Write("fault-test.img", setOf(faultTest)));
}

INSTANTIATE_TEST_SUITE_P(EveryMeasure, TableAgainstWindowTest, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

// What the main window and the classification window show of a learning and a test set: every
// image's picture in its view, and for every measure and test image the listed lines and the
// picture of the best learning image.
class LabelledSetsTest : public TableAgainstWindowTest {
protected:
    std::vector<QImage> Seen(const std::string& learn, const std::string& test,
                             std::vector<std::string>& lines) {
        FreshProgram();
        Open(LS, learn);
        Open(TS, test);
        EXPECT_TRUE(errors.empty());
        std::vector<QImage> pictures;
        for (TRadioButton* set : {FormFigs->RadioButtonLS, FormFigs->RadioButtonTS}) {
            set->SetChecked(true);
            TImage* view =
                set == FormFigs->RadioButtonLS ? FormFigs->ImageImgL : FormFigs->ImageImgT;
            for (int n = 1; n <= FormFigs->ScrollBarImgNum->Max(); ++n) {
                FormFigs->ScrollBarImgNum->SetPosition(n);
                pictures.push_back(view->Bitmap().copy());
            }
        }
        FormFigs->MICenterofgravity->Click();
        for (const Choice& c : kChoices) {
            ChooseMeasure(c);
            for (int n = 1; n <= FormFigs->ImgSets.TSCount; ++n) {
                FormFigs->ScrollBarImgNum->SetPosition(n);
                QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget<QPushButton>(), Qt::LeftButton);
                const std::vector<std::string>& listed = FormCntGrav->ListBoxDists->Lines();
                lines.insert(lines.end(), listed.begin(), listed.end());
                pictures.push_back(FormFigs->ImageImgL->Bitmap().copy());
            }
        }
        return pictures;
    }
};

TEST_F(LabelledSetsTest, OpenAndClassifyAsTheSameSetsWithoutLabels) {
    std::mt19937 rng(23);
    const std::string learn = RandomSet(rng, 12, 6, 7), test = RandomSet(rng, 4, 6, 7);
    std::vector<std::string> learnLabels = {"3", " seven ",        "0110100", std::string(64, '9'),
                                            "",  "1111111 1111111"};
    for (int n = 7; n <= 12; ++n)
        learnLabels.push_back(std::to_string(n % 3));
    std::vector<std::string> plainLines, labelledLines;
    const std::vector<QImage> plain =
        Seen(dir.Write("learn.img", learn), dir.Write("test.img", test), plainLines);
    const std::vector<QImage> labelled =
        Seen(dir.Write("learn-labelled.img", WithLabels(learn, 6, learnLabels)),
             dir.Write("test-labelled.img", WithLabels(test, 6, {"1", "2", "0000000", "x"})),
             labelledLines);
    ASSERT_EQ(plain.size(), std::size_t{12 + 4 + 8 * 4});
    ASSERT_EQ(labelled.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(labelled[i], plain[i]) << "picture " << i;
    ASSERT_EQ(plainLines.size(), std::size_t{8 * 4 * 12});
    EXPECT_EQ(labelledLines, plainLines);
}

}  // namespace
