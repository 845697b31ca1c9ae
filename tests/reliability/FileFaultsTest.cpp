// File faults around the three file operations a user has: Save in the classification window,
// Append in the drawing window and Open in the main window. Targets are a full disk, a
// read-only folder, a folder that does not exist, a file size limit reached in the middle of
// the write, and files that are removed, made read-only or replaced by a folder after the
// dialog has closed and before the program touches them; sets that shrink or vanish before
// they are read, or end while they are read. Each gives its error text (or, where the program
// simply creates the file again, none), the program goes on, and no file loses bytes it had,
// except what Save replaces and Append's cut of a trailing byte 26.

#include <QFileDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "base/Errors.h"
#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/UnitClass.h"
#include "tests/reliability/Unprivileged.h"
#include "tests/support/AppFixture.h"
#include "tests/support/FifoWriter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FileTexts.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kAccessDenied = InOutError(InOutError::kAccessDenied).what();

// A well-formed set of count images of rows x cols with a pattern that differs per cell.
std::string SetBytes(int count, int rows, int cols) {
    return SetFileText(count, rows, cols,
                       [](int i, int r, int c) { return (i * 7 + r * 3 + c * c) % 5 < 2; });
}

// The cells a read of the first kept bytes of SetBytes(count, rows, cols) gives: what is
// there as written, and a figure cell for every character past the end.
std::string CellsOfPrefix(int count, int rows, int cols, std::size_t kept) {
    const std::string whole = SetBytes(count, rows, cols);
    std::string cells;
    std::size_t at = whole.find("\r\n") + 2;
    for (int i = 1; i <= count; ++i) {
        at += 2;
        for (int r = 1; r <= rows; ++r, at += 2)
            for (int c = 1; c <= cols; ++c, ++at)
                cells += at < kept ? whole[at] : '1';
    }
    return cells;
}

std::string BankCells(TSetKind kind, int count, int rows, int cols) {
    const TImgBank& bank = FormFigs->ImgSets.Bank(kind);
    std::string cells;
    for (int i = 1; i <= count; ++i)
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c)
                cells += bank[i](r, c) ? '1' : '0';
    return cells;
}

// Between the dialog and the file operation: run right after the dialog has closed with the
// chosen name, before the handler goes on.
using Between = std::function<void(const std::string& path)>;

class FileFaults : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        FormFigs->Show();
        Unprivileged::OpenUp(dir.Path().string());
    }

    // Types path into the next file dialog; between runs once it has closed.
    void Choose(const std::string& path, Between between = {}) {
        driver.When<QFileDialog>([path, between](QFileDialog* d) {
            if (between)
                QObject::connect(d, &QDialog::accepted, d, [path, between] { between(path); });
            ModalDriver::AcceptFile(d, path);
        });
    }
    void Open(TSetKind kind, const std::string& path, Between between = {}) {
        Choose(path, between);
        (kind == LS ? FormFigs->MIOpenLS : FormFigs->MIOpenTS)->Click();
        EXPECT_TRUE(driver.Done());
    }
    // Two sets loaded and the 18 moment lines listed, ready to be saved.
    void ListMoments() {
        Open(LS, dir.Write("learn.img", SetBytes(3, 4, 5)));
        Open(TS, dir.Write("test.img", SetBytes(2, 4, 5)));
        FormFigs->MICenterofgravity->Click();
        QTest::mouseClick(FormCntGrav->BitBtnMoms->Widget(), Qt::LeftButton);
        ASSERT_EQ(FormCntGrav->ListBoxDists->Count(), 18);
        ASSERT_TRUE(errors.empty());
    }
    static std::string ListedText() { return ResultsFileText(FormCntGrav->ListBoxDists->Lines()); }
    void Save(const std::string& path, Between between = {}) {
        Choose(path, between);
        if (std::filesystem::is_regular_file(path))
            driver.When<QMessageBox>([](QMessageBox* box) { ModalDriver::Press(box, "Yes"); });
        QTest::mouseClick(FormCntGrav->BitBtnSave->Widget(), Qt::LeftButton);
        EXPECT_TRUE(driver.Done());
    }
    // A 2 x 3 drawing in the drawing window, shown.
    void Drawing() {
        FormDrawImg->rows = 2;
        FormDrawImg->cols = 3;
        for (int c = 1; c <= 3; ++c)
            FormDrawImg->image(1, c) = FormDrawImg->image(2, c) = 0;
        FormDrawImg->image(1, 1) = FormDrawImg->image(2, 3) = 1;
        FormDrawImg->Show();
    }
    static constexpr const char* kDrawn = "\r\n100\r\n001\r\n";
    void Append(const std::string& path, Between between = {}) {
        Choose(path, between);
        QTest::mouseClick(FormDrawImg->BitBtnAppend->Widget(), Qt::LeftButton);
        EXPECT_TRUE(driver.Done());
    }
    // The program goes on: the same operation to a sound file works right after the fault.
    void SaveStillWorks() {
        const std::string good = dir.File("good.res");
        errors.clear();
        Save(good);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(TempDir::Read(good), ListedText());
    }
    void AppendStillWorks() {
        const std::string good = dir.File("good.img");
        errors.clear();
        Append(good);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(TempDir::Read(good), kDrawn);
        EXPECT_TRUE(FormDrawImg->Visible());
    }

    // The names in dir, to see that no file is left beside a failed write.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    ModalDriver driver;
};

