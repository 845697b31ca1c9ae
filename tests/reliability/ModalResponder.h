#pragma once
// Answers every modal window of a long randomized play, whatever opened it: file dialogs,
// message boxes and the program's modal forms. A ModalPoller looks at the active modal widget
// from inside whichever nested event loop is running; each new showing goes to the play's
// handler once. A watchdog fails the play when a window is still open some time after
// its handler returned, and closes it, so the play never hangs on a forgotten window.

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ModalPoller.h"

class ModalResponder {
public:
    struct Hooks {
        // Answers one showing of a modal window; may open nested ones.
        std::function<void(QWidget*)> answer;
        // Closes a window that was left open, after the failure has been reported.
        std::function<void(QWidget*)> forceClose;
        // Reports a window that was left open.
        std::function<void(const std::string&)> fail;
    };
    ModalResponder(Hooks hooks, int graceMs);
    ~ModalResponder();
    ModalResponder(const ModalResponder&) = delete;
    ModalResponder& operator=(const ModalResponder&) = delete;

    // Forgets the showings seen so far; call it only while no modal window is open. The
    // program's modal forms are the same widgets at every showing.
    void Clear() { showings_.clear(); }

private:
    struct Showing {
        QPointer<QWidget> widget;
        bool answering = true;  // the handler has not returned yet
        QElapsedTimer sinceAnswered;
    };
    bool Look(QWidget* modal);  // keeps looking as long as the responder lives

    Hooks hooks_;
    int graceMs_;
    std::vector<Showing> showings_;
    ModalPoller poller_;  // last: its ticks end before the rest goes
};
