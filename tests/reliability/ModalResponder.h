#pragma once
// Answers every modal window of a long randomized play, whatever opened it: file dialogs,
// message boxes and the program's modal forms. A short timer polls for the active modal
// widget from inside whichever nested event loop is running and hands each new showing to the
// play's handler once. A watchdog fails the play when a window is still open some time after
// its handler returned, and closes it, so the play never hangs on a forgotten window.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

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
    void Poll();
    void Arm();

    Hooks hooks_;
    int graceMs_;
    QObject context_;  // ends the pending polls with the responder
    std::vector<Showing> showings_;
};