// ---- writing: the same faults for Save and for Append -------------------------------------

struct WriteFault {
    const char* name;
    bool unprivileged;  // needs the permission bits in force
    // Makes the target in dir (with its old bytes, when it has any) and returns its path.
    std::function<std::string(const TempDir& dir, const std::string& old)> target;
    Between between;
    const char* saveError;    // "" for a clean save
    const char* appendError;  // "" for a clean append
};

void PrintTo(const WriteFault& f, std::ostream* os) {
    *os << f.name;
}

// An existing file of the unprivileged user's, who may still write it when the dialog closes.
std::string Existing(const TempDir& dir, const std::string& old) {
    const std::string path = dir.Write("target", old);
    Unprivileged::GiveAway(path);
    return path;
}

const WriteFault kWriteFaults[] = {
    {"full disk",
     false,
     [](const TempDir&, const std::string&) { return std::string("/dev/full"); },
     {},
     "Disk full",
     "Disk full"},
    {"missing folder",
     false,
     [](const TempDir& d, const std::string&) { return d.File("no-such-folder/target"); },
     {},
     "Invalid filename",
     "Invalid filename"},
    {"read-only folder",
     true,
     [](const TempDir& d, const std::string&) {
         const std::string folder = d.File("read-only");
         fs::create_directory(folder);
         d.Write("read-only/other", "other bytes");
         ::chmod(folder.c_str(), 0555);
         return folder + "/target";
     },
     {},
     "File access denied",
     "File access denied"},
    {"file made read-only after the dialog", true, Existing,
     [](const std::string& p) { ::chmod(p.c_str(), 0444); }, "File access denied",
     "File access denied"},
    {"file replaced by a folder after the dialog", false, Existing,
     [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
     },
     // The drawing window takes a folder for a file that does not exist yet; creating it
     // then finds the name taken (EEXIST).
     "File access denied", "I/O error 17"},
    // Save and Append create a file that is gone again: no error, and nothing else touched.
    {"file removed after the dialog", false, Existing, [](const std::string& p) { fs::remove(p); },
     "", ""},
};

