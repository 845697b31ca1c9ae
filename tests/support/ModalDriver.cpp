#include "tests/support/ModalDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/support/ModalPoller.h"

struct ModalDriver::Step {
    std::function<bool(QWidget*)> match;
    std::function<void(QWidget*)> action;
    int timeoutMs = 0;
    QElapsedTimer clock;
    bool done = false;
    // Of two steps for the same window (an answer, then another once a box it opened has
    // closed), the earlier one goes first, and the later one waits until that has returned.
    std::shared_ptr<Step> previous;
    QPointer<QWidget> runningOn;  // the window its action is busy with
    std::unique_ptr<ModalPoller> poller;
};

namespace {

bool Look(ModalDriver::Step& step, QWidget* modal);

}  // namespace

// The steps end with the driver, and their pending polls with them.
ModalDriver::~ModalDriver() = default;

void ModalDriver::Schedule(std::function<bool(QWidget*)> match,
                           std::function<void(QWidget*)> action, int timeoutMs) {
    auto step = std::make_shared<Step>();
    step->match = std::move(match);
    step->action = std::move(action);
    step->timeoutMs = timeoutMs;
    step->clock.start();
    if (!steps_.empty())
        step->previous = steps_.back();
    steps_.push_back(step);
    Step* s = step.get();
    step->poller =
        std::make_unique<ModalPoller>(10, [s](QWidget* modal) { return Look(*s, modal); });
}

void ModalDriver::WhenWidget(QWidget* widget, std::function<void()> action, int timeoutMs) {
    Schedule([widget](QWidget* w) { return w == widget; }, [action](QWidget*) { action(); },
             timeoutMs);
}

bool ModalDriver::Done() const {
    for (const auto& s : steps_)
        if (!s->done)
            return false;
    return true;
}

namespace {

constexpr const char* kLoopLevel = "modalDriverLoopLevel";

bool EarlierStepFor(const ModalDriver::Step& step, QWidget* modal) {
    for (auto s = step.previous; s; s = s->previous)
        if (s->runningOn == modal || (!s->done && s->match(modal)))
            return true;
    return false;
}

// One poll of a step: false once it has run or given up.
bool Look(ModalDriver::Step& step, QWidget* modal) {
    if (step.done)
        return false;
    // A window is driven from its own event loop only: a box it opened may have closed while
    // the box's loop is still unwinding, and the window cannot take the keyboard until then.
    const int level = QThread::currentThread()->loopLevel();
    if (modal && !modal->property(kLoopLevel).isValid())
        modal->setProperty(kLoopLevel, level);
    if (modal && modal->property(kLoopLevel).toInt() == level && step.match(modal) &&
        !EarlierStepFor(step, modal)) {
        step.done = true;
        step.runningOn = modal;
        step.action(modal);
        step.runningOn = nullptr;
        return false;
    }
    if (step.clock.elapsed() > step.timeoutMs) {
        step.done = true;
        ADD_FAILURE() << "no matching modal window appeared";
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
        return false;
    }
    return true;
}

}  // namespace

void ModalDriver::AcceptFile(QWidget* fileDialog, const std::string& name) {
    auto* edit = fileDialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr) << "the file dialog has no file name box";
    // The user clicks into the box first: the window is active and the box has the focus, so
    // the dialog replaces the file it preselected by the typed one.
    fileDialog->activateWindow();
    QApplication::processEvents();
    edit->setFocus();
    EXPECT_TRUE(edit->hasFocus()) << "the file name box did not get the focus";
    // The whole name at once, as pasted: typed key by key, every "/" would make the dialog
    // select the folder typed so far as well.
    edit->setText(QString::fromStdString(name));
    if (QCompleter* completer = edit->completer(); completer && completer->popup())
        completer->popup()->hide();
    QTest::keyClick(edit, Qt::Key_Return);
}

void ModalDriver::Reject(QWidget* dialog) {
    if (auto* d = qobject_cast<QDialog*>(dialog))
        d->reject();
}

namespace {

std::string Plain(const QString& s) {
    return QString(s).remove('&').toStdString();
}

}  // namespace

ModalDriver::SeenBox ModalDriver::Read(QMessageBox* box) {
    SeenBox seen;
    seen.title = box->windowTitle().toStdString();
    seen.text = box->text().toStdString();
    seen.icon = box->icon();
    for (QAbstractButton* b : box->buttons())
        seen.buttons.push_back(Plain(b->text()));
    if (box->defaultButton())
        seen.defaultButton = Plain(box->defaultButton()->text());
    if (box->escapeButton())
        seen.escapeButton = Plain(box->escapeButton()->text());
    return seen;
}

void ModalDriver::Press(QMessageBox* box, const std::string& text) {
    for (QAbstractButton* b : box->buttons()) {
        if (Plain(b->text()) == text) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no button " << text;
    box->reject();
}
