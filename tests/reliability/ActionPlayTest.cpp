// A seeded generator plays long sequences of user actions on the real windows: opening sets
// from a pool of valid, odd and malformed files, scrolling, switching sets, the grid, the
// classification window with every measure, M, moments, Calculate, Moments and Save, the new
// image dialog at every size (0 included), painting, clearing and appending in the drawing
// window, and the About box. Every modal window is answered by the responder. After every
// action the program's invariants are checked, and opens, saves and appends are checked
// against what the file says they must give.
//
// Each play draws its own seed. MORVEX_RELIABILITY_SEED=n replays a play (every instance
// then plays that seed; pick one with --gtest_filter); MORVEX_RELIABILITY_ACTIONS=k stops it
// after k actions. A failure names its seed and action number.

#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "base/Errors.h"
#include "classify/ValueText.h"
#include "forms/About.h"
#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/NewImgU.h"
#include "forms/UnitClass.h"
#include "tests/reliability/FilePool.h"
#include "tests/reliability/ModalResponder.h"
#include "tests/reliability/ProgramTexts.h"
#include "tests/reliability/Unprivileged.h"
#include "tests/support/AppFixture.h"
#include "tests/support/Clicks.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FileTexts.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

namespace {

// Several plays of their own seeds, which CTest runs side by side.
#ifdef MORVEX_SANITIZED
constexpr int kPlays = 4;
constexpr long kDefaultActions = 5000;
// Passed to the ModalResponder in Play as its time allowance in milliseconds. The sanitized build
// gets more of it than the plain one, as it does for the hang limit below.
constexpr int kGraceMs = 10000;
constexpr int kHangSeconds = 300;
#else
constexpr int kPlays = 2;
constexpr long kDefaultActions = 2500;
constexpr int kGraceMs = 3000;
constexpr int kHangSeconds = 90;
#endif
constexpr long kSessionActions = 800;  // then a fresh program
// Fail lets a play go on, so this number is what ends a play that keeps failing: the main loop and
// the loop in DrawingActions both stop once so many failures are stored.
constexpr std::size_t kMaxFailures = 20;

// An unset or empty variable gives the fallback. Other text goes through strtol in base 10, so
// "12x" gives 12 and text without leading digits gives 0, which is then used as the seed or the
// action count.
long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

using Files = std::map<std::string, std::string>;  // path -> bytes

// Two snapshots compared with == show any file added, removed or changed, since the map holds both
// path and content. Folders and other entries that are not regular files are left out, so a change
// to those goes unseen.
Files Snapshot(const std::string& folder) {
    Files files;
    std::error_code ec;  // a link to itself is no regular file
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file(ec)) {
            // The sparse giant is known by its size and time; reading it would take minutes.
            const auto size = e.file_size(ec);
            // The limit is 2^26 bytes, 64 MiB. A file of exactly that size is still read in full;
            // one byte more and its size and write time stand in for its content, so a rewrite
            // shows as a new time.
            files[e.path().string()] =
                size > (std::uintmax_t{1} << 26)
                    ? "size " + std::to_string(size) + ", written " +
                          std::to_string(e.last_write_time(ec).time_since_epoch().count())
                    : TempDir::Read(e.path().string());
        }
    return files;
}

