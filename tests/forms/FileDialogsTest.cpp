// The three file dialogs as the windows use them: File > Open (learning and test set), Save in
// the classification window and Append in the drawing window, driven through the real dialogs.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/UnitClass.h"
#include "tests/forms/FormsTestSupport.h"
#include "tests/support/ModalPoller.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // path below the folder -> bytes

Files Snapshot(const fs::path& folder) {
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).string()] = TempDir::Read(e.path().string());
    return files;
}

std::string WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// Records every message box that shows while it lives, and answers Yes so the action goes on.
class BoxWatch {
public:
    std::vector<std::string> texts;

private:
    bool Look(QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && box != last_) {
            last_ = box;
            texts.push_back(box->text().toStdString());
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->reject();
        }
        return true;
    }
    QPointer<QMessageBox> last_;
    ModalPoller poller_{5, [this](QWidget* modal) { return Look(modal); }};
};

class FileDialogsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        FormFigs->Show();
    }
    // Both sets loaded and the distances listed in the classification window.
    void ListDistances() {
        Open(LS, dir.Write("learn.img", CountingSetText(3, LS)));
        Open(TS, dir.Write("test.img", CountingSetText(2, TS)));
        FormFigs->MICenterofgravity->Click();
        QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget(), Qt::LeftButton);
        ASSERT_EQ(FormCntGrav->ListBoxDists->Count(), 3);
    }
    void Open(TSetKind kind, const std::string& path) {
        driver.When<QFileDialog>([path](QFileDialog* d) { ModalDriver::AcceptFile(d, path); });
        (kind == LS ? FormFigs->MIOpenLS : FormFigs->MIOpenTS)->Click();
        ASSERT_TRUE(driver.Done());
    }
    static std::string Listed() { return ResultsFileText(FormCntGrav->ListBoxDists->Lines()); }
    // A 2 x 3 drawing, shown modeless.
    static void ShowDrawing() {
        FormDrawImg->rows = 2;
        FormDrawImg->cols = 3;
        for (int c = 1; c <= 3; ++c)
            FormDrawImg->image(1, c) = FormDrawImg->image(2, c) = c == 2;
        FormDrawImg->Show();
    }
    // The user clicks Save in the classification window, or Append in the drawing window,
    // which is then the active window.
    static void Press(TForm* window, TBitBtn* button) {
        if (QApplication::activeWindow() != window->Widget())
            window->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->Widget()));
        QTest::mouseClick(button->Widget(), Qt::LeftButton);
    }
    static void Save() { Press(FormCntGrav, FormCntGrav->BitBtnSave); }
    static void Append() { Press(FormDrawImg, FormDrawImg->BitBtnAppend); }
    static constexpr const char* kDrawn = "\r\n010\r\n010\r\n";

    TempDir dir;
    ModalDriver driver;
};

