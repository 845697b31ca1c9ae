#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStyle>
#include <QTest>
#include <QTreeView>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "gui/Application.h"
#include "gui/Dialogs.h"
#include "gui/Form.h"
#include "tests/support/FormFixture.h"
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

class FileDialogRunTest : public FormFixture {
protected:
    FileDialogRunTest() : FormFixture(200, 100) {}
    void SetUp() override {
        form->Show();
        open = new TOpenDialog(form);
        save = new TSaveDialog(form);
    }
    TempDir dir;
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

// The texts of every row of the dialog's list, column by column, once the dialog lists every
// one of names with its type; false when they did not all come within a few seconds.
bool ListedRows(QFileDialog* d, const std::vector<std::string>& names,
                std::map<std::string, QStringList>& rows) {
    auto* view = d->findChild<QTreeView*>("treeView");
    if (!view)
        return false;
    return QTest::qWaitFor(
        [&] {
            rows.clear();
            QAbstractItemModel* m = view->model();
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < m->rowCount(root); ++r) {
                QStringList texts;
                for (int c = 0; c < 4; ++c)
                    texts << m->index(r, c, root).data().toString();
                if (texts[2].isEmpty())
                    return false;
                rows[texts[0].toStdString()] = texts;
            }
            for (const std::string& n : names)
                if (!rows.count(n))
                    return false;
            return true;
        },
        5000);
}

// Listing a folder must not read what is in it: a pipe without a writer would block the
// program for good, and a file such as /proc/kmsg gives its bytes away to whoever reads it.
// The kernel reports every open in the folder, so the test sees any read at all.
TEST_F(FileDialogRunTest, ListingAFolderOpensNoFileInIt) {
    const std::filesystem::path folder = dir.Path() / "special";
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "report") << "%PDF-1.4\n";  // a PDF by its content, not its name
    std::ofstream(folder / "notes.txt") << "notes\n";
    std::ofstream(folder / "set.img") << "1 1 1\r\n\r\n1\r\n";
    std::ofstream(folder / "OLD.RES") << "Dh[1] = 0\r\n";
    const std::string pipe = (folder / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    const std::string device = (folder / "device").string();
    std::string noDevice;
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        noDevice = std::string("no character device node could be made: ") + std::strerror(errno);

    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0) << std::strerror(errno);
    ASSERT_GE(::inotify_add_watch(events, folder.c_str(), IN_OPEN | IN_ACCESS), 0);
    // Should the dialog block on the pipe, a writer comes after a while, so that the test
    // fails on the open it sees instead of hanging.
    std::atomic<bool> listed = false;
    std::thread rescue([&] {
        for (int i = 0; i < 100 && !listed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!listed) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });

    open->SetFilter("All files|*.*");
    open->SetFileName((folder / "x").string());
    std::map<std::string, QStringList> rows;
    bool complete = false;
    driver.When<QFileDialog>([&](QFileDialog* d) {
        complete = ListedRows(d, {"report", "notes.txt", "set.img", "OLD.RES", "sub"}, rows);
        ModalDriver::Reject(d);
    });
    EXPECT_FALSE(open->Execute());
    listed = true;
    rescue.join();
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(complete) << "the dialog did not list every entry with its type";

    std::vector<std::string> opened;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(events, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (!(e->mask & IN_ISDIR) && e->len > 0)
                opened.push_back(e->name);
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(events);
    EXPECT_EQ(opened, std::vector<std::string>{}) << "the dialog opened files to list them";

    // Told apart by name and file type only.
    const QMimeDatabase mimes;
    const QString unknownContent = mimes.mimeTypeForName("application/octet-stream").comment();
    EXPECT_EQ(rows["report"].value(2), unknownContent);
    EXPECT_EQ(rows["notes.txt"].value(2), mimes.mimeTypeForName("text/plain").comment());
    EXPECT_EQ(rows["sub"].value(2), "Folder");
    // The program's own files by their own names, not the desktop's ("Raw disk image").
    EXPECT_EQ(rows["set.img"].value(2), "Image set");
    EXPECT_EQ(rows["OLD.RES"].value(2), "Results");
    // The dialog shows no special files; should it ever, they are of no known type.
    for (const char* special : {"pipe", "device"}) {
        if (rows.count(special)) {
            EXPECT_EQ(rows[special].value(2), "Unknown");
        }
    }
    if (!noDevice.empty())
        GTEST_SKIP() << noDevice;
}

// Name, Size, Type and Date show whole in the list of the dialog as it opens.
TEST_F(FileDialogRunTest, TheListShowsItsColumnsWhole) {
    const std::filesystem::path folder = dir.Path() / "sets";
    std::filesystem::create_directories(folder / "examples");
    std::ofstream(folder / "digits-learn.img") << std::string(561, '0');
    std::ofstream(folder / "shapes-test.img") << std::string(12345, '0');
    std::ofstream(folder / "notes.txt") << "notes";
    std::ofstream(folder / "results.res") << "Dt[1] = 1.0000";
    open->SetFilter("All files|*.*|Image files|*.img;|text files|*.txt");
    open->SetFileName((folder / "digits-learn.img").string());
    driver.When<QFileDialog>([&](QFileDialog* d) {
        std::map<std::string, QStringList> rows;
        EXPECT_TRUE(ListedRows(
            d, {"digits-learn.img", "shapes-test.img", "notes.txt", "results.res", "examples"},
            rows));
        auto* view = d->findChild<QTreeView*>("treeView");
        ASSERT_TRUE(view->isVisible()) << "the dialog does not show the detailed list";
        const QFontMetrics fm(view->font());
        const int margin =
            view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
            for (int c = 0; c < 4; ++c) {
                const QModelIndex index = m->index(r, c, view->rootIndex());
                const QString text = index.data().toString();
                SCOPED_TRACE(text.toStdString());
                int room = view->header()->sectionSize(c) - 2 * margin;
                if (c == 0)
                    room -= view->iconSize().width() + 2 * margin;
                EXPECT_EQ(fm.elidedText(text, view->textElideMode(), room), text);
            }
        }
        ModalDriver::Reject(d);
    });
    EXPECT_FALSE(open->Execute());
    EXPECT_TRUE(driver.Done());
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
    // Every part of the box at once: title, text, icon, buttons, default and cancel button.
    const auto parts = [](const ModalDriver::SeenBox& b) {
        return std::tie(b.title, b.text, b.icon, b.buttons, b.defaultButton, b.escapeButton);
    };
    const ModalDriver::SeenBox warning{
        "Warning", "No loaded learning and test sets! ", QMessageBox::Warning, {"OK"}, "OK", "OK"};
    EXPECT_EQ(parts(seen), parts(warning));
}

}  // namespace