class WriteFaults : public FileFaults, public ::testing::WithParamInterface<WriteFault> {
protected:
    // Makes the fault's target holding old, writes to it with write (Save or Append) with the
    // fault in between, and checks the outcome: the error given and the target as it was, or
    // no error and the target holding written; every other file keeps its bytes.
    void WriteThroughTheFault(const std::string& old,
                              const std::function<void(const std::string&, Between)>& write,
                              const char* error, const std::string& written) {
        const WriteFault& f = GetParam();
        const std::string target = f.target(dir, old);
        const auto before = Files();
        {
            Unprivileged user;
            if (f.unprivileged && !user.Active())
                GTEST_SKIP() << user.Why();
            errors.clear();
            write(target, f.between);
        }
        if (*error) {
            EXPECT_EQ(errors, std::vector<std::string>{error});
            if (fs::is_regular_file(target) && before.count(target)) {
                EXPECT_EQ(TempDir::Read(target), old) << "a failed write changed the file";
            }
        } else {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(TempDir::Read(target), written);
        }
        ExpectUntouched(before, target);
    }
    // Checks every file of dir other than target and the read-only folder's other file.
    void ExpectUntouched(const std::map<std::string, std::string>& before,
                         const std::string& target) {
        for (const auto& [path, bytes] : before)
            if (path != target) {
                EXPECT_EQ(TempDir::Read(path), bytes) << path;
            }
    }
    std::map<std::string, std::string> Files() {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
            if (e.is_regular_file())
                files[e.path().string()] = TempDir::Read(e.path().string());
        return files;
    }
};

TEST_P(WriteFaults, SaveReportsTheFaultAndKeepsEveryFilesBytes) {
    ListMoments();
    WriteThroughTheFault(
        "old results\r\n", [this](const std::string& p, Between b) { Save(p, b); },
        GetParam().saveError, ListedText());
    if (IsSkipped())
        return;
    EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 18);
    SaveStillWorks();
}

TEST_P(WriteFaults, AppendReportsTheFaultAndKeepsEveryFilesBytes) {
    Drawing();
    // A byte 26 at the end: a failed append must not have cut it either.
    WriteThroughTheFault(
        std::string("1 2 3\r\n\r\n101\r\n010\r\n\x1a", 20),
        [this](const std::string& p, Between b) { Append(p, b); }, GetParam().appendError, kDrawn);
    if (IsSkipped())
        return;
    AppendStillWorks();
}

INSTANTIATE_TEST_SUITE_P(Targets, WriteFaults, ::testing::ValuesIn(kWriteFaults),
                         [](const ::testing::TestParamInfo<WriteFault>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

const std::string kFileTooLarge = "I/O error " + std::to_string(EFBIG);

// The new bytes run out of room part of the way: the file keeps every old byte, and nothing
// is left beside it.
TEST_F(FileFaults, SaveThatRunsOutOfRoomKeepsTheOldFile) {
    ListMoments();
    const std::string old = "old results\r\n";
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "an existing file" : "a new file");
        const std::string target = dir.File(exists ? "kept.res" : "new.res");
        if (exists)
            dir.Write("kept.res", old);
        const auto before = FolderNames();
        errors.clear();
        {
            FileSizeLimit limit(40);
            Save(target);
        }
        EXPECT_EQ(errors, std::vector<std::string>{kFileTooLarge});
        if (exists)
            EXPECT_EQ(TempDir::Read(target), old);
        else
            EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(FolderNames(), before);
    }
    SaveStillWorks();
}

// An image that does not fit is not half written: the file is cut back to its old bytes, and
// the byte 26 the append had cut off its end is there again. Nothing survives of a new file.
TEST_F(FileFaults, AppendThatRunsOutOfRoomLeavesTheFileAsItWas) {
    Drawing();
    const std::string old = std::string("1 2 3\r\n\r\n101\r\n010\r\n\x1a", 20);
    const std::string target = dir.Write("set.img", old);
    {
        FileSizeLimit limit(old.size() - 1 + 5);  // the byte 26 is cut first
        Append(target);
    }
    EXPECT_EQ(errors, std::vector<std::string>{kFileTooLarge});
    EXPECT_EQ(TempDir::Read(target), old);

    errors.clear();
    {
        FileSizeLimit limit(5);
        Append(dir.File("new.img"));
    }
    EXPECT_EQ(errors, std::vector<std::string>{kFileTooLarge});
    EXPECT_FALSE(fs::exists(dir.File("new.img")));
    AppendStillWorks();
}

