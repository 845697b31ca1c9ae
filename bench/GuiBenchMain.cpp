#include "bench/GuiBenchMain.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "forms/AppForms.h"
#include "gui/Application.h"

void PaintDone() {
    // Updates arrive as posted update requests to the top-level windows, and a view may lay
    // itself out on a zero timer before it asks for its paint: run the loop until a pass
    // finds nothing left to do.
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 100; ++pass) {
        QApplication::sendPostedEvents();
        if (!loop->processEvents(QEventLoop::AllEvents) &&
            !loop->processEvents(QEventLoop::AllEvents))
            return;
    }
}

PaintCounter::PaintCounter(QWidget* widget) : widget_(widget) {
    widget_->installEventFilter(this);
}

PaintCounter::~PaintCounter() {
    widget_->removeEventFilter(this);
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && event->type() == QEvent::Paint)
        ++count_;
    return false;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication qapp(argc, argv);
    TApplication app;
    CreateAppForms();
    PrepareBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DestroyAppForms();
    return 0;
}
