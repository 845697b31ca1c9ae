/*
 * Drives real forms, menus, aligned controls and the global Application object through Qt and
 * compares window state, geometry and reported error texts with expected values. Most tests run on
 * a fixture that diverts errors from handlers into a vector through Application->OnException; the
 * two ErrorBoxTest cases need that hook empty, so that a real message box opens and a ModalDriver
 * answers it. The placement tests reckon in window frames on a screen 800 pixels wide, and take
 * the frame's thickness from a probe form. Application outlives the single tests, so the hook and
 * the title set on it are cleared again.
 */
#include <QDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "gui/Application.h"
#include "gui/Buttons.h"
#include "gui/Form.h"
#include "gui/ListBox.h"
#include "gui/Menus.h"
#include "gui/Panels.h"
#include "tests/support/ModalDriver.h"

namespace {

// Keeps the error texts in the order they arrive, so a test can compare the whole list and notice
// a missing or an extra report.
class RecordErrors : public ::testing::Test {
protected:
    void SetUp() override {
        Application->OnException = [this](const std::string& t) { errors.push_back(t); };
    }
    // The lambda holds a pointer to this fixture, which dies with its test. Left in place it would
    // dangle, and the ErrorBoxTest cases, which assert that the hook is empty, would stop at once.
    void TearDown() override { Application->OnException = nullptr; }
    std::vector<std::string> errors;
};

using FormTest = RecordErrors;

// OnShow belongs to the change from hidden to shown and not to the call of Show: three calls with
// one Close between them give two runs.
TEST_F(FormTest, ShowRunsOnShowOnlyWhenTheFormWasHidden) {
    TForm form;
    form.SetClientSize(200, 100);
    int shows = 0;
    form.OnShow = [&](TObject* sender) {
        EXPECT_EQ(sender, &form);
        EXPECT_FALSE(form.Widget()->isVisible());  // runs before the window appears
        ++shows;
    };
    form.Show();
    form.Show();  // already open: only brought to the front
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(form.Visible());
    EXPECT_TRUE(form.Widget()->isVisible());
    // Closing hides the form but does not destroy it: the object stays usable and can be shown
    // again below, with a second OnShow.
    form.Close();
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.Widget()->isVisible());
    form.Show();
    EXPECT_EQ(shows, 2);
}

// The exception must not leave Show. Its text goes to the hook, and the showing that OnShow
// interrupted is still carried through.
TEST_F(FormTest, AnErrorInOnShowIsReportedAndTheFormIsShownAllTheSame) {
    TForm form;
    form.SetClientSize(200, 100);
    form.OnShow = [](TObject*) { throw std::runtime_error("Division by zero"); };
    form.Show();
    // The hook gets the bare text. The full stop seen in ErrorBoxTest is added only for the real
    // box.
    EXPECT_EQ(errors, std::vector<std::string>{"Division by zero"});
    EXPECT_TRUE(form.Widget()->isVisible());
}

// The menu bar is not part of the client size: the 452 x 498 pixels stay whole for the controls,
// and the client widget starts below the bar.
TEST_F(FormTest, FixedBordersKeepTheClientSizeUnderTheMenu) {
    TForm form;
    form.SetBorderStyle(bsSingle);
    form.SetCentred(true);
    auto* menu = new TMainMenu(&form);
    auto* file = new TMenuItem(menu, "&File");
    new TMenuItem(file, "E&xit");
    form.SetClientSize(452, 498);
    form.Show();
    // Read after Show and not written as a number, because the bar's height depends on the font
    // and the style in use.
    const int menuHeight = menu->Bar()->height();
    EXPECT_GT(menuHeight, 0);
    EXPECT_EQ(form.ClientWidth(), 452);
    EXPECT_EQ(form.ClientHeight(), 498);
    EXPECT_EQ(form.ClientWidget()->y(), menuHeight);
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(form.Widget()->minimumSize(), form.Widget()->maximumSize());
    EXPECT_FALSE(form.Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.Widget()->windowFlags() & Qt::WindowMinimizeButtonHint);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = form.Widget()->frameGeometry();
    // One pixel of tolerance, since centres are whole numbers and an odd remainder rounds to one
    // side.
    EXPECT_NEAR(frame.center().x(), screen.center().x(), 1);
    EXPECT_NEAR(frame.center().y(), screen.center().y(), 1);
}

