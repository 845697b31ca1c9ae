// Loaded into a program with LD_PRELOAD by bench_startup: ends the program as soon as its first
// window has been painted, so that the time from its start to its exit is the time from start
// to the first painted window. The paint is seen when its event comes, and the program ends
// once the event loop is back, after the painted pixels have been handed to the window system.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

namespace {

class FirstPaintWatch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            seen_ = true;
            QTimer::singleShot(0, [] { _exit(0); });
        }
        return false;
    }

private:
    bool seen_ = false;
};

void Watch() {
    QCoreApplication::instance()->installEventFilter(new FirstPaintWatch);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Watch)