TEST_F(FileDialogsTest, EachDialogIsTitledByItsJob) {
    ListDistances();
    ShowDrawing();
    struct Case {
        const char* title;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"Open learning set", [] { FormFigs->MIOpenLS->Click(); }},
        {"Open test set", [] { FormFigs->MIOpenTS->Click(); }},
        {"Save results", [] { Save(); }},
        {"Append image to file", [] { Append(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string title;
        driver.When<QFileDialog>([&](QFileDialog* d) {
            title = d->windowTitle().toStdString();
            ModalDriver::Reject(d);
        });
        c.open();
        ASSERT_TRUE(driver.Done());
        EXPECT_EQ(title, c.title);
    }
}

// Qt's own dialog reads typed text with double quotes as a list of names and writes or reads
// the pieces in whatever folder it stands in. Here the whole text is the one name, wherever the
// quotes are, and no other file around is touched.
TEST_F(FileDialogsTest, TypedTextWithDoubleQuotesIsOneNameInEveryDialog) {
    ListDistances();
    ShowDrawing();
    const fs::path shown = dir.Path() / "shown", other = dir.Path() / "other";
    struct Case {
        std::string typed;  // "@" stands for the other folder
        fs::path file;      // the one file the dialog must hand over
    };
    const Case cases[] = {
        {"say \"hi\".x", shown / "say \"hi\".x"},
        {"x\"", shown / "x\""},  // Qt's dialog sees no name in this text at all
        {"@/a\"b.x", other / "a\"b.x"},
        {"@/results \"notes.x\" y.x", other / "results \"notes.x\" y.x"},
    };
    // Files named by the pieces Qt would take, in both folders.
    const char* decoys[] = {"hi", "b.x", "notes.x", "y.x", "say ", "results ", "a"};
    const std::string decoySet = "1 1 1\r\n\r\n1\r\n";
    const std::string targetSet = "1 2 3\r\n\r\n010\r\n101\r\n";

    enum Op { OpenLearning, SaveResults, AppendImage };
    for (Op op : {OpenLearning, SaveResults, AppendImage}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(op) + ": " + c.typed);
            fs::remove_all(shown);
            fs::remove_all(other);
            fs::create_directories(shown);
            fs::create_directories(other);
            for (const fs::path& folder : {shown, other})
                for (const char* d : decoys)
                    WriteFile((folder / d).string(), decoySet);
            if (op == OpenLearning)
                WriteFile(c.file.string(), targetSet);
            const Files before = Snapshot(dir.Path());
            // The dialogs stand in the folder of the name chosen last.
            FormFigs->OpenDialog->SetFileName((shown / "last.img").string());
            FormFigs->SaveDialog->SetFileName((shown / "last.res").string());
            std::string typed = c.typed;
            if (typed[0] == '@')
                typed = other.string() + typed.substr(1);
            BoxWatch boxes;
            driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, typed); });
            if (op == OpenLearning)
                FormFigs->MIOpenLS->Click();
            else if (op == SaveResults)
                Save();
            else
                Append();
            ASSERT_TRUE(driver.Done());
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
            EXPECT_TRUE(errors.empty()) << errors.front();
            errors.clear();

            Files expected = before;
            const std::string name = fs::relative(c.file, dir.Path()).string();
            if (op == SaveResults)
                expected[name] = Listed();
            if (op == AppendImage)
                expected[name] = kDrawn;
            EXPECT_EQ(Snapshot(dir.Path()), expected);
            const std::string chosen = (op == OpenLearning ? FormFigs->OpenDialog->FileName()
                                                           : FormFigs->SaveDialog->FileName());
            EXPECT_EQ(chosen, c.file.string());
            if (op == OpenLearning) {
                EXPECT_EQ(FormFigs->ImgSets.LSCount, 1);
                EXPECT_EQ(FormFigs->ImgSets.Rows, 2);
                EXPECT_EQ(FormFigs->ImgSets.Cols, 3);
            }
        }
    }
}

// A name picked in the list is the file picked, also when it holds double quotes.
TEST_F(FileDialogsTest, ANamePickedInTheListOpensThatFile) {
    const fs::path folder = dir.Path() / "sets";
    fs::create_directories(folder);
    const std::string picked =
        WriteFile((folder / "my \"best\" set.img").string(), "1 2 3\r\n\r\n010\r\n101\r\n");
    WriteFile((folder / "best").string(), "1 1 1\r\n\r\n1\r\n");
    FormFigs->OpenDialog->SetFileName((folder / "other.img").string());
    driver.When<QFileDialog>([&](QFileDialog* d) {
        auto* view = d->findChild<QAbstractItemView*>("treeView");
        ASSERT_NE(view, nullptr);
        auto* model = d->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        QModelIndex index;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            index = model->index(QString::fromStdString(picked));
            return index.isValid() && view->visualRect(index).isValid();
        }));
        // The user double-clicks the file.
        const QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    });
    FormFigs->MIOpenLS->Click();
    ASSERT_TRUE(driver.Done());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(FormFigs->OpenDialog->FileName(), picked);
    EXPECT_EQ(FormFigs->ImgSets.Rows, 2);
    EXPECT_EQ(FormFigs->ImgSets.Cols, 3);
}

