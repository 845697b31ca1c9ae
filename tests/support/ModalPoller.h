#pragma once
// The polling under every answerer of modal windows in the tests (ModalDriver, the play's
// ModalResponder, the file dialog tests' box watch). A modal window runs its own nested event
// loop, so a test cannot answer it from the code that opened it; a short timer can, since its
// ticks run inside whichever loop is running. Each tick hands the visible active modal widget
// (or nullptr) to look. The next tick is armed before look runs, so that it also fires inside
// the loops look itself opens (an answer that opens a nested box). The ticks end when look
// returns false or the poller is destroyed.

#include <QObject>
#include <QWidget>

#include <functional>

class ModalPoller {
public:
    ModalPoller(int intervalMs, std::function<bool(QWidget* modal)> look);
    ModalPoller(const ModalPoller&) = delete;
    ModalPoller& operator=(const ModalPoller&) = delete;

private:
    void Arm(int ms);
    void Tick();

    int intervalMs_;
    std::function<bool(QWidget*)> look_;
    bool stopped_ = false;
    QObject context_;  // ends the pending ticks with the poller
};