// The iterator holds a descriptor on the folder while it lists it, and that one is counted too.
// Both calls in Play include it, so it drops out of the comparison.
long OpenFiles() {
    long n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Ends the process when no action completes for too long: a hang outside any event loop
// (an endless loop) would otherwise stop the suite without naming the seed.
class HangGuard {
public:
    // The thread starts in the constructor's body, when every member is already initialised. The
    // guard keeps a reference to the counter, so the counter must outlive it; in Play the guard is
    // a local and the counter a member of the fixture.
    HangGuard(uint32_t seed, const std::atomic<long>& index) : seed_(seed), index_(index) {
        thread_ = std::thread([this] {
            long last = -1;
            int still = 0;
            while (!stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const long now = index_.load();
                // Counts polls in a row that saw the same action number; a new number sets it back
                // to 0. With five polls a second, a kHangSeconds of 90 means 450 unchanged polls,
                // about 90 seconds.
                still = now == last ? still + 1 : 0;
                last = now;
                if (still >= kHangSeconds * 5) {
                    std::fprintf(stderr, "reliability play hung: seed %u, action %ld\n", seed_,
                                 now);
                    // The main thread is stuck and cannot unwind, so the process ends at once,
                    // with no destructors and no exit handlers. The line above goes to stderr,
                    // which is unbuffered, and so is out before this.
                    std::_Exit(3);
                }
            }
        });
    }
    // The flag must be set before the join, or the loop would never end. The join may wait out one
    // sleep of 200 ms; destroying the thread object without it would terminate the process.
    ~HangGuard() {
        stop_ = true;
        thread_.join();
    }

private:
    uint32_t seed_;
    const std::atomic<long>& index_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Where a save or an append goes, and what it must give.
struct Target {
    // Used in messages, and also compared: SaveResults looks for the text "full disk" to decide
    // that an empty list gives no error. Renaming that label changes what is expected there.
    std::string label;
    std::string path;
    std::string error;  // the one error it gives; empty for a clean write
    bool cancel = false;
    // Files of this size or more cannot be written during the write (0: no limit).
    rlim_t sizeLimit = 0;
    // A write of no bytes at all goes through (a full disk, a size limit): Save of an empty
    // list then empties the file without an error.
    bool emptyFits = false;
};

// An action runs inside Step and clicks a real control. A modal window opened by that click is
// answered by Answer while the click is still under way, so the two talk through members: the
// action sets fileAnswers_, newRows_, newCols_ and newOK_ beforehand, and reads seen_, warnings_,
// folderRefused_, replaceAsked_ and replaceDeclined_ afterwards.
class ActionPlay : public AppFixture, public ::testing::WithParamInterface<int> {
protected:
    void Play();

    // ---- the play's bookkeeping ----
    void Step(const std::string& what, const std::function<void()>& action);
    void Fail(const std::string& what);
    void Record(const std::string& text);
    void Answer(QWidget* modal);
    void ForceClose(QWidget* modal);
    void CheckInvariants();
    void CheckNoModal();
    void ChooseReporting();

    // ---- actions ----
    void OpenSet(TSetKind kind);
    void Scroll(TScrollBar* bar, const std::string& name);
    void ClickBox(TControl* box, const std::string& name);
    void Classify();
    void CntGravAction();
    void SaveResults();
    void DrawImage();
    void DrawingActions();
    void Stroke();
    void ClearDrawing();
    void AppendImage();
    void About();

    Target PickTarget(const std::string& ext);
    // Qt's isVisible also needs every parent to be shown, so a control on a hidden panel or in a
    // closed window counts as out of the user's reach.
    bool Reachable(TControl* c) const { return c->Widget()->isVisible(); }
    // Both ends are included, and lo must not exceed hi. Pick and Chance share rng_, so a draw
    // added, removed or moved anywhere shifts all later choices, and a seed noted earlier then
    // plays something else.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    uint32_t seed_ = 0;
    std::mt19937 rng_;
    std::atomic<long> index_{0};
    std::deque<std::string> recent_;
    std::vector<std::string> failures_;
    std::vector<std::string> seen_;        // error texts of the current step
    std::vector<std::string> warnings_;    // warning box texts of the current step
    std::deque<std::string> fileAnswers_;  // names to type; "" cancels
    // Set by Answer when the file dialog stays open after a name was accepted and no replace
    // question was declined. OpenSet clears it before its click and requires it for a folder.
    bool folderRefused_ = false;
    int replaceAsked_ = 0;          // questions about replacing a file in the current step
    bool replaceDeclined_ = false;  // the last one answered No
    int newRows_ = 0, newCols_ = 0;
    bool newOK_ = false;
    bool drawing_ = false;
    std::map<std::string, long> counts_;  // what was played, for the summary
    std::map<std::string, long> errorCounts_;

    TempDir dir_;
    std::unique_ptr<SmallDisk> fullResultsDisk_, fullSetDisk_;
    std::string poolDir_, outDir_;
    std::unique_ptr<FilePool> pool_;
    bool permissions_ = false;
    // Numbers the "new file" targets, so that each gets a path not used before in the play.
    // PickTarget raises it at each call, whichever target it returns, so the numbers have gaps.
    long fresh_ = 0;
};

// Stores the message and reports it as a non-fatal failure, so the caller carries on. Checks whose
// later steps make no sense after a failure must return or break by themselves.
void ActionPlay::Fail(const std::string& what) {
    std::ostringstream msg;
    msg << "seed " << seed_ << ", action " << index_.load() << ": " << what << "\n  last actions:";
    for (const std::string& a : recent_)
        msg << "\n    " << a;
    // The action under way is the last one a replay needs, so its number serves as the action
    // count. A replay stops starting new actions there, though an open drawing window is still
    // played to its close.
    msg << "\n  replay: MORVEX_RELIABILITY_SEED=" << seed_
        << " MORVEX_RELIABILITY_ACTIONS=" << index_.load();
    failures_.push_back(msg.str());
    ADD_FAILURE() << msg.str();
}

// Errors arrive here by two ways: straight from the OnException hook, or from Answer, which reads
// the error box and takes off the full stop. Either way the text in seen_ has the same form, so
// the actions need not know which way was chosen.
void ActionPlay::Record(const std::string& text) {
    seen_.push_back(text);
    ++errorCounts_[text];
    if (!IsProgramErrorText(text))
        Fail("the error box shows a text of no program error: " + text);
}

void ActionPlay::ChooseReporting() {
    // Most errors go through the hook; some through the real error box, read and closed by
    // the responder.
    if (Chance(0.3))
        Application->OnException = nullptr;
    else
        Application->OnException = [this](const std::string& t) { Record(t); };
}

void ActionPlay::Step(const std::string& what, const std::function<void()>& action) {
    // Counted up before the action runs, so that Fail and HangGuard name the action under way and
    // not the last one completed.
    const long n = ++index_;
    recent_.push_back(std::to_string(n) + " " + what);
    if (recent_.size() > 12)
        recent_.pop_front();
    // Counts by the first word: "scroll M 6" goes under "scroll". Where there is no space, find
    // gives npos and the whole text is the key, as for "about".
    ++counts_[what.substr(0, what.find(' '))];
    // Steps nest: the strokes, clears and appends of the drawing window run inside the "draw"
    // step. Each inner step empties these lists, so after its click the outer step sees at most
    // what the last inner one left.
    seen_.clear();
    warnings_.clear();
    action();
    CheckInvariants();
}

// Called where no modal window may be left. The steps inside the drawing window must not call it,
// as that window is itself modal and still shown; AppendImage therefore checks fileAnswers_ on its
// own.
void ActionPlay::CheckNoModal() {
    if (QWidget* m = QApplication::activeModalWidget())
        Fail(std::string("a modal window is open after the action: ") +
             m->metaObject()->className());
    for (TForm* f : {static_cast<TForm*>(FormNewImg), static_cast<TForm*>(FormDrawImg),
                     static_cast<TForm*>(AboutBox)})
        if (f->Visible())
            Fail("the modal form \"" + f->Caption() + "\" is still shown");
    if (!fileAnswers_.empty()) {
        Fail("a file dialog that the action should have shown did not appear");
        // A name left in the queue would answer the next file dialog, and later actions would then
        // fail for no reason of their own.
        fileAnswers_.clear();
    }
}

void ActionPlay::CheckInvariants() {
    const TImgSets& s = FormFigs->ImgSets;
    if (s.LSCount > kMaxImages || s.TSCount > kMaxImages)
        Fail("a set count above 100: " + std::to_string(s.LSCount) + ", " +
             std::to_string(s.TSCount));
    if (s.Rows > kMaxRows || s.Cols > kMaxCols)
        Fail("a size above 50: " + std::to_string(s.Rows) + " x " + std::to_string(s.Cols));
    if (s.CurLS > kMaxImages || s.CurTS > kMaxImages)
        Fail("a current image number above 100");
    // Looks at the raw bytes of each bank, beyond the loaded images too, so it holds only while
    // TImgBank consists of one-byte cells and nothing else. One report is enough, hence the break.
    for (const TImgBank* bank : {&s.WorkBank, &s.LSBank, &s.TSBank}) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(bank);
        if (std::any_of(bytes, bytes + sizeof(TImgBank), [](uint8_t b) { return b > 1; })) {
            Fail("a cell of a bank holds neither 0 nor 1");
            break;
        }
    }
    for (uint8_t b : FormDrawImg->image.Cells)
        if (b > 1) {
            Fail("a cell of the drawing holds neither 0 nor 1");
            break;
        }
    if (FormDrawImg->rows > kMaxRows || FormDrawImg->cols > kMaxCols)
        Fail("the drawing window has a size above 50");

    // Checks two things: the position lies in the bar's own range, and the Qt widget shows the
    // same position and range as the TScrollBar holds. The second finds a change that reached just
    // one of the two.
    auto bar = [this](TScrollBar* b, const std::string& name) {
        if (b->Position() < b->Min() || b->Position() > b->Max())
            Fail(name + " position " + std::to_string(b->Position()) + " outside [" +
                 std::to_string(b->Min()) + ", " + std::to_string(b->Max()) + "]");
        QScrollBar* q = b->Widget<QScrollBar>();
        if (q->value() != b->Position() || q->minimum() != b->Min() || q->maximum() != b->Max())
            Fail(name + " shows another position or range than it holds");
    };
    bar(FormFigs->ScrollBarImgNum, "the image scroll bar");
    bar(FormCntGrav->ScrollBarM, "the M scroll bar");
    bar(FormNewImg->ScrollBarNumRows, "the rows scroll bar");
    bar(FormNewImg->ScrollBarNumCols, "the columns scroll bar");
    // The check above takes the bar's own Min and Max as right. This one compares with fixed
    // numbers, so a wrong range is found as well.
    if (FormCntGrav->ScrollBarM->Position() < 1 || FormCntGrav->ScrollBarM->Position() > 3)
        Fail("M outside 1 to 3");

    // The list: empty, one line per learning image of a calculation, or the 18 moments.
    const std::vector<std::string>& lines = FormCntGrav->ListBoxDists->Lines();
    if (FormCntGrav->ListBoxDists->Widget<QListView>()->model()->rowCount() != int(lines.size()))
        Fail("the list shows another number of lines than it holds");
    if (lines.empty())
        return;
    // Worked out anew from the current TestMoms, so a list of moments that no longer match them
    // fails this comparison and goes on to the test for a calculation. With both ends given,
    // std::equal also compares the lengths.
    const auto moments = MomentLines(FormCntGrav->TestMoms);
    if (std::equal(lines.begin(), lines.end(), moments.begin(), moments.end()))
        return;
    // The first line decides which form all the lines must have; a list that mixes the two forms
    // fails. lines[0] exists, because an empty list has already returned.
    const bool hamming = lines[0].rfind("Dh[", 0) == 0;
    bool calc = lines.size() <= FormCntGrav->VecCount;
    for (std::size_t i = 0; calc && i < lines.size(); ++i) {
        const auto n = uint16_t(i + 1);
        // The value 0 only helps to build a line, whose start is then cut one character after the
        // '='. Line i must begin with that start for number i + 1 and have something behind it;
        // the value itself is not checked.
        const std::string head = hamming ? DhLine(n, 0) : DtLine(n, 0);
        calc = lines[i].rfind(head.substr(0, head.find('=') + 2), 0) == 0 &&
               lines[i].size() > head.find('=') + 2;
    }
    if (!calc)
        Fail("the list is in none of its three states; first line: " + lines[0]);
}

// The responder calls this while the action that opened the window is still waiting. Qt's own
// dialogs are told apart by type, the program's forms by identity. A window that fits none is a
// failure and is closed by force, or the action would never return.
void ActionPlay::Answer(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        const ModalDriver::SeenBox seen = ModalDriver::Read(box);
        if (seen.buttons == std::vector<std::string>{"Yes", "No"}) {
            // The save dialog asks before it replaces a file; No is the default.
            ++replaceAsked_;
            if (seen.defaultButton != "No" || seen.escapeButton != "No")
                Fail("the replace question does not default to No");
            // The default and the escape button are both No, so Return, Escape and a click on No
            // must all decline. The answer is noted here because the action needs it to know what
            // the file should hold.
            replaceDeclined_ = !Chance(0.6);
            if (!replaceDeclined_)
                ModalDriver::Press(box, "Yes");
            else if (Chance(0.5))
                ModalDriver::Press(box, "No");
            else
                QTest::keyClick(box, Chance(0.5) ? Qt::Key_Return : Qt::Key_Escape);
            return;
        }
        if (seen.icon == QMessageBox::Critical) {
            if (seen.title != Application->Title)
                Fail("an error box titled " + seen.title);
            if (seen.text.empty() || seen.text.back() != '.')
                Fail("an error box without the full stop: " + seen.text);
            // The box shows the error with a full stop, while the hook and Target::error have it
            // without: "Disk full." becomes "Disk full". An empty text stays empty, where taking
            // one from its size would wrap round.
            Record(seen.text.substr(0, seen.text.size() - (seen.text.empty() ? 0 : 1)));
        } else {
            warnings_.push_back(seen.text);
        }
        if (seen.buttons != std::vector<std::string>{"OK"})
            Fail("a box without one OK button");
        if (Chance(0.5))
            ModalDriver::Press(box, "OK");
        else
            QTest::keyClick(box, Chance(0.5) ? Qt::Key_Return : Qt::Key_Escape);
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (fileAnswers_.empty()) {
            Fail("a file dialog the action did not expect");
            ModalDriver::Reject(dialog);
            return;
        }
        // Takes one name for each dialog shown, in the order the action queued them. An empty name
        // stands for a user who cancels, by button or by Escape.
        const std::string name = fileAnswers_.front();
        fileAnswers_.pop_front();
        if (name.empty()) {
            if (Chance(0.5))
                ModalDriver::Reject(dialog);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        // Must come before the name is accepted. The replace question opens inside that call and
        // comes back to Answer, which may set the flag again; an older No would otherwise hide a
        // refused folder.
        replaceDeclined_ = false;
        ModalDriver::AcceptFile(dialog, name);
        if (dialog->isVisible()) {
            // A folder's name opens the folder in the dialog, and No to replacing a file comes
            // back to it; the user gives up.
            if (!replaceDeclined_)
                folderRefused_ = true;
            ModalDriver::Reject(dialog);
        }
        return;
    }
    if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
        // Only the giant's read lasts long enough; the user gives up, by button or key.
        if (Chance(0.5)) {
            if (auto* cancel = progress->findChild<QPushButton*>())
                QTest::mouseClick(cancel, Qt::LeftButton);
            else
                Fail("a progress window without its Cancel button");
        } else {
            QTest::keyClick(progress, Qt::Key_Escape);
        }
        return;
    }
    if (modal == FormNewImg->Widget()) {
        // The bars are moved even when the dialog is then cancelled. About three times in ten a
        // bar is moved by keys instead of being set, so the size may differ from newRows_ and
        // newCols_; that is why DrawingActions compares with the bars' positions.
        for (auto [bar, v] : {std::pair{FormNewImg->ScrollBarNumRows, newRows_},
                              std::pair{FormNewImg->ScrollBarNumCols, newCols_}}) {
            if (Chance(0.7)) {
                bar->Widget<QScrollBar>()->setValue(v);  // the thumb dragged there
            } else {
                bar->Widget()->setFocus();
                for (int k = Pick(0, 4); k > 0; --k)
                    QTest::keyClick(bar->Widget(), Chance(0.5) ? Qt::Key_Right : Qt::Key_PageDown);
                if (Chance(0.2))
                    QTest::keyClick(bar->Widget(), Qt::Key_Home);
            }
        }
        if (newOK_) {
            if (Chance(0.5))
                QTest::mouseClick(FormNewImg->OKBtn->Widget(), Qt::LeftButton);
            else
                QTest::keyClick(FormNewImg->Widget(), Qt::Key_Return);
        } else {
            if (Chance(0.5))
                QTest::mouseClick(FormNewImg->CancelBtn->Widget(), Qt::LeftButton);
            else
                QTest::keyClick(FormNewImg->Widget(), Qt::Key_Escape);
        }
        return;
    }
    if (modal == FormDrawImg->Widget()) {
        // The whole life of the drawing window is played within this one answer. Its last step
        // clicks the closing button, which lets the menu click that opened it return.
        DrawingActions();
        return;
    }
    if (modal == AboutBox->Widget()) {
        if (Chance(0.5))
            QTest::mouseClick(AboutBox->OKButton->Widget(), Qt::LeftButton);
        else
            QTest::keyClick(AboutBox->Widget(), Qt::Key_Return);
        return;
    }
    Fail(std::string("an unknown modal window: ") + modal->metaObject()->className());
    ForceClose(modal);
}

