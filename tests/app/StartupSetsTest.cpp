// The set files named on the command line, opened through the same routine as File > Open.

#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Startup.h"
#include "forms/UnitClass.h"
#include "tests/forms/FormsTestSupport.h"

namespace {

// What a user sees of the main window and what its store holds after opening sets.
struct Seen {
    bool lsLoaded, tsLoaded, setsChanged;
    int lsCount, tsCount, curLS, curTS, rows, cols;
    std::string lsLabel, tsLabel, imgLabel, kept;
    bool lsChecked, tsChecked, downShown, lsShown, tsShown;
    int min, max, position;
    QImage lsPicture, tsPicture;
    // Compares all the members, the pictures included, so a member added later joins the
    // comparison by itself.
    bool operator==(const Seen&) const = default;
};

Seen Look() {
    const TImgSets& s = FormFigs->ImgSets;
    // The values follow the declaration order of Seen. Neighbours often share a type, so two
    // swapped lines would still compile. The bool casts are needed because braces do not allow
    // narrowing from uint8_t.
    return {bool(s.LSLoaded),
            bool(s.TSLoaded),
            bool(s.SetsChanged),
            s.LSCount,
            s.TSCount,
            s.CurLS,
            s.CurTS,
            s.Rows,
            s.Cols,
            FormFigs->LabelLSFile->Caption(),
            FormFigs->LabelTSFile->Caption(),
            FormFigs->LabelImg->Caption(),
            FormFigs->OpenDialog->FileName(),
            FormFigs->RadioButtonLS->Checked(),
            FormFigs->RadioButtonTS->Checked(),
            FormFigs->PanelDown->Visible(),
            FormFigs->PanelImgL->Visible(),
            FormFigs->PanelImgT->Visible(),
            FormFigs->ScrollBarImgNum->Min(),
            FormFigs->ScrollBarImgNum->Max(),
            FormFigs->ScrollBarImgNum->Position(),
            FormFigs->ImageImgL->Bitmap(),
            FormFigs->ImageImgT->Bitmap()};
}

// Runs the test from inside dir, so that relative names on the command line mean its files.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& dir)
        : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    // Puts the old folder back when the enclosing block ends, also on an early return or an
    // exception.
    ~CurrentFolder() { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_;
};

class StartupSetsTest : public MainWindowFixture {
protected:
    // Writes 20 learning and 5 test images; the different counts show which set a value came from.
    // The folder must exist before the files are written into it.
    void WriteSets() {
        std::filesystem::create_directory(dir.Path() / "sets");
        learn = dir.Write("sets/learn.img", CountingSetText(20, LS));
        test = dir.Write("sets/test.img", CountingSetText(5, TS));
    }
    std::string learn, test;
};

// Opens the same two files twice, first as the menu does and then by relative names from the
// command line, and expects equal snapshots.
TEST_F(StartupSetsTest, TwoFilesGiveWhatFileOpenGives) {
    WriteSets();
    Open(LS, learn);
    Open(TS, test);
    const Seen byMenu = Look();
    // Stops here on an error, since a failed first opening would be no measure for the second.
    ASSERT_TRUE(errors.empty());

    // New forms, so that nothing left by the first opening can make the second snapshot match.
    DestroyAppForms();
    CreateAppForms();
    FormFigs->Show();
    {
        const CurrentFolder here(dir.Path());
        OpenCommandLineSets({"sets/learn.img", "sets/test.img"});
    }
    const Seen byCommandLine = Look();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(byCommandLine == byMenu);
    // The parts that matter most, spelled out so a failure says which one.
    EXPECT_EQ(byCommandLine.lsLabel, "learn.img");
    EXPECT_EQ(byCommandLine.tsLabel, "test.img");
    EXPECT_EQ(byCommandLine.imgLabel, "Image # 1");
    EXPECT_TRUE(byCommandLine.tsChecked);
    EXPECT_EQ(byCommandLine.lsCount, 20);
    // The scroll bar covers the set opened last: 5 test images, not the 20 learning ones.
    EXPECT_EQ(byCommandLine.max, 5);
    // The argument was sets/test.img, but the dialog must keep the full name, which still holds
    // after the current folder changes.
    EXPECT_EQ(byCommandLine.kept, test);
}

TEST_F(StartupSetsTest, TheFileDialogThenStartsInTheFilesFolder) {
    WriteSets();
    {
        // The relative name is valid only inside this block. The dialog opens after it, so it
        // finds the folder only if the full path was kept.
        const CurrentFolder here(dir.Path() / "sets");
        OpenCommandLineSets({"learn.img"});
    }
    std::string folder, selected;
    // Set up before the Click that opens the dialog, because this handler is what reads and
    // rejects it.
    driver.When<QFileDialog>([&](QFileDialog* d) {
        folder = d->directory().absolutePath().toStdString();
        // value(0) gives an empty string when nothing is selected, so that case fails the
        // comparison below instead of reading past the list.
        selected = d->selectedFiles().value(0).toStdString();
        ModalDriver::Reject(d);
    });
    FormFigs->MIOpenTS->Click();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(folder, (dir.Path() / "sets").string());
    EXPECT_EQ(selected, learn);
    EXPECT_FALSE(FormFigs->ImgSets.TSLoaded);
}

TEST_F(StartupSetsTest, ABadFileShowsTheErrorBoxAndTheNextFileStillOpens) {
    WriteSets();
    // With no handler set, the error is expected in a message box, which the driver reads and
    // closes with OK.
    Application->OnException = nullptr;
    ModalDriver::SeenBox seen;
    driver.When<QMessageBox>([&](QMessageBox* box) {
        seen = ModalDriver::Read(box);
        ModalDriver::Press(box, "OK");
    });
    const std::string lsLabelBefore = FormFigs->LabelLSFile->Caption();
    // The position decides the set: the missing file stands for the learning set, and the second
    // name must still become the test set after the first fails.
    OpenCommandLineSets({dir.File("missing.img"), test});
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(seen.title, "Morvex");
    EXPECT_EQ(seen.text, "File not found.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);

    EXPECT_FALSE(FormFigs->ImgSets.LSLoaded);
    EXPECT_FALSE(FormFigs->PanelImgL->Visible());
    // A failed opening must not put the missing file's name on the label.
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), lsLabelBefore);
    EXPECT_TRUE(FormFigs->ImgSets.TSLoaded);
    EXPECT_EQ(FormFigs->LabelTSFile->Caption(), "test.img");
    EXPECT_TRUE(FormFigs->PanelImgT->Visible());
}

TEST_F(StartupSetsTest, TheProgramOpensTheFilesOnceItsEventLoopRuns) {
    WriteSets();
    // A fresh program as main() has it before Run: windows created, none shown.
    DestroyAppForms();
    CreateAppForms();
    ASSERT_FALSE(FormFigs->Visible());
    OpenCommandLineSetsWhenShown({learn, test});
    // The call above only schedules the opening; nothing may be loaded before the event loop runs.
    EXPECT_FALSE(FormFigs->ImgSets.LSLoaded);
    bool shownAfterOpening = false;
    // Queued after the opening was requested, to look at the window once that is done. Closing the
    // window lets Run return.
    QTimer::singleShot(0, [&] {
        shownAfterOpening = FormFigs->Visible();
        FormFigs->Close();
    });
    Application->Run();
    EXPECT_TRUE(shownAfterOpening);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "learn.img");
    EXPECT_EQ(FormFigs->LabelTSFile->Caption(), "test.img");
    EXPECT_EQ(FormFigs->ImgSets.TSCount, 5);
}

}  // namespace