TEST_F(FileDialogsTest, SaveAsksBeforeReplacingAFileAppendNeverAsks) {
    ListDistances();
    const std::string old = dir.Write("kept.res", "old bytes\r\n");
    const std::string fresh = dir.File("fresh.res");

    // No leaves the file byte for byte and returns to the same dialog, which then takes a new
    // name without a question.
    ModalDriver::SeenBox seen;
    bool backInDialog = false;
    driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, old); });
    driver.When<QMessageBox>([&](QMessageBox* box) {
        seen = ModalDriver::Read(box);
        ModalDriver::Press(box, "No");
    });
    driver.When<QFileDialog>([&](QFileDialog* d) {
        // The keyboard comes back to the dialog.
        backInDialog = QTest::qWaitForWindowActive(d);
        ModalDriver::AcceptFile(d, fresh);
    });
    Save();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(seen.title, "Save results");
    EXPECT_EQ(seen.text, "kept.res already exists.\nDo you want to replace it?");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(seen.defaultButton, "No");
    EXPECT_EQ(seen.escapeButton, "No");
    EXPECT_TRUE(backInDialog);
    EXPECT_EQ(TempDir::Read(old), "old bytes\r\n");
    EXPECT_EQ(TempDir::Read(fresh), Listed());

    // Enter takes the default, No; Escape then leaves the dialog: nothing written.
    driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, old); });
    driver.When<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    driver.When<QFileDialog>([](QFileDialog* d) { ModalDriver::Reject(d); });
    Save();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(TempDir::Read(old), "old bytes\r\n");

    // Yes replaces it.
    driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, old); });
    driver.When<QMessageBox>([](QMessageBox* box) { ModalDriver::Press(box, "Yes"); });
    Save();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(TempDir::Read(old), Listed());
    EXPECT_EQ(FormFigs->SaveDialog->FileName(), old);

    // The shared dialog, right after Save: Append adds to the file and asks nothing.
    ShowDrawing();
    BoxWatch boxes;
    driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, old); });
    Append();
    ASSERT_TRUE(driver.Done());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(TempDir::Read(old), Listed() + kDrawn);
    EXPECT_TRUE(errors.empty());
}

// A name is shown as it is spelt: "<h1>" is no heading, "&lt;" no "<" (so the question names
// the file chosen, not another one), and a line break is written out so the text keeps to
// its line.
TEST_F(FileDialogsTest, TheReplaceQuestionAndTheFileLabelsShowNamesAsTheyAreSpelt) {
    ListDistances();
    dir.Write("a<b.res", "other\r\n");
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"<h1>x.res", "<h1>x.res"},
        {"a&lt;b.res", "a&lt;b.res"},
        {"two\nlines\t.res", "two\\nlines\\t.res"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string path = dir.Write(c.name, "old\r\n");
        Qt::TextFormat format = Qt::AutoText;
        std::string text;
        driver.When<QFileDialog>([&](QFileDialog* d) { ModalDriver::AcceptFile(d, path); });
        driver.When<QMessageBox>([&](QMessageBox* box) {
            format = box->textFormat();
            text = ModalDriver::Read(box).text;
            ModalDriver::Press(box, "No");
        });
        driver.When<QFileDialog>([](QFileDialog* d) { ModalDriver::Reject(d); });
        Save();
        ASSERT_TRUE(driver.Done());
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(text, c.shown + " already exists.\nDo you want to replace it?");
        EXPECT_EQ(TempDir::Read(path), "old\r\n");
    }
    EXPECT_EQ(TempDir::Read(dir.File("a<b.res")), "other\r\n");

    // The label under which the set's picture sits holds one line.
    const int lineHeight = FormFigs->Label1->Height();
    for (TSetKind kind : {LS, TS}) {
        Open(kind, dir.Write("set\none.img", CountingSetText(2, kind)));
        TLabel* label = kind == LS ? FormFigs->LabelLSFile : FormFigs->LabelTSFile;
        EXPECT_EQ(label->Caption(), "set\\none.img");
        EXPECT_EQ(label->Height(), lineHeight);
    }
    EXPECT_TRUE(errors.empty());
}