// The way out when a window was not answered properly, called by Answer and by the responder. The
// program's own forms are closed through TForm::Close, other dialogs by reject; a modal widget
// that is neither is left as it is.
void ActionPlay::ForceClose(QWidget* modal) {
    for (TForm* f : {static_cast<TForm*>(FormNewImg), static_cast<TForm*>(FormDrawImg),
                     static_cast<TForm*>(AboutBox)}) {
        if (f->Widget() == modal) {
            f->Close();
            return;
        }
    }
    if (auto* d = qobject_cast<QDialog*>(modal))
        d->reject();
}

// ---- opening sets ----------------------------------------------------------------------

void ActionPlay::OpenSet(TSetKind kind) {
    // The file and the cancel are drawn before Step, so that the action's name in the log can tell
    // both.
    const PoolFile& file = pool_->Pick(rng_);
    const bool cancel = Chance(0.08);
    Step(std::string(kind == LS ? "open-learning " : "open-test ") +
             (cancel ? "(cancelled) " : "") + file.label,
         [&] {
             TImgSets& s = FormFigs->ImgSets;
             // A copy from before the click. Together with the old count it shows whether a
             // cancelled or refused open left the set as it was, byte for byte.
             const auto bank = std::make_unique<TImgBank>(s.Bank(kind));
             const uint16_t count = s.Count(kind);
             fileAnswers_.push_back(cancel ? "" : file.path);
             folderRefused_ = false;
             (kind == LS ? FormFigs->MIOpenLS : FormFigs->MIOpenTS)->Click();
             CheckNoModal();
             if (!cancel)
                 ++counts_["file:" + file.label];
             const bool unchangedSet = s.Count(kind) == count &&
                                       std::memcmp(bank.get(), &s.Bank(kind), sizeof *bank) == 0;
             if (seen_.size() > 1)
                 Fail("one open showed more than one error");
             // A folder cannot be opened as a set, so it must end like a cancel: no error and the
             // same set. In addition the dialog must have stayed open when the folder's name was
             // typed.
             if (cancel || file.folder) {
                 if (file.folder && !cancel && !folderRefused_)
                     Fail("the open dialog accepted a folder");
                 if (!seen_.empty() || !unchangedSet)
                     Fail("a cancelled open changed something");
                 return;
             }
             const std::string error = seen_.empty() ? "" : seen_[0];
             // For such a file the outcome is not fixed beforehand. The limit of one error and the
             // invariants checked after the step still apply.
             if (file.mayLoad)
                 return;
             // A slow read may be ended by the Cancel that Answer gives its progress window, and
             // the set must then be unchanged. A slow file that shows any other outcome goes on to
             // the ordinary checks.
             if (file.slow && error == CancelError(CancelError::Operation::Read).what()) {
                 if (!unchangedSet)
                     Fail("the cancelled read of " + file.label + " changed the set");
                 return;
             }
             // An error must appear exactly when the pool file lists some, and it must be one of
             // those listed. The first half also catches a bad file that opened without a word.
             if (error.empty() != file.errors.empty() ||
                 (!error.empty() &&
                  std::find(file.errors.begin(), file.errors.end(), error) == file.errors.end()))
                 Fail("opening " + file.label + " gave \"" + error + "\"");
             // A negative count means that the file names no resulting set. If it lists errors,
             // the old set must have survived; there is nothing further to compare.
             if (file.count < 0) {
                 if (!file.errors.empty() && !unchangedSet)
                     Fail("refused " + file.label + " changed the set: count " +
                          std::to_string(count) + " -> " + std::to_string(s.Count(kind)));
                 return;
             }
             // Checked even if an error was shown, since a pool file may give both an error and
             // the count that it leaves behind. The selection of image 1 is demanded further down,
             // for clean opens alone.
             if (s.Count(kind) != file.count || s.Rows != file.rows || s.Cols != file.cols)
                 Fail("opening " + file.label + " gave " + std::to_string(s.Count(kind)) + " " +
                      std::to_string(s.Rows) + " x " + std::to_string(s.Cols));
             if (!file.cells.empty()) {
                 // Builds one string by image, then row, then column, with numbers that start at
                 // 1. Two images of one row, 01 and 10, give "0110".
                 std::string cells;
                 for (int i = 1; i <= file.count; ++i)
                     for (int r = 1; r <= file.rows; ++r)
                         for (int c = 1; c <= file.cols; ++c)
                             cells += s.Bank(kind)[i](r, c) ? '1' : '0';
                 if (cells != file.cells)
                     Fail("the cells of " + file.label + " read wrong");
             }
             if (error.empty()) {
                 TScrollBar* b = FormFigs->ScrollBarImgNum;
                 // One radio button must be on and the other off, the bar must run from 1 to the
                 // file's count and stand at 1, and the set's current image and loaded flag must
                 // agree with that.
                 if ((kind == LS) != FormFigs->RadioButtonLS->Checked() ||
                     (kind == TS) != FormFigs->RadioButtonTS->Checked() || b->Position() != 1 ||
                     b->Min() != 1 || b->Max() != file.count ||
                     (kind == LS ? s.CurLS : s.CurTS) != 1 ||
                     !(kind == LS ? s.LSLoaded : s.TSLoaded))
                     Fail("after opening " + file.label + " the set is not selected at image 1");
             }
         });
}