// A disk that is full to the last block: Save keeps the old results, Append the old set with
// the byte 26 at its end; nothing is left beside them, and the program goes on.
TEST_F(FileFaults, AFullDiskLeavesEveryFileAsItWas) {
    SmallDisk disk(64 * 1024);
    if (!disk.Active())
        GTEST_SKIP() << disk.Why();
    ListMoments();
    const std::string results = disk.Write("kept.res", "old results\r\n");
    // Two bytes short of a whole block: the image's first bytes still fit, the rest not.
    const std::string setBytes = "1 2 3\r\n" + std::string(4096 - 10, '0') + "\r\n\x1a";
    const std::string set = disk.Write("set.img", setBytes);
    disk.Fill();
    Save(results);
    EXPECT_EQ(errors, std::vector<std::string>{"Disk full"});
    EXPECT_EQ(TempDir::Read(results), "old results\r\n");
    errors.clear();
    Drawing();
    Append(set);
    EXPECT_EQ(errors, std::vector<std::string>{"Disk full"});
    EXPECT_EQ(TempDir::Read(set), setBytes);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"kept.res", "set.img"}));
    SaveStillWorks();
    AppendStillWorks();
}

// ---- reading ------------------------------------------------------------------------------

class ReadFaults : public FileFaults {
protected:
    // A learning set of 4 images of 3 x 4 loaded cleanly, to see that a failed read keeps it.
    void SetUp() override {
        FileFaults::SetUp();
        Open(LS, dir.Write("kept.img", SetBytes(4, 3, 4)));
        ASSERT_TRUE(errors.empty());
        kept_ = BankCells(LS, 4, 3, 4);
    }
    void ExpectSetKept() {
        EXPECT_EQ(FormFigs->ImgSets.LSCount, 4);
        EXPECT_EQ(BankCells(LS, 4, 3, 4), kept_);
        EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "kept.img");
    }
    // The program goes on: the next open of a sound file works.
    void OpenStillWorks() {
        errors.clear();
        Open(LS, dir.Write("next.img", SetBytes(2, 5, 6)));
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(FormFigs->ImgSets.LSCount, 2);
        EXPECT_EQ(BankCells(LS, 2, 5, 6), CellsOfPrefix(2, 5, 6, std::string::npos));
    }
    std::string kept_;
};

TEST_F(ReadFaults, AFileThatDisappearsAfterTheDialogIsNotFound) {
    const std::string path = dir.Write("gone.img", SetBytes(2, 3, 4));
    Open(LS, path, [](const std::string& p) { fs::remove(p); });
    EXPECT_EQ(errors, std::vector<std::string>{"File not found"});
    ExpectSetKept();
    OpenStillWorks();
}

TEST_F(ReadFaults, AFileReplacedByAFolderAfterTheDialogIsRefused) {
    const std::string path = dir.Write("folder.img", SetBytes(2, 3, 4));
    Open(LS, path, [](const std::string& p) {
        fs::remove(p);
        fs::create_directory(p);
    });
    EXPECT_EQ(errors, std::vector<std::string>{kAccessDenied});
    ExpectSetKept();
    OpenStillWorks();
}

TEST_F(ReadFaults, AFileMadeUnreadableAfterTheDialogIsRefused) {
    const std::string path = dir.Write("locked.img", SetBytes(2, 3, 4));
    Unprivileged::GiveAway(path);
    {
        Unprivileged user;
        if (!user.Active())
            GTEST_SKIP() << user.Why();
        Open(LS, path, [](const std::string& p) { ::chmod(p.c_str(), 0); });
    }
    EXPECT_EQ(errors, std::vector<std::string>{kAccessDenied});
    ExpectSetKept();
    EXPECT_EQ(TempDir::Read(path), SetBytes(2, 3, 4));
    OpenStillWorks();
}

