/*
 * Each poll drops the showings whose window is gone or hidden, then either hands a new modal
 * window to the answer hook or checks whether an answered one has outlived the grace time.
 */
#include "tests/reliability/ModalResponder.h"

#include <algorithm>

ModalResponder::ModalResponder(Hooks hooks, int graceMs)
    : hooks_(std::move(hooks)),
      graceMs_(graceMs),
      poller_(2, [this](QWidget* modal) { return Look(modal); }) {}

ModalResponder::~ModalResponder() = default;

bool ModalResponder::Look(QWidget* modal) {
    std::erase_if(showings_, [](const Showing& s) { return !s.widget || !s.widget->isVisible(); });
    if (modal == nullptr)
        return true;
    auto it = std::find_if(showings_.begin(), showings_.end(),
                           [modal](const Showing& s) { return s.widget == modal; });
    if (it == showings_.end()) {
        // Listed before the handler runs, since polls from its nested event loop would otherwise
        // take this window for a new one. Those polls may also move the entries, so the loop below
        // searches again instead of using the iterator.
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
        return true;
    }
    if (it->answering || it->sinceAnswered.elapsed() < graceMs_)
        return true;
    hooks_.fail(std::string("a modal window (") + modal->metaObject()->className() + " \"" +
                modal->windowTitle().toStdString() + "\") was left open");
    showings_.erase(it);
    hooks_.forceClose(modal);
    return true;
}