// Qt shows a name whose bytes are no UTF-8 with U+FFFD in their place, and that text names
// another file or none. The dialog never offers such a name; the entry as the list shows it
// still stands for its file.
TEST_F(FileDialogsTest, ANameThatIsNoUtf8IsNeverOfferedAndItsListEntryStandsForIt) {
    const std::string latin = dir.Write("caf\xe9.img", CountingSetText(2, LS));
    fs::create_directories(dir.Path() / "d\xe9r");
    const std::string inOddFolder = dir.Write("d\xe9r/set.img", CountingSetText(3, LS));
    const std::string folder = dir.Path().string();
    struct Offer {
        std::string folder, name;
    };
    const auto offered = [&] {
        Offer seen;
        driver.When<QFileDialog>([&](QFileDialog* d) {
            seen = {d->directory().absolutePath().toStdString(),
                    d->findChild<QLineEdit*>("fileNameEdit")->text().toStdString()};
            // Enter on what is offered.
            QTest::keyClick(d->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
            if (d->isVisible())
                ModalDriver::Reject(d);
        });
        FormFigs->MIOpenLS->Click();
        EXPECT_TRUE(driver.Done());
        return seen;
    };
    // Opened from the command line: the dialog starts in the nearest folder Qt can name.
    for (const std::string& path : {latin, inOddFolder}) {
        SCOPED_TRACE(path);
        Application->Dispatch([&] { FormFigs->OpenSetFile(LS, path); });
        ASSERT_TRUE(errors.empty()) << errors.front();
        const Offer seen = offered();
        EXPECT_EQ(seen.folder, folder);
        EXPECT_EQ(seen.name, "");
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(FormFigs->OpenDialog->FileName(), path);
    }
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "set.img");

    // The entry as listed, "caf\ufffd.img", opens the file.
    FormFigs->OpenDialog->SetFileName(dir.File("other.img"));
    Open(LS, dir.File("caf\uFFFD.img"));
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(FormFigs->OpenDialog->FileName(), latin);
    EXPECT_EQ(FormFigs->ImgSets.LSCount, 2);
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "caf\\xE9.img");

    // Save to the listed name replaces that file, after a question that names it.
    Open(TS, dir.Write("test.img", CountingSetText(2, TS)));
    FormFigs->MICenterofgravity->Click();
    QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget(), Qt::LeftButton);
    const std::string results = dir.Write("r\xe9.res", "old\r\n");
    std::string question;
    driver.When<QFileDialog>(
        [&](QFileDialog* d) { ModalDriver::AcceptFile(d, dir.File("r\uFFFD.res")); });
    driver.When<QMessageBox>([&](QMessageBox* box) {
        question = ModalDriver::Read(box).text;
        ModalDriver::Press(box, "Yes");
    });
    Save();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(question, "r\\xE9.res already exists.\nDo you want to replace it?");
    EXPECT_EQ(TempDir::Read(results), Listed());
    EXPECT_FALSE(fs::exists(dir.File("r\uFFFD.res")));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Save and Append share the dialog, but not their files: each is offered the name it chose