// ---- main window controls --------------------------------------------------------------

void ActionPlay::Scroll(TScrollBar* bar, const std::string& name) {
    // Drawn outside the step so that the log shows it. The values 7 to 9 all lead to the default
    // case, so about three scrolls in ten are done by key.
    const int how = Pick(0, 9);
    Step("scroll " + name + " " + std::to_string(how), [&] {
        QScrollBar* q = bar->Widget<QScrollBar>();
        switch (how) {
            case 0:
                q->triggerAction(QAbstractSlider::SliderSingleStepAdd);
                break;
            case 1:
                q->triggerAction(QAbstractSlider::SliderSingleStepSub);
                break;
            case 2:
                q->triggerAction(QAbstractSlider::SliderPageStepAdd);
                break;
            case 3:
                q->triggerAction(QAbstractSlider::SliderPageStepSub);
                break;
            case 4:
                q->triggerAction(QAbstractSlider::SliderToMinimum);
                break;
            case 5:
                q->triggerAction(QAbstractSlider::SliderToMaximum);
                break;
            case 6:
                // Reaches up to 3 past either end, and QScrollBar pulls such a value back into its
                // range. For a bar from 1 to 3 the draw runs from -2 to 6.
                q->setValue(Pick(q->minimum() - 3, q->maximum() + 3));
                break;  // a drag
            default: {
                static const Qt::Key keys[] = {Qt::Key_Left,     Qt::Key_Right, Qt::Key_PageUp,
                                               Qt::Key_PageDown, Qt::Key_Home,  Qt::Key_End};
                q->setFocus();
                QTest::keyClick(q, keys[Pick(0, 5)]);
            }
        }
        if (seen_.size() > 1)
            Fail("one scroll showed more than one error");
    });
}