// A device is no set file, and one that never ends (/dev/zero: blanks for ever) would keep
// the reader skipping towards the header for ever, the program frozen.
TEST_F(ReadFaults, ADeviceIsRefusedInsteadOfReadForEver) {
    Open(LS, "/dev/zero");
    EXPECT_EQ(errors, std::vector<std::string>{kAccessDenied});
    ExpectSetKept();
    OpenStillWorks();
}

// A file cut short after the dialog reads as a file that ends early: what is left as it
// stands, every later cell a figure cell, and no error.
TEST_F(ReadFaults, AFileThatShrinksAfterTheDialogReadsWhatIsLeft) {
    for (std::size_t kept :
         {std::size_t(0), std::size_t(3), std::size_t(7), std::size_t(30), std::size_t(101)}) {
        SCOPED_TRACE(kept);
        errors.clear();
        const std::string path = dir.Write("shrinks.img", SetBytes(5, 6, 7));
        Open(TS, path, [kept](const std::string& p) { fs::resize_file(p, kept); });
        if (kept < 6) {
            // The header itself is cut: an empty set or a size of 0, which the view refuses.
            ASSERT_EQ(errors.size(), 1u);
            continue;
        }
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(FormFigs->ImgSets.TSCount, 5);
        EXPECT_EQ(BankCells(TS, 5, 6, 7), CellsOfPrefix(5, 6, 7, kept));
    }
    ExpectSetKept();
    OpenStillWorks();
}

// The set ends while it is read: a pipe delivers more than the reader's buffer of a full
// store's file, then closes. The reader takes what came, figure cells for the rest.
TEST_F(ReadFaults, ASetThatEndsWhileItIsReadKeepsWhatCame) {
    const std::string pipe = dir.File("pipe.img");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    const std::string whole = SetBytes(100, 50, 50);
    const std::size_t sent = 150000;
    ASSERT_GT(whole.size(), sent);
    FifoWriter writer(pipe, whole.substr(0, sent));
    Open(LS, pipe);
    EXPECT_EQ(writer.Finish(), sent);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(FormFigs->ImgSets.LSCount, 100);
    EXPECT_EQ(BankCells(LS, 100, 50, 50), CellsOfPrefix(100, 50, 50, sent));
    OpenStillWorks();
}

// A named pipe that nobody writes to does not hold the program: it reads as an empty file,
// which is committed as an empty set of size 0 x 0 (and the view then refuses to show it).
TEST_F(ReadFaults, ANamedPipeWithoutAWriterReadsAsAnEmptyFile) {
    const std::string pipe = dir.File("pipe.img");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    Open(LS, pipe);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(FormFigs->ImgSets.LSCount, 0);
    EXPECT_EQ(FormFigs->ImgSets.Rows, 0);
    EXPECT_EQ(FormFigs->ImgSets.Cols, 0);
    OpenStillWorks();
}

// A writer that holds the pipe open and sends nothing keeps the read waiting; the wait shows
// its progress like any long read and can be cancelled there.
TEST_F(ReadFaults, APipeWhoseWriterSendsNothingCanBeCancelled) {
    const std::string pipe = dir.File("silent.img");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer open
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ::close(reader);
    ASSERT_GE(writer, 0);
    driver.When<QProgressDialog>([](QProgressDialog* d) {
        QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
    });
    Open(LS, pipe);
    ::close(writer);
    EXPECT_EQ(errors, std::vector<std::string>{"Reading cancelled"});
    ExpectSetKept();
    OpenStillWorks();
}