TEST_F(FormTest, AFixedBorderWithAMaximiseButtonKeepsItsLayoutWhenMaximised) {
    TForm form;
    form.SetBorderStyle(bsSingle);
    // By itself bsSingle brings no maximise button, as BorderStylesBringTheirTitleBarButtons
    // shows, so the form has to ask for it.
    form.SetBorderIcons(biSystemMenu | biMinimize | biMaximize);
    auto* down = new TPanel(&form);
    down->SetBounds(0, 0, 100, 40);
    // Of the bounds set above, alBottom keeps the height of 40 and stretches the width to 300. In
    // a client area 200 high the panel lands at y = 200 - 40 = 160, which leaves 160 rows for the
    // alClient panel.
    down->SetAlign(alBottom);
    auto* rest = new TPanel(&form);
    rest->SetAlign(alClient);
    form.SetClientSize(300, 200);
    const Qt::WindowFlags flags = form.Widget()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    form.Show();
    EXPECT_EQ(form.Widget()->minimumSize(), form.Widget()->maximumSize());

    form.Widget()->showMaximized();
    // The change of state arrives through events, so the test runs the event loop for a moment
    // before it looks.
    QTest::qWait(50);
    ASSERT_TRUE(form.Widget()->isMaximized());
    // A window manager reads these: maximised, the window may take more than its design size.
    EXPECT_EQ(form.Widget()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(form.Widget()->frameGeometry(), screen);
    // The components stay where the design puts them; the rest is the window's background.
    EXPECT_EQ(form.ClientWidget()->geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(down->Widget()->geometry(), QRect(0, 160, 300, 40));
    EXPECT_EQ(rest->Widget()->geometry(), QRect(0, 0, 300, 160));

    // Coming back must restore the size and the lock on it. If the limits lifted for the maximised
    // state stayed lifted, the fixed border would let the user resize the window.
    form.Widget()->showNormal();
    QTest::qWait(50);
    EXPECT_EQ(form.Widget()->size(), QSize(300, 200));
    EXPECT_EQ(form.Widget()->minimumSize(), form.Widget()->maximumSize());
}

TEST_F(FormTest, BorderStylesBringTheirTitleBarButtons) {
    struct Case {
        TFormBorderStyle style;
        bool minimise, maximise;
    };
    // The two flags are what the style gives on its own, before SetBorderIcons is called.
    const Case cases[] = {
        {bsSizeable, true, true}, {bsSingle, true, false}, {bsDialog, false, false}};
    for (const Case& c : cases) {
        TForm form;
        form.SetBorderStyle(c.style);
        const Qt::WindowFlags flags = form.Widget()->windowFlags();
        EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), c.minimise) << c.style;
        EXPECT_EQ(bool(flags & Qt::WindowMaximizeButtonHint), c.maximise) << c.style;
        // A dialog takes no minimise or maximise button even when asked.
        form.SetBorderIcons(biSystemMenu | biMinimize | biMaximize);
        const bool dialog = c.style == bsDialog;
        // The button has to be there exactly when the style is not bsDialog, hence the comparison
        // for unequal.
        EXPECT_NE(bool(form.Widget()->windowFlags() & Qt::WindowMaximizeButtonHint), dialog);
    }
}

