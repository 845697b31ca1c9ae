// Files dropped on the main window, as a file manager drops them: the drag enters the window,
// and the drop lands at a point of it, through the window's own event handling.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/About.h"
#include "forms/UnitClass.h"
#include "tests/forms/FormsTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

class DropFilesTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        learn = dir.Write("learn.img", CountingSetText(4, LS));
        test = dir.Write("test.img", CountingSetText(3, TS));
    }

    static QMimeData* Files(const std::vector<std::string>& paths) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const std::string& p : paths)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(p)));
        data->setUrls(urls);
        return data;
    }

    // The drag enters at client point at and is dropped there; true when the window took it.
    // The drop's handler runs once the event loop turns.
    static bool Drop(QMimeData* data, QPoint at = {100, 200}) {
        QWindow* window = FormFigs->Widget()->windowHandle();
        const QPoint p = FormFigs->ClientWidget()->mapTo(FormFigs->Widget(), at);
        QDragEnterEvent enter(p, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        bool taken = enter.isAccepted();
        if (taken) {
            QDropEvent drop(p, Qt::CopyAction, data, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(window, &drop);
            taken = drop.isAccepted();
        } else {
            QDragLeaveEvent leave;
            QApplication::sendEvent(window, &leave);
        }
        QApplication::processEvents();
        delete data;
        return taken;
    }

    // The popup menu that is open, waiting up to waitMs for it.
    static QMenu* OpenMenu(int waitMs = 2000) {
        QElapsedTimer t;
        t.start();
        while (!QApplication::activePopupWidget() && t.elapsed() < waitMs)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static Lines Captions(const QMenu* menu) {
        Lines captions;
        for (const QAction* a : menu->actions())
            captions.push_back(a->text().toStdString());
        return captions;
    }
    // The user clicks the item with this caption.
    static void Choose(QMenu* menu, const std::string& caption) {
        for (QAction* a : menu->actions())
            if (a->text().toStdString() == caption) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        ADD_FAILURE() << "no item " << caption;
    }

    std::string learn, test;
};

TEST_F(DropFilesTest, TwoFilesOpenAsTheLearningSetAndThenTheTestSet) {
    EXPECT_TRUE(Drop(Files({learn, test})));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "learn.img");
    EXPECT_EQ(FormFigs->LabelTSFile->Caption(), "test.img");
    EXPECT_EQ(FormFigs->ImgSets.LSCount, 4);
    EXPECT_EQ(FormFigs->ImgSets.TSCount, 3);
    EXPECT_TRUE(FormFigs->RadioButtonTS->Checked());  // the test set came last
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // As on the command line, a file that cannot be read is reported and the other one opens.
    DestroyAppForms();
    CreateAppForms();
    FormFigs->Show();
    EXPECT_TRUE(Drop(Files({dir.File("missing.img"), test})));
    EXPECT_EQ(errors, Lines{"File not found"});
    EXPECT_FALSE(FormFigs->ImgSets.LSLoaded);
    EXPECT_EQ(FormFigs->LabelTSFile->Caption(), "test.img");
}

TEST_F(DropFilesTest, OneFileAsksAtTheDropPointWhichSetItIs) {
    struct Case {
        const char* choice;  // empty: the menu is closed with Escape
        bool learning, testing;
    };
    const Case cases[] = {
        {"Open as learning set", true, false},
        {"Open as test set", false, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        DestroyAppForms();
        CreateAppForms();
        FormFigs->Show();
        EXPECT_TRUE(Drop(Files({learn}), {120, 150}));
        QMenu* menu = OpenMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Captions(menu), (Lines{"Open as learning set", "Open as test set"}));
        EXPECT_EQ(menu->pos(), FormFigs->ClientWidget()->mapToGlobal(QPoint(120, 150)));
        EXPECT_FALSE(FormFigs->ImgSets.LSLoaded || FormFigs->ImgSets.TSLoaded);  // not yet
        if (*c.choice)
            Choose(menu, c.choice);
        else
            QTest::keyClick(menu, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_FALSE(menu->isVisible());
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(bool(FormFigs->ImgSets.LSLoaded), c.learning);
        EXPECT_EQ(bool(FormFigs->ImgSets.TSLoaded), c.testing);
        if (c.learning) {
            EXPECT_EQ(FormFigs->LabelLSFile->Caption(), "learn.img");
        }
        if (c.testing) {
            EXPECT_EQ(FormFigs->LabelTSFile->Caption(), "learn.img");
        }
    }
}

// A file manager names a dropped file by its bytes, percent-encoded, whether or not they are
// UTF-8; the window opens the file those bytes name, as the command line would.
TEST_F(DropFilesTest, ADroppedNameIsTheFilesBytes) {
    // The uri-list exactly as a file manager sends it; the folder's name is plain ASCII.
    const auto uriList = [](const std::vector<std::string>& uris) {
        std::string list;
        for (const std::string& uri : uris)
            list += uri + "\r\n";
        auto* data = new QMimeData;
        data->setData("text/uri-list", QByteArray::fromStdString(list));
        return data;
    };
    const std::string folder = dir.Path();
    const struct {
        const char* name;  // the file's name, bytes as they are on disk
        std::string uri;
        const char* caption;  // the name as the window's label shows it
    } cases[] = {
        {"bad\xFF\xFE.img", "file://" + folder + "/bad%FF%FE.img", "bad\\xFF\\xFE.img"},
        {"caf\xC3\xA9 #1 100%.img", "file://" + folder + "/caf%C3%A9%20%231%20100%25.img",
         "caf\xC3\xA9 #1 100%.img"},
        {"latin\xE9.img", "file://localhost" + folder + "/latin%E9.img", "latin\\xE9.img"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        DestroyAppForms();
        CreateAppForms();
        FormFigs->Show();
        errors.clear();
        dir.Write(c.name, CountingSetText(2, LS));
        EXPECT_TRUE(Drop(uriList({c.uri, "file://" + test})));
        EXPECT_EQ(errors, Lines{});
        EXPECT_EQ(FormFigs->ImgSets.LSCount, 2);  // the test set has 3
        EXPECT_EQ(FormFigs->LabelLSFile->Caption(), c.caption);
    }
    // A NUL in the name would open the file named by the bytes before it: no such drop is
    // taken.
    dir.Write("cut", CountingSetText(2, LS));
    EXPECT_FALSE(Drop(uriList({"file://" + folder + "/cut%00.img"})));
    EXPECT_EQ(OpenMenu(300), nullptr);
}

TEST_F(DropFilesTest, AnyOtherDropIsRefusedAndDoesNothing) {
    const auto text = [] {
        auto* data = new QMimeData;
        data->setText("2 3 4");
        return data;
    };
    const auto web = [] {
        auto* data = new QMimeData;
        data->setUrls({QUrl("https://example.org/learn.img")});
        return data;
    };
    const auto fileAndWeb = [this] {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(learn)),
                       QUrl("https://example.org/test.img")});
        return data;
    };
    EXPECT_FALSE(Drop(Files({learn, test, learn})));
    EXPECT_FALSE(Drop(text()));
    EXPECT_FALSE(Drop(web()));
    EXPECT_FALSE(Drop(fileAndWeb()));
    EXPECT_FALSE(Drop(Files({})));
    EXPECT_EQ(OpenMenu(300), nullptr);
    EXPECT_FALSE(FormFigs->ImgSets.LSLoaded || FormFigs->ImgSets.TSLoaded);
    EXPECT_TRUE(errors.empty());

    // While a modal window is open, the main window takes no drop.
    bool taken = true;
    driver.WhenWidget(AboutBox->Widget(), [&] {
        taken = Drop(Files({learn, test}));
        AboutBox->Close();
    });
    FormFigs->MIAbout->Click();
    EXPECT_TRUE(driver.Done());
    EXPECT_FALSE(taken);
    QApplication::processEvents();
    EXPECT_FALSE(FormFigs->ImgSets.LSLoaded || FormFigs->ImgSets.TSLoaded);
}

}  // namespace