// itself, and after the other command's choice starts in that file's folder with no name.
TEST_F(FileDialogsTest, SaveAndAppendEachOfferOnlyTheNameTheyChose) {
    ListDistances();
    ShowDrawing();
    fs::create_directories(dir.Path() / "res");
    fs::create_directories(dir.Path() / "img");
    const std::string results = dir.File("res/r.res"), images = dir.File("img/d.img");
    struct Offer {
        std::string folder, name;
    };
    // Runs the command and notes what its dialog offers; then types typed, or with none
    // presses Enter on an empty offer (which must leave the dialog open) and cancels.
    const auto run = [&](void (*command)(), const std::string& typed) {
        Offer seen;
        driver.When<QFileDialog>([&](QFileDialog* d) {
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            seen = {d->directory().absolutePath().toStdString(), edit->text().toStdString()};
            if (typed.empty()) {
                if (edit->text().isEmpty())
                    QTest::keyClick(edit, Qt::Key_Return);
                if (d->isVisible())
                    ModalDriver::Reject(d);
            } else {
                ModalDriver::AcceptFile(d, typed);
            }
        });
        command();
        EXPECT_TRUE(driver.Done());
        return seen;
    };
    run(Save, results);
    const std::string saved = Listed();
    ASSERT_EQ(TempDir::Read(results), saved);
    struct Step {
        void (*command)();
        std::string typed;
        Offer offered;
    };
    const Step steps[] = {
        {Append, "", {dir.File("res"), ""}},      // Save's name: Enter appends nothing
        {Save, "", {dir.File("res"), "r.res"}},   // a cancel keeps it as it was
        {Append, images, {dir.File("res"), ""}},  // Append chooses its own file
        {Append, "", {dir.File("img"), "d.img"}}, {Save, "", {dir.File("img"), ""}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offered.folder + " " + step.offered.name);
        const Offer seen = run(step.command, step.typed);
        EXPECT_EQ(seen.folder, step.offered.folder);
        EXPECT_EQ(seen.name, step.offered.name);
    }
    EXPECT_EQ(TempDir::Read(results), saved);
    EXPECT_EQ(TempDir::Read(images), kDrawn);
    EXPECT_EQ(FormFigs->SaveDialog->FileName(), images);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A learning set read at 3 x 0 cannot be shown (its SetLoaded fails), and a failed read then
// gives the old size back: the learning bank still holds the new set, and Calculate compares
// with it, not with the vectors of the set it replaced.
TEST_F(FileDialogsTest, CalculateComparesWithTheLearningSetLastReadAlsoWhenShowingItFailed) {
    Open(LS, dir.Write("learn.img", "2 2 2\r\n\r\n11\r\n11\r\n\r\n11\r\n10\r\n"));
    Open(TS, dir.Write("test.img", "2 2 2\r\n\r\n00\r\n00\r\n\r\n10\r\n00\r\n"));
    FormFigs->MICenterofgravity->Click();
    FormCntGrav->RadioButtonHam->SetChecked(true);
    QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget(), Qt::LeftButton);
    ASSERT_EQ(FormCntGrav->ListBoxDists->Lines(),
              (std::vector<std::string>{"Dh[1] = 4", "Dh[2] = 3"}));
    // The test set shown again: the staging bank holds its images, which a set of 0 columns
    // leaves in place, so the new learning images are those two.
    QTest::mouseClick(FormFigs->CheckBoxGrid->Widget(), Qt::LeftButton);
    Open(LS, dir.Write("narrow.img", "2 3 0\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"));
    Open(LS, dir.Write("broken.img", "x 2 2\r\n"));
    EXPECT_EQ(errors, (std::vector<std::string>{"Division by zero", "Invalid numeric input"}));
    ASSERT_EQ(FormFigs->ImgSets.Rows, 2);
    ASSERT_EQ(FormFigs->ImgSets.Cols, 2);
    ASSERT_EQ(FormFigs->ImgSets.LSCount, 2);
    QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget(), Qt::LeftButton);
    EXPECT_EQ(FormCntGrav->ListBoxDists->Lines(),
              (std::vector<std::string>{"Dh[1] = 0", "Dh[2] = 1"}));
}