void ActionPlay::ClickBox(TControl* box, const std::string& name) {
    Step("click " + name, [&] {
        ClickIndicator(box->Widget());
        if (seen_.size() > 1)
            Fail("one click showed more than one error");
    });
}

void ActionPlay::Classify() {
    Step("classify", [&] {
        // Read before the click, as it decides what the click must do: with both sets the
        // classification window is shown, otherwise there is exactly one warning with the text
        // below, its trailing space included.
        const bool both = FormFigs->ImgSets.LSLoaded && FormFigs->ImgSets.TSLoaded;
        FormFigs->MICenterofgravity->Click();
        CheckNoModal();
        if (both != FormCntGrav->Visible())
            Fail("Center of gravity showed the wrong thing");
        // The warning box is the program's own message, shown for real whatever the hook.
        if (!both && warnings_ != std::vector<std::string>{"No loaded learning and test sets! "})
            Fail("no warning box for Center of gravity without both sets");
        if (both && !warnings_.empty())
            Fail("a warning box with both sets loaded");
    });
}

void ActionPlay::CntGravAction() {
    TFormCntGrav* f = FormCntGrav;
    // The 13 draws are weighted: four lead to Calculate, two to Save, and 10 falls to the default,
    // which closes the window. A control out of reach plays nothing and adds no action; the main
    // loop then simply draws again.
    switch (Pick(0, 12)) {
        case 0:
            ClickBox(f->RadioButtonMin, "minkowski");
            break;
        case 1:
            if (Reachable(f->RadioButtonHam))
                ClickBox(f->RadioButtonHam, "hamming");
            break;
        case 2:
            if (Reachable(f->RadioButtonTan))
                ClickBox(f->RadioButtonTan, "tanimoto");
            break;
        case 3:
            if (Reachable(f->ScrollBarM)) {
                const int before = f->ScrollBarM->Position();
                const bool listed = f->ListBoxDists->Count() > 0;
                Scroll(f->ScrollBarM, "M");
                if (f->LabelM->Caption() != "M = " + std::to_string(f->ScrollBarM->Position()))
                    Fail("the M label does not show M");
                // A list belongs to the M it was made with, so a real change of M must empty it. A
                // scroll that left M where it was may keep it. This runs after the step, but the
                // action number has not moved, so a failure still names the right one.
                if (listed && before != f->ScrollBarM->Position() && f->ListBoxDists->Count())
                    Fail("changing M kept the list");
            }
            break;
        case 4:
            ClickBox(f->CheckBoxMoms, "with-moments");
            break;
        case 5:
        case 6:
        case 11:
        case 12:
            Step("calculate", [&] {
                QTest::mouseClick(f->BitBtnCalc->Widget(), Qt::LeftButton);
                if (seen_.size() > 1)
                    Fail("one Calculate showed more than one error");
                // Without an error there is one line for each of the VecCount images, and the
                // current learning image lies from 1 to VecCount. With a VecCount of 0 the upper
                // limit becomes max(1, 0) = 1, so 1 is then the one value accepted.
                const uint16_t cur = FormFigs->ImgSets.CurLS;
                if (seen_.empty() && (f->ListBoxDists->Count() != f->VecCount || cur < 1 ||
                                      cur > std::max<int>(1, f->VecCount)))
                    Fail("a clean Calculate did not list every learning image and pick one");
            });
            break;
        case 7:
            Step("moments", [&] {
                QTest::mouseClick(f->BitBtnMoms->Widget(), Qt::LeftButton);
                if (seen_.empty() && f->ListBoxDists->Count() != kMomentLineCount)
                    Fail("clean Moments did not list 18 lines");
            });
            break;
        case 8:
        case 9:
            SaveResults();
            break;
        default:
            Step("close-classification", [&] {
                QTest::mouseClick(f->CancelBtn->Widget(), Qt::LeftButton);
                if (f->Visible())
                    Fail("Close left the classification window shown");
            });
    }
}

// ---- saving and appending --------------------------------------------------------------

Target ActionPlay::PickTarget(const std::string& ext) {
    // Every entry is built at each call, draws included, and one is picked at the end. The kept-1
    // to kept-3 files are not made beforehand: the first clean write creates one, and later writes
    // find it there.
    std::vector<Target> t = {
        {"new file", outDir_ + "/new-" + std::to_string(++fresh_) + ext, "", false},
        {"existing file", outDir_ + "/kept-" + std::to_string(Pick(1, 3)) + ext, "", false},
        {"cancelled", outDir_ + "/never" + ext, "", true},
        {"full disk", "/dev/full", "Disk full", false},
        {"missing folder", outDir_ + "/no-such-folder/x" + ext, "Invalid filename", false},
        // Typed as one name, quotes and all: Qt's own reading would write elsewhere.
        {"name with quotes", outDir_ + "/say \"" + std::to_string(Pick(1, 2)) + "\" x" + ext, "",
         false},
    };
    // Files that a write could damage when it fails part of the way: each must stay as it
    // was, byte for byte.
    const auto& disk = ext == ".img" ? fullSetDisk_ : fullResultsDisk_;
    if (disk && disk->Active())
        t.push_back({"file on a full disk", disk->File("kept" + ext), "Disk full", false, 0, true});
    {
        const std::string limited = outDir_ + "/limited" + ext;
        // Read afresh each time, because a Save of an empty list may have shortened the file. At
        // the start limited.img has 13 bytes and a limit of 13: once its byte 26 is cut 12 are
        // left, and the line end that comes next needs two more.
        const auto size = rlim_t(std::filesystem::file_size(limited));
        // No list line and no image fits: a results file may grow by one byte (a Save of an
        // empty list leaves it empty), a set by none beyond the byte 26 its append cuts.
        const rlim_t limit = ext == ".res" ? size + 1 : size;
        t.push_back({"size limit", limited, "I/O error 27", false, limit, true});
    }
    if (permissions_) {
        t.push_back({"read-only folder", outDir_ + "/read-only-folder/x" + ext,
                     "File access denied", false});
        t.push_back({"read-only file", outDir_ + "/read-only" + ext, "File access denied", false});
    }
    if (ext == ".img") {
        // Appending cuts a byte 26 among the last 128 bytes, and only there.
        const std::string marked = outDir_ + "/end-mark.img";
        // Written anew at each call, so an earlier append leaves no trace. The caller takes its
        // snapshot after PickTarget, so these files are part of its "before"; the temporary stream
        // is closed at the end of the statement, which puts the bytes in place by then.
        std::ofstream(marked, std::ios::binary) << "1 1 2\r\n\r\n01\r\n\x1a";
        const std::string far = outDir_ + "/end-mark-far.img";
        std::ofstream(far, std::ios::binary) << "1 1 2\r\n\r\n01\r\n\x1a" << std::string(200, '0');
        t.push_back({"file ending in byte 26", marked, "", false});
        t.push_back({"byte 26 far from the end", far, "", false});
    }
    return t[std::size_t(Pick(0, int(t.size()) - 1))];
}