// /proc/kmsg (readable by root only) waits for the kernel's next message once it has handed
// out those it holds; that wait shows the progress window too, and Cancel ends it. What it
// holds is read first, so the test takes those messages out of the log.
TEST_F(ReadFaults, AProcFileThatWaitsCanBeCancelled) {
    const int kmsg = ::open("/proc/kmsg", O_RDONLY | O_NONBLOCK);
    if (kmsg < 0)
        GTEST_SKIP() << "/proc/kmsg: " << std::strerror(errno);
    char buf[8192];
    for (int n = 0; n < 10000 && ::read(kmsg, buf, sizeof buf) > 0; ++n) {
    }
    ::close(kmsg);
    driver.When<QProgressDialog>([](QProgressDialog* d) {
        QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
    });
    Open(LS, "/proc/kmsg");
    EXPECT_EQ(errors, std::vector<std::string>{"Reading cancelled"});
    ExpectSetKept();
    OpenStillWorks();
}

// A read that goes on for longer than half a second shows its progress and can be cancelled:
// a file of 16 GB of zero bytes (which the header reader skips as blanks) with a sound set at
// its very end. Cancelled by the button and by Escape, once through the real error box, the
// read fails like any other and the set stays as it was.
TEST_F(ReadFaults, ALongReadShowsItsProgressAndCanBeCancelled) {
    const std::string path = dir.File("sparse.img");
    const std::string set = "1 1 1\r\n\r\n0\r\n";
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp((std::streamoff{16} << 30) - std::streamoff(set.size()));
        out << set;
    }
    ASSERT_EQ(fs::file_size(path), std::uintmax_t{16} << 30);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel button");
        errors.clear();
        std::string label;
        driver.When<QProgressDialog>([&](QProgressDialog* d) {
            label = d->labelText().toStdString();
            if (escape) {
                QTest::keyClick(d, Qt::Key_Escape);
                return;
            }
            QPushButton* cancel = d->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text().toStdString(), "Cancel");
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        std::string box;
        if (escape) {
            Application->OnException = nullptr;
            driver.When<QMessageBox>([&](QMessageBox* b) {
                box = ModalDriver::Read(b).text;
                ModalDriver::Press(b, "OK");
            });
        }
        Open(LS, path);
        if (escape) {
            EXPECT_EQ(box, "Reading cancelled.");
            Application->OnException = [this](const std::string& t) { errors.push_back(t); };
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{"Reading cancelled"});
        }
        EXPECT_EQ(label.rfind("Reading " + path + "\n", 0), 0u) << label;
        EXPECT_NE(label.find(" bytes read"), std::string::npos) << label;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        ExpectSetKept();
    }
    OpenStillWorks();
}

// ---- appending to links and pipes -----------------------------------------------------------

// Append through a symbolic link that points nowhere creates the file it points to, as Save
// does, and leaves the link a link.
TEST_F(FileFaults, AppendThroughALinkThatPointsNowhereCreatesItsTarget) {
    Drawing();
    const std::string link = dir.File("drawn.img");
    fs::create_symlink("made.img", link);
    Append(link);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(TempDir::Read(dir.File("made.img")), kDrawn);

    AppendStillWorks();
}

// A pipe has no end to look for a byte 26 at: Append to a pipe with a reader writes the image;
// to one that nobody reads, it reports that at once instead of waiting.
TEST_F(FileFaults, AppendToAPipeWritesWhenItHasAReader) {
    Drawing();
    const std::string pipe = dir.File("pipe.img");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Append(pipe);
    EXPECT_TRUE(errors.empty());
    char got[64] = {};
    EXPECT_EQ(::read(reader, got, sizeof got - 1), ssize_t(std::strlen(kDrawn)));
    EXPECT_STREQ(got, kDrawn);
    ::close(reader);

    Append(pipe);
    EXPECT_EQ(errors, std::vector<std::string>{"I/O error " + std::to_string(ENXIO)});
    AppendStillWorks();
}

}  // namespace
