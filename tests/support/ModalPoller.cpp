/*
 * Polls for modal widgets through a chain of single-shot timers, the first due once an event loop
 * runs.
 */
#include "tests/support/ModalPoller.h"

#include <QApplication>
#include <QTimer>

ModalPoller::ModalPoller(int intervalMs, std::function<bool(QWidget* modal)> look)
    : intervalMs_(intervalMs), look_(std::move(look)) {
    Arm(0);
}

void ModalPoller::Arm(int ms) {
    QTimer::singleShot(ms, &context_, [this] { Tick(); });
}

void ModalPoller::Tick() {
    // The tick armed before look returned false still fires, and the chain ends here.
    if (stopped_)
        return;
    Arm(intervalMs_);
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && !modal->isVisible())
        modal = nullptr;
    if (!look_(modal))
        stopped_ = true;
}