// What a clean append makes of a file's bytes.
std::string Appended(std::string old, bool exists, const TBinImg& img, int rows, int cols) {
    if (!exists)
        old.clear();
    // The last 128 bytes are searched, or the whole of a shorter file, and the first mark found
    // there cuts off everything from it on. In end-mark.img (14 bytes) the mark at 13 is cut. In
    // end-mark-far.img (214 bytes) the search starts at 86, so the mark at 13 stays.
    const std::size_t tail = old.size() < 128 ? 0 : old.size() - 128;
    const std::size_t mark = old.find('\x1a', tail);
    if (mark != std::string::npos)
        old.resize(mark);
    // Comes first even in a new file. A 1 x 2 image with cells 0 and 1 gives "\r\n01\r\n"; with 0
    // rows this line end is all that is added.
    old += "\r\n";
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c)
            old += img(r, c) ? '1' : '0';
        old += "\r\n";
    }
    return old;
}

void ActionPlay::SaveResults() {
    const Target target = PickTarget(".res");
    Step("save " + target.label, [&] {
        const Files before = Snapshot(outDir_);
        const std::vector<std::string> lines = FormCntGrav->ListBoxDists->Lines();
        // The question is expected for regular files alone. /dev/full is a device, so saving to it
        // must not ask.
        const bool replaces = !target.cancel && std::filesystem::is_regular_file(target.path);
        fileAnswers_.push_back(target.cancel ? "" : target.path);
        replaceAsked_ = 0;
        replaceDeclined_ = false;
        {
            // The braces keep the limit to the click itself; the snapshots and further writes of
            // the test run without it.
            const FileSizeLimit limit(target.sizeLimit);
            QTest::mouseClick(FormCntGrav->BitBtnSave->Widget(), Qt::LeftButton);
        }
        CheckNoModal();
        if (replaceAsked_ != (replaces ? 1 : 0))
            Fail("saving to a " + target.label + " asked " + std::to_string(replaceAsked_) +
                 " times about replacing it");
        // Answer gave up the dialog after the No, so the save must count as cancelled, whatever
        // the target would otherwise have given.
        if (replaceDeclined_) {
            if (!seen_.empty() || Snapshot(outDir_) != before)
                Fail("No to replacing a file changed something");
            return;
        }
        const std::string error = seen_.empty() ? "" : seen_[0];
        // Nothing to write is no failure, not even on a full disk.
        const std::string expectedError =
            (target.label == "full disk" || target.emptyFits) && lines.empty() ? "" : target.error;
        if (error != expectedError || seen_.size() > 1)
            Fail("saving to a " + target.label + " gave \"" + error + "\"");
        Files after = Snapshot(outDir_);
        if (error.empty() && !target.cancel) {
            // A target outside outDir_, such as /dev/full, is in no snapshot. The index then makes
            // an empty entry, which is just what an empty list writes, and the erase below takes
            // it out again.
            if (after[target.path] != ResultsFileText(lines))
                Fail("the results file does not hold the list");
            after.erase(target.path);
        }
        // After a clean save the target is taken out of both sides and the rest must be equal.
        // After an error nothing is taken out, so a target in outDir_ must itself have kept its
        // old bytes.
        Files old = before;
        if (error.empty() && !target.cancel)
            old.erase(target.path);
        if (old != after)
            Fail("saving changed a file other than the chosen one");
        // An empty list saved freed the results file's block: the disk is made full again.
        if (target.emptyFits && error.empty() && fullResultsDisk_->Active())
            fullResultsDisk_->Fill();
    });
}

void ActionPlay::AppendImage() {
    const Target target = PickTarget(".img");
    Step("append " + target.label, [&] {
        const Files before = Snapshot(outDir_);
        const bool exists = before.count(target.path) > 0;
        const std::string oldBytes = exists ? before.at(target.path) : "";
        fileAnswers_.push_back(target.cancel ? "" : target.path);
        // Copied before the click for two uses: to show that the append left the drawing alone,
        // and to work out the lines that the file must now hold.
        const TBinImg image = FormDrawImg->image;
        replaceAsked_ = 0;
        {
            const FileSizeLimit limit(target.sizeLimit);
            QTest::mouseClick(FormDrawImg->BitBtnAppend->Widget(), Qt::LeftButton);
        }
        if (replaceAsked_)
            Fail("Append asked about replacing the file it appends to");
        if (!fileAnswers_.empty()) {
            Fail("Append showed no file dialog");
            fileAnswers_.clear();
        }
        const std::string error = seen_.empty() ? "" : seen_[0];
        // Unlike a Save of an empty list, an append always has a line end to write, so the full
        // disk and the size limit must give their error each time; emptyFits plays no part here.
        if (error != target.error || seen_.size() > 1)
            Fail("appending to a " + target.label + " gave \"" + error + "\"");
        if (std::memcmp(&image, &FormDrawImg->image, sizeof image) != 0)
            Fail("Append changed the drawing");
        Files after = Snapshot(outDir_);
        if (error.empty() && !target.cancel) {
            const std::string expected =
                Appended(oldBytes, exists, image, FormDrawImg->rows, FormDrawImg->cols);
            if (after[target.path] != expected)
                Fail("the appended file does not hold its old bytes and the image's lines");
            after.erase(target.path);
        }
        Files old = before;
        if (error.empty() && !target.cancel)
            old.erase(target.path);
        if (old != after)
            Fail("appending changed a file other than the chosen one");
    });
}

// ---- the drawing window ----------------------------------------------------------------

