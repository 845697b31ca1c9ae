#include "tests/reliability/ModalResponder.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>

ModalResponder::ModalResponder(Hooks hooks, int graceMs)
    : hooks_(std::move(hooks)), graceMs_(graceMs) {
    Arm();
}

ModalResponder::~ModalResponder() = default;

void ModalResponder::Arm() {
    QTimer::singleShot(2, &context_, [this] { Poll(); });
}

void ModalResponder::Poll() {
    // The next poll is armed first, so that it also runs inside the nested loops the handler
    // opens (a file dialog from the drawing window's Append).
    Arm();
    std::erase_if(showings_, [](const Showing& s) { return !s.widget || !s.widget->isVisible(); });
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible())
        return;
    auto it = std::find_if(showings_.begin(), showings_.end(),
                           [modal](const Showing& s) { return s.widget == modal; });
    if (it == showings_.end()) {
        showings_.push_back({modal, true, {}});
        const QPointer<QWidget> guard(modal);
        hooks_.answer(modal);
        // The handler may have run nested showings that changed the list.
        for (Showing& s : showings_) {
            if (s.widget == guard && s.answering) {
                s.answering = false;
                s.sinceAnswered.start();
            }
        }
        return;
    }
    if (it->answering || it->sinceAnswered.elapsed() < graceMs_)
        return;
    hooks_.fail(std::string("a modal window (") + modal->metaObject()->className() + " \"" +
                modal->windowTitle().toStdString() + "\") was left open");
    showings_.erase(it);
    hooks_.forceClose(modal);
}