TEST_F(FormTest, AlignedPanelsFollowTheClientArea) {
    // The classification window's arrangement: bottom panel, right panel, list filling the rest.
    TForm form;
    form.SetBorderStyle(bsSizeable);
    form.SetClientSize(450, 520);
    auto* down = new TPanel(&form);
    down->SetBounds(0, 0, 100, 82);
    // The panel keeps its height of 82 and takes the full width, so its top is 520 - 82 = 438.
    down->SetAlign(alBottom);
    auto* right = new TPanel(&form);
    right->SetBounds(0, 0, 226, 100);
    // The panel keeps its width of 226, so its left edge is 450 - 226 = 224. Its height is the 438
    // that the bottom panel leaves over, and the list gets the remaining 224 x 438.
    right->SetAlign(alRight);
    auto* list = new TListBox(&form);
    list->SetAlign(alClient);
    auto* above = new TPanel(&form);
    above->SetBounds(0, 0, 10, 20);
    above->SetAlign(alBottom);  // above the first bottom panel, as created after it
    above->Hide();              // hidden: takes no room
    form.Show();
    auto bounds = [](TControl* c) {
        return std::vector<int>{c->Left(), c->Top(), c->Width(), c->Height()};
    };
    EXPECT_EQ(bounds(down), (std::vector<int>{0, 438, 450, 82}));
    EXPECT_EQ(bounds(right), (std::vector<int>{224, 0, 226, 438}));
    EXPECT_EQ(bounds(list), (std::vector<int>{0, 0, 224, 438}));
    // There is no menu, so the window's size is the client size. The same sums give 600 - 82 = 518
    // and 600 - 226 = 374, while the panels' own 82 and 226 do not change.
    form.Widget()->resize(600, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(bounds(down), (std::vector<int>{0, 518, 600, 82}));
    EXPECT_EQ(bounds(right), (std::vector<int>{374, 0, 226, 518}));
    EXPECT_EQ(bounds(list), (std::vector<int>{0, 0, 374, 518}));
    // The bounds the control reports and the geometry of its Qt widget must agree, or clicks and
    // painting would land elsewhere than the layout says.
    EXPECT_EQ(list->Widget()->geometry(), QRect(0, 0, 374, 518));
    // Showing the panel lays out the others at once, with no events processed in between: it takes
    // 20 rows above the first bottom panel, 518 - 20 = 498, and the right panel and the list
    // shrink to that height.
    above->Show();
    EXPECT_EQ(bounds(above), (std::vector<int>{0, 498, 600, 20}));
    EXPECT_EQ(bounds(right), (std::vector<int>{374, 0, 226, 498}));
    EXPECT_EQ(bounds(list), (std::vector<int>{0, 0, 374, 498}));
}

// What the platform's frame adds to a window's size (the offscreen platform draws a thin one).
QSize FrameExtra() {
    TForm probe;
    probe.SetClientSize(100, 100);
    probe.Show();
    // The frame's geometry includes the decoration and size() does not. The window has to be shown
    // first, because the decoration is not known reliably before that.
    return probe.Widget()->frameGeometry().size() - probe.Widget()->size();
}

// A form shown with its frame at frame.
void ShowAt(TForm& form, const QRect& frame, const QSize& extra) {
    // The form has no menu, so taking the decoration off the wanted frame leaves the client size.
    form.SetClientSize(frame.width() - extra.width(), frame.height() - extra.height());
    form.Show();
    // For a window, move() sets the corner of the frame, not of the client area. It comes after
    // Show, so that it overrides whatever place the showing chose.
    form.Widget()->move(frame.topLeft());
}

// Places and sizes are of the windows' frames.
TEST_F(FormTest, AFormOpensBesideItsAnchorWhereverTheScreenHasRoom) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The table below holds absolute positions for a screen that starts at the origin and is 800
    // wide. The asserts stop the test here on any other screen; the height is free, as the cases
    // reckon from bottom.
    ASSERT_EQ(area.topLeft(), QPoint(0, 0));
    ASSERT_EQ(area.width(), 800);
    const int bottom = area.height();
    const QSize extra = FrameExtra();
    // The order of choice the cases pin down: right of the anchor, else left of it, else both
    // moved by the smallest shift that makes them fit side by side, else centred with the anchor
    // left alone.
    struct Case {
        const char* name;
        QRect anchor;      // where the anchor stands
        QSize size;        // of the form beside it
        QPoint form;       // where the form opens
        QPoint anchorNow;  // where the anchor stands then
    };
    // With the anchor at 240 and both windows 300 wide, the right side would end at 840, so 40
    // pixels are missing there against 60 on the left: the anchor moves to 200 and the form opens
    // at 500. At 260 it is 60 against 40, so the anchor moves right to 300 and the form opens at
    // 0. Touching the edge counts as room: 400 + 400 is exactly 800.
    const Case cases[] = {
        {"room at the right", {100, 50, 300, 200}, {250, 150}, {400, 50}, {100, 50}},
        {"room at the left only", {450, 50, 300, 200}, {250, 150}, {200, 50}, {450, 50}},
        {"exactly the room at the right", {0, 0, 400, 200}, {400, 150}, {400, 0}, {0, 0}},
        {"the anchor moves left, the shorter way",
         {240, 50, 300, 200},
         {300, 150},
         {500, 50},
         {200, 50}},
        {"the anchor moves right, the shorter way",
         {260, 50, 300, 200},
         {300, 150},
         {0, 50},
         {300, 50}},
        {"the anchor partly off the screen at the left",
         {-100, 0, 300, 200},
         {250, 150},
         {200, 0},
         {-100, 0}},
        {"kept inside the screen's height",
         {100, bottom - 100, 300, 80},
         {250, 150},
         {400, bottom - 150},
         {100, bottom - 100}},
        {"too narrow for the two: centred",
         {100, 50, 400, 200},
         {401, 150},
         {199, (bottom - 150) / 2},
         {100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm anchor;
        ShowAt(anchor, c.anchor, extra);
        TForm form;
        form.SetClientSize(c.size.width() - extra.width(), c.size.height() - extra.height());
        form.SetPlacedBeside(&anchor);
        // The fallback for two windows that cannot fit together: 400 + 401 is one more than 800,
        // so the form goes to (800 - 401) / 2 = 199, rounded down. In the other cases the place
        // beside the anchor wins over centring.
        form.SetCentred(true);
        form.Show();
        EXPECT_EQ(form.Widget()->frameGeometry(), QRect(c.form, c.size));
        // The anchor may be moved to make room but must never be resized.
        EXPECT_EQ(anchor.Widget()->frameGeometry(), QRect(c.anchorNow, c.anchor.size()));
    }
}

TEST_F(FormTest, EachShowingFromHiddenOpensBesideTheAnchorWhereItStandsThen) {
    const QSize extra = FrameExtra();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    TForm anchor;
    TForm form;
    form.SetClientSize(250 - extra.width(), 150 - extra.height());
    form.SetPlacedBeside(&anchor);
    form.SetCentred(true);
    const auto formAt = [&form] { return form.Widget()->frameGeometry().topLeft(); };

    // A hidden anchor: centred, as the form would be without one.
    form.Show();
    // (800 - 250) / 2 = 275, so this test needs the 800 pixel wide screen too.
    EXPECT_EQ(formAt(), QPoint(275, (area.height() - 150) / 2));
    form.Close();

    ShowAt(anchor, {100, 50, 300, 200}, extra);
    form.Show();
    EXPECT_EQ(formAt(), QPoint(400, 50));
    // Already open: the place the user gave it stays.
    form.Widget()->move(10, 10);
    form.Show();
    EXPECT_EQ(formAt(), QPoint(10, 10));
    // Shown again after the user moved the anchor: beside it where it stands now.
    form.Close();
    anchor.Widget()->move(480, 300);
    form.Show();
    // On the right the form would end at 480 + 300 + 250 = 1030, so it goes to the left, at 480 -
    // 250 = 230. There is room for it there, and the anchor stays put.
    EXPECT_EQ(formAt(), QPoint(230, 300));
    EXPECT_EQ(anchor.Widget()->frameGeometry().topLeft(), QPoint(480, 300));

    // Where the screen has no room for the two, the form stays where the user last left it.
    form.Close();
    form.Widget()->move(20, 30);
    // 600 and 250 together exceed the 800 pixels even before the frame is added.
    anchor.SetClientSize(600, 200);
    form.Show();
    // The same lack of room centres a form on its first showing, as in the table above; this one
    // has already been given a place.
    EXPECT_EQ(formAt(), QPoint(20, 30));
}

TEST_F(FormTest, MenuItemsDispatchTheirHandlersAndShortcuts) {
    TForm form;
    form.SetClientSize(200, 100);
    auto* menu = new TMainMenu(&form);
    // The first constructor argument decides where an item hangs: the menu for an entry of the
    // bar, another item for an entry of its submenu.
    auto* file = new TMenuItem(menu, "&File");
    auto* open = new TMenuItem(file, "Open &Learn set");
    auto* sep = new TMenuItem(file, "-");
    auto* save = new TMenuItem(file, "&Save");  // no handler: nothing happens
    auto* exit = new TMenuItem(file, "E&xit");
    exit->SetShortCut("Ctrl+F4");
    std::vector<std::string> seen;
    open->OnClick = [&](TObject* s) {
        EXPECT_EQ(s, open);
        // Recorded before the throw, so that seen proves the handler ran and errors proves its
        // exception was caught.
        seen.push_back("open");
        throw std::runtime_error("File not found");
    };
    exit->OnClick = [&](TObject*) { seen.push_back("exit"); };
    EXPECT_TRUE(sep->Action()->isSeparator());
    EXPECT_EQ(file->Menu()->title().toStdString(), "&File");
    form.Show();
    // Qt fires a window's shortcuts only while that window is active, so the key press below would
    // be lost without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    open->Click();
    save->Click();
    // The key goes to the window and not to the item, so the handler of exit can only be reached
    // through its shortcut.
    QTest::keyClick(form.Widget(), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(seen, (std::vector<std::string>{"open", "exit"}));
    EXPECT_EQ(errors, std::vector<std::string>{"File not found"});
}

TEST_F(FormTest, ClosingTheMainFormEndsTheProgram) {
    // The first form created becomes the main form, so the test means something only if no main
    // form exists yet.
    ASSERT_EQ(Application->MainForm(), nullptr);
    TForm* main = nullptr;
    TForm* second = nullptr;
    Application->CreateForm(main);
    Application->CreateForm(second);
    EXPECT_EQ(Application->MainForm(), main);
    second->Show();
    second->Close();
    // Closing a form other than the main one leaves the program running.
    EXPECT_FALSE(Application->Terminated());
    main->Show();
    main->Close();
    EXPECT_TRUE(Application->Terminated());
    // The forms are left to Application and not deleted through main and second, which must not be
    // used after this.
    Application->DestroyForms();
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(FormTest, DispatchReportsAnErrorAndReturns) {
    bool after = false;
    // The throw ends the handler at once, so after is still false here. Only the second Dispatch
    // can set it, which shows that dispatching goes on working after an error.
    Application->Dispatch([&] {
        throw std::runtime_error("Invalid numeric input");
        after = true;
    });
    Application->Dispatch([&] { after = true; });
    EXPECT_EQ(errors, std::vector<std::string>{"Invalid numeric input"});
    EXPECT_TRUE(after);
}

TEST(ErrorBoxTest, TheRealErrorBoxShowsTheTextWithAFullStop) {
    ASSERT_FALSE(Application->OnException);
    ModalDriver driver;
    ModalDriver::SeenBox seen;
    // The step has to be queued before the error is raised: the box is modal, and Dispatch returns
    // only once it has been answered.
    driver.When<QMessageBox>([&](QMessageBox* box) {
        seen = ModalDriver::Read(box);
        ModalDriver::Press(box, "OK");
    });
    Application->Title = "Program title";
    // The text is thrown without a full stop and expected with one, so the box must add it.
    Application->Dispatch([] { throw std::runtime_error("Scrollbar property out of range"); });
    Application->Title.clear();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(seen.title, "Program title");
    EXPECT_EQ(seen.text, "Scrollbar property out of range.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
}

// A handler that runs out of memory: the real error box says so in the program's words, not
// the library's "std::bad_alloc".
TEST(ErrorBoxTest, MemoryThatRanOutIsShownInTheProgramsWords) {
    ASSERT_FALSE(Application->OnException);
    TForm form;
    form.SetClientSize(200, 100);
    auto* button = new TBitBtn(&form);
    button->SetBounds(10, 10, 80, 25);
    // The handler runs inside Qt's mouse event handling, which exceptions must not pass through,
    // so it has to be caught before control returns to Qt.
    button->OnClick = [](TObject*) { throw std::bad_alloc(); };
    form.Show();
    ModalDriver driver;
    ModalDriver::SeenBox seen;
    driver.When<QMessageBox>([&](QMessageBox* box) {
        seen = ModalDriver::Read(box);
        ModalDriver::Press(box, "OK");
    });
    QTest::mouseClick(button->Widget<QPushButton>(), Qt::LeftButton);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(seen.text, "Out of memory.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    form.Close();
}

// The standard library's other failures that carry its own wording: a size past what a string
// holds, system errors with their number (a file's as the program's file errors). The
// program's own texts and any other error's text pass unchanged.
TEST_F(FormTest, TheLibrarysOwnWordsAreReplacedByTheProgramsTexts) {
    // Nothing creates this file, so file_size fails on it with a filesystem_error that names the
    // path in the library's wording.
    const std::filesystem::path missing =
        std::filesystem::temp_directory_path() / "morvex-no-such-file.img";
    // Several of these types are related: bad_array_new_length is a bad_alloc, and
    // filesystem_error is a system_error, so the order in which they are told apart matters.
    // Reserving past max_size() throws length_error, which has to read as lack of memory too. The
    // text for EIO is built from the constant, as its number belongs to the platform.
    const struct {
        const char* name;
        std::function<void()> fail;
        std::string text;
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory"},
        {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, "Out of memory"},
        {"string past its largest size",
         [] {
             std::string s;
             s.reserve(s.max_size() + 1);
         },
         "Out of memory"},
        {"system error ENOMEM",
         [] { throw std::system_error(ENOMEM, std::generic_category(), "mmap"); }, "Out of memory"},
        {"system error EIO", [] { throw std::system_error(EIO, std::system_category()); },
         "I/O error " + std::to_string(EIO)},
        {"filesystem error", [&] { (void)std::filesystem::file_size(missing); }, "File not found"},
        {"own text", [] { throw std::runtime_error("Invalid numeric input"); },
         "Invalid numeric input"},
        {"no std::exception", [] { throw 42; }, "Unknown error"},
    };
    for (const auto& c : cases) {
        // The fixture's list lasts for the whole test, so without this each case would also see
        // the reports of those before it.
        errors.clear();
        Application->Dispatch(c.fail);
        EXPECT_EQ(errors, std::vector<std::string>{c.text}) << c.name;
    }
}

}  // namespace