void ActionPlay::DrawImage() {
    // Sizes of 0 and the edges are as likely as any other.
    auto size = [this] { return Chance(0.3) ? (Chance(0.5) ? 0 : Pick(49, 50)) : Pick(1, 50); };
    // Of the sizes drawn, 15% are 0, 15% are 49 or 50, and the rest lie anywhere from 1 to 50.
    newRows_ = size();
    newCols_ = size();
    newOK_ = Chance(0.85);
    Step("draw " + std::to_string(newRows_) + "x" + std::to_string(newCols_) +
             (newOK_ ? "" : " cancelled"),
         [&] {
             // Returns once the dialog and, after OK, the drawing window have closed, so the
             // nested steps have already run and raised the action number: up to ten actions and
             // the close.
             FormFigs->MIDrawImage->Click();
             CheckNoModal();
         });
}

void ActionPlay::DrawingActions() {
    if (FormDrawImg->rows != FormNewImg->ScrollBarNumRows->Position() ||
        FormDrawImg->cols != FormNewImg->ScrollBarNumCols->Position())
        Fail("the drawing window was not given the dialog's size");
    for (int k = Pick(0, 10); k > 0; --k) {
        switch (Pick(0, 9)) {
            case 0:
                ClearDrawing();
                break;
            case 1:
                AppendImage();
                break;
            default:
                Stroke();
        }
        // Leaves the loop but not the method: the close below must still run, or the modal window
        // would stay open.
        if (failures_.size() >= kMaxFailures)
            break;
    }
    Step("close-drawing", [&] {
        if (Chance(0.2))
            QTest::keyClick(FormDrawImg->Widget(), Qt::Key_Escape);  // no effect
        QTest::mouseClick(FormDrawImg->CancelBtn->Widget(), Qt::LeftButton);
    });
}

void ActionPlay::Stroke() {
    QWidget* picture = FormDrawImg->ImageDraw->Widget();
    const int w = picture->width(), h = picture->height();
    static const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    const Qt::MouseButton b = buttons[Pick(0, 2)];
    Step("stroke", [&] {
        const TBinImg before = FormDrawImg->image;
        // The press must land on the picture, while the moves after it may leave it.
        QPoint p(Pick(0, w - 1), Pick(0, h - 1));
        QTest::mousePress(picture, b, Qt::NoModifier, p);
        // At times the right button goes down while the left is still held, so that painting with
        // two buttons at once is played as well.
        const bool both = b == Qt::LeftButton && Chance(0.2);
        if (both)
            QTest::mousePress(picture, Qt::RightButton, Qt::NoModifier, p);
        for (int k = Pick(0, 6); k > 0; --k) {
            // A drag may leave the picture on any side.
            p = QPoint(Pick(-80, w + 80), Pick(-80, h + 80));
            QTest::mouseMove(picture, p);
        }
        if (both)
            QTest::mouseRelease(picture, Qt::RightButton, Qt::NoModifier, p);
        QTest::mouseRelease(picture, b, Qt::NoModifier, p);
        // Only cells of the shown size may change (row or column 1 when a size is 0).
        const int rows = std::max(1, int(FormDrawImg->rows)),
                  cols = std::max(1, int(FormDrawImg->cols));
        // Goes through the full 50 x 50 store, not just the shown part. For a size of 0 x 5 the
        // stroke may change cells (1,1) to (1,5) and no others.
        for (int r = 1; r <= kMaxRows; ++r)
            for (int c = 1; c <= kMaxCols; ++c)
                if ((r > rows || c > cols) && before(r, c) != FormDrawImg->image(r, c)) {
                    Fail("painting changed a cell outside the image's size");
                    return;
                }
    });
}

void ActionPlay::ClearDrawing() {
    Step("clear", [&] {
        const TBinImg before = FormDrawImg->image;
        QTest::mouseClick(FormDrawImg->BitBtnClear->Widget(), Qt::LeftButton);
        for (int r = 1; r <= kMaxRows; ++r)
            for (int c = 1; c <= kMaxCols; ++c) {
                // With a size of 0 no cell is inside, so Clear must change nothing, not even the
                // cells of row or column 1 that a stroke may have painted at that size.
                const bool inside = r <= FormDrawImg->rows && c <= FormDrawImg->cols;
                if (FormDrawImg->image(r, c) != (inside ? 0 : before(r, c))) {
                    Fail("Clear left a cell of the size set or erased one outside it");
                    return;
                }
            }
    });
}

void ActionPlay::About() {
    Step("about", [&] {
        FormFigs->MIAbout->Click();
        CheckNoModal();
    });
}

// ---- the play --------------------------------------------------------------------------