// The program keeps no settings: a run that opens a set and saves results through the real
// dialogs leaves the home, configuration, data, cache and state folders as empty as they were.
// The test runs itself again in a process of its own, given fresh, empty folders.
TEST_F(FileDialogsTest, OpeningAndSavingWriteNothingIntoTheUsersFolders) {
    if (const QByteArray work = qgetenv("MORVEX_FRESH_FOLDERS_RUN"); !work.isEmpty()) {
        const std::string folder = work.toStdString();
        Open(LS, folder + "/learn.img");
        Open(TS, folder + "/test.img");
        FormFigs->MICenterofgravity->Click();
        QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget(), Qt::LeftButton);
        driver.When<QFileDialog>(
            [&](QFileDialog* d) { ModalDriver::AcceptFile(d, folder + "/out.res"); });
        Save();
        ASSERT_TRUE(driver.Done());
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(TempDir::Read(folder + "/out.res"), Listed());
        return;
    }
    fs::create_directories(dir.Path() / "work");
    dir.Write("work/learn.img", CountingSetText(3, LS));
    dir.Write("work/test.img", CountingSetText(2, TS));
    const char* folders[] = {"home", "config", "data", "cache", "state"};
    for (const char* f : folders)
        fs::create_directories(dir.Path() / f);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto at = [&](const char* f) { return QString::fromStdString(dir.File(f)); };
    env.insert("HOME", at("home"));
    env.insert("XDG_CONFIG_HOME", at("config"));
    env.insert("XDG_DATA_HOME", at("data"));
    env.insert("XDG_CACHE_HOME", at("cache"));
    env.insert("XDG_STATE_HOME", at("state"));
    env.insert("MORVEX_FRESH_FOLDERS_RUN", at("work"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("/proc/self/exe"),
              {"--gtest_filter=" +
               QString(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
               "." + ::testing::UnitTest::GetInstance()->current_test_info()->name()});
    ASSERT_TRUE(run.waitForFinished(60000));
    const std::string output = run.readAll().toStdString();
    ASSERT_EQ(run.exitCode(), 0) << output;
    ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(dir.File("work/out.res")));
    std::vector<std::string> written;
    for (const char* f : folders)
        for (const auto& e : fs::recursive_directory_iterator(dir.Path() / f))
            written.push_back(fs::relative(e.path(), dir.Path()).string());
    EXPECT_EQ(written, std::vector<std::string>{});
}

}  // namespace

// The open dialog starts in the folder of the set opened last. Save and Append share a dialog
// that, until a file is chosen in it, starts where Qt's dialog was last, wherever the current
// folder is: here the folder the sets were opened from; then in the folder of the file chosen.
TEST_F(FileDialogsTest, SaveAndAppendStartWhereAFileDialogWasLastUntilTheyChooseAFile) {
    fs::create_directories(dir.Path() / "here");
    fs::create_directories(dir.Path() / "sets");
    fs::create_directories(dir.Path() / "res");
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path() / "here");
    Open(LS, dir.Write("sets/learn.img", CountingSetText(3, LS)));
    Open(TS, dir.Write("sets/test.img", CountingSetText(2, TS)));
    FormFigs->MICenterofgravity->Click();
    QTest::mouseClick(FormCntGrav->BitBtnCalc->Widget(), Qt::LeftButton);
    ShowDrawing();
    // Runs the command, notes the folder its dialog shows, and chooses chosen or cancels.
    const auto folderOf = [&](void (*command)(), const std::string& chosen) {
        std::string seen;
        driver.When<QFileDialog>([&](QFileDialog* d) {
            seen = d->directory().absolutePath().toStdString();
            if (chosen.empty())
                ModalDriver::Reject(d);
            else
                ModalDriver::AcceptFile(d, chosen);
        });
        command();
        EXPECT_TRUE(driver.Done());
        return seen;
    };
    const std::string opened = dir.File("sets");
    EXPECT_EQ(folderOf(Append, ""), opened);
    EXPECT_EQ(folderOf(Save, ""), opened);
    EXPECT_EQ(folderOf(Save, dir.File("res/r.res")), opened);
    EXPECT_EQ(folderOf(Append, ""), dir.File("res"));
    EXPECT_EQ(folderOf(Save, ""), dir.File("res"));
    // The open dialog keeps to its own file.
    driver.When<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(d->directory().absolutePath().toStdString(), opened);
        EXPECT_EQ(d->findChild<QLineEdit*>("fileNameEdit")->text().toStdString(), "test.img");
        ModalDriver::Reject(d);
    });
    FormFigs->MIOpenLS->Click();
    EXPECT_TRUE(driver.Done());
    fs::current_path(before);
    EXPECT_TRUE(errors.empty()) << errors.front();
}