void ActionPlay::Play() {
    seed_ = uint32_t(EnvNumber("MORVEX_RELIABILITY_SEED", long(std::random_device{}())));
    const long total = EnvNumber("MORVEX_RELIABILITY_ACTIONS", kDefaultActions);
    // Must come before the first draw, or the printed seed would not lead to the same play.
    rng_.seed(seed_);
    std::printf("reliability play: seed %u, %ld actions\n", seed_, total);

    // The pool is read and must stay as it is, while writes go to the other folder. Kept apart,
    // the pool can be compared as a whole at the end.
    poolDir_ = dir_.File("pool");
    outDir_ = dir_.File("out");
    std::filesystem::create_directories(poolDir_);
    std::filesystem::create_directories(outDir_ + "/read-only-folder");
    // The play runs as an ordinary user would: permission bits in force.
    for (const std::string& d : {dir_.Path().string(), poolDir_, outDir_})
        Unprivileged::OpenUp(d);
    ::chmod((outDir_ + "/read-only-folder").c_str(), 0555);
    std::ofstream(outDir_ + "/read-only.res") << "kept\r\n";
    std::ofstream(outDir_ + "/read-only.img") << "1 1 1\r\n\r\n1\r\n\x1a";
    ::chmod((outDir_ + "/read-only.res").c_str(), 0444);
    ::chmod((outDir_ + "/read-only.img").c_str(), 0444);
    std::ofstream(outDir_ + "/limited.res") << "kept\r\n";
    std::ofstream(outDir_ + "/limited.img") << "1 1 1\r\n\r\n1\r\n\x1a";
    for (const char* name : {"/limited.res", "/limited.img"})
        Unprivileged::GiveAway(outDir_ + name);
    // Disks full to the last block, one for each kind of file, as a Save of an empty list
    // frees the block of the results file. The set ends with a byte 26 right at a block's end,
    // so that an append has room for one byte only once the mark is cut.
    fullResultsDisk_ = std::make_unique<SmallDisk>(16 * 1024);
    fullSetDisk_ = std::make_unique<SmallDisk>(16 * 1024);
    if (fullResultsDisk_->Active() && fullSetDisk_->Active()) {
        fullResultsDisk_->Write("kept.res", "kept\r\n");
        // The head has 12 bytes, the zeros 4083 and the mark one: 4096 in all. With the mark cut
        // 4095 are left, so the two bytes of a line end no longer fit in the block.
        fullSetDisk_->Write("kept.img",
                            "1 1 1\r\n\r\n1\r\n" + std::string(4096 - 13, '0') + "\x1a");
        // The files are written first and the rest of each disk filled after, so that no free
        // block remains for them to grow into.
        for (auto* disk : {fullResultsDisk_.get(), fullSetDisk_.get()})
            disk->Fill();
        Unprivileged::GiveAway(fullResultsDisk_->File("kept.res"));
        Unprivileged::GiveAway(fullSetDisk_->File("kept.img"));
    } else {
        std::printf("full disk cases skipped: %s\n", fullSetDisk_->Why().c_str());
    }
    // The pool has a generator of its own, derived from the seed. What it draws while making files
    // does not shift the draws of the play.
    std::mt19937 poolRng(seed_ ^ 0x5eedu);
    pool_ = std::make_unique<FilePool>(poolDir_, poolRng);
    // Taken before the Unprivileged object exists, as its counterpart at the end is taken after
    // that object is gone, so both read the files with the same rights.
    const Files poolBytes = Snapshot(poolDir_);
    std::unique_ptr<Unprivileged> user = std::make_unique<Unprivileged>();
    permissions_ = user->Active();
    if (!permissions_) {
        std::printf("permission cases skipped: %s\n", user->Why().c_str());
        // Files meant to be unreadable could be read if the permission bits are not in force, and
        // their expected errors would then be wrong.
        pool_->DropUnreadable();
    }

    HangGuard hang(seed_, index_);
    ModalResponder responder(
        {[this](QWidget* m) { Answer(m); }, [this](QWidget* m) { ForceClose(m); },
         [this](const std::string& what) { Fail(what); }},
        kGraceMs);

    // Counted once the pool, the disks and the responder are set up, so that what they hold open
    // is not taken for growth.
    const long fdsBefore = OpenFiles();
    const auto start = std::chrono::steady_clock::now();
    long sessions = 1;
    FormFigs->Show();
    while (index_ < total && failures_.size() < kMaxFailures) {
        // At action 800 the quotient 1 reaches sessions = 1 and the second program starts, the
        // third at 1600. The comparison is >= on a quotient because a drawing can carry the number
        // past 800 without stopping on it.
        if (index_ / kSessionActions >= sessions) {
            // A fresh program now and then, so that first loads are played often too.
            responder.Clear();
            // The hook is taken off before the forms go; ChooseReporting sets the reporting again
            // further down.
            Application->OnException = nullptr;
            // The global form pointers lead to new forms after this, so no pointer to a form or
            // control may be kept from one turn of the loop to the next.
            DestroyAppForms();
            CreateAppForms();
            FormFigs->Show();
            ++sessions;
        }
        ChooseReporting();
        const bool panel = Reachable(FormFigs->ScrollBarImgNum);
        const bool cntGrav = FormCntGrav->Visible();
        // The limits below are cumulative, and a range whose condition fails drops to the next
        // branch that fits. Without the panel, draws 26 to 59 all go to Classify; without the
        // classification window, 60 to 92 all go to DrawImage. From 95 on nothing is played and
        // the turn starts over without a new action number.
        const int what = Pick(0, 99);
        if (what < 14)
            OpenSet(LS);
        else if (what < 26)
            OpenSet(TS);
        else if (what < 38 && panel)
            Scroll(FormFigs->ScrollBarImgNum, "image");
        else if (what < 50 && panel)
            ClickBox(Chance(0.5) ? static_cast<TControl*>(FormFigs->RadioButtonLS)
                                 : FormFigs->RadioButtonTS,
                     "set-choice");
        else if (what < 54 && panel)
            ClickBox(FormFigs->CheckBoxGrid, "grid");
        else if (what < 60)
            Classify();
        else if (what < 86 && cntGrav)
            CntGravAction();
        else if (what < 93)
            DrawImage();
        else if (what < 94)
            About();
        else if (what < 95)
            Step("menu-save", [] { FormFigs->MISave->Click(); });  // does nothing
        else
            continue;
        // Repeated here for actions that do not check it themselves, such as scrolling and
        // clicking a box.
        CheckNoModal();
        responder.Clear();
        if (!FormFigs->Visible())
            Fail("the main window is gone");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // From here on errors go to the fixture's own list and no longer into the records of the play.
    Application->OnException = [this](const std::string& t) { errors.push_back(t); };
    // Ended by hand, before the pool is read again, instead of at the end of the method.
    user.reset();

    if (Snapshot(poolDir_) != poolBytes)
        Fail("a file of the pool changed");
    // Hundreds of opens, saves and appends failed on the way; none may have kept its file open
    // (Qt opens a few of its own on first use: fonts, the file dialogs' watchers).
    const long fdsAfter = OpenFiles();
    // Allows 16 more than at the start: with 20 open then, 36 still pass and 37 fail.
    if (fdsAfter > fdsBefore + 16)
        Fail("open files grew from " + std::to_string(fdsBefore) + " to " +
             std::to_string(fdsAfter));
    long opened = 0, distinct = 0;
    // OpenSet counts its opens under "file:" and the file's label, cancelled ones left out. The
    // sum is the number of opens, and the number of such keys is how many different labels were
    // played.
    for (const auto& [k, v] : counts_)
        if (k.rfind("file:", 0) == 0)
            opened += v, ++distinct;
    std::printf(
        "played %ld actions in %.1f s in %ld programs (seed %u); %ld opens of %ld of "
        "the %zu pool files; open files %ld before, %ld after\n",
        index_.load(), seconds, sessions, seed_, opened, distinct, pool_->Files().size(), fdsBefore,
        fdsAfter);
    for (const auto& [k, v] : counts_)
        if (k.rfind("file:", 0) != 0)
            std::printf("  %-22s %ld\n", k.c_str(), v);
    for (const auto& [k, v] : errorCounts_)
        std::printf("  error \"%s\": %ld\n", k.c_str(), v);
    EXPECT_TRUE(failures_.empty()) << failures_.size() << " failures, seed " << seed_;
    // The number may pass the total, as the last drawing is played to its close. It stays below
    // when the loop ended early because of too many failures.
    EXPECT_GE(index_.load(), total) << "the play stopped early";
}

TEST_P(ActionPlay, RandomUserActionsKeepTheProgramSound) {
    Play();
}

// The end of Range is excluded, so a kPlays of 2 gives the values 1 and 2. The test names count
// from 0 instead: the first play ends in /0, the second in /1.
INSTANTIATE_TEST_SUITE_P(Plays, ActionPlay, ::testing::Range(1, kPlays + 1));

}  // namespace
