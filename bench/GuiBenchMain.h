#pragma once
// The shared main of the window benchmarks: a fresh program on the offscreen platform (unless
// the caller chose another), its five windows created, then the benchmarks.

#include <QObject>

class QWidget;

// Defined by each window benchmark: readies what its benchmarks need once the windows exist.
void PrepareBenchmarks();

// Runs the event loop until the paints that the last action asked for are done: what the user
// waits for ends when the new pixels are in the window.
void PaintDone();

// Counts the paint events a widget receives, so that a benchmark can check that its figure
// holds the paints it claims (a hidden or unchanged widget gets none).
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget);
    ~PaintCounter() override;
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;
    long Count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    long count_ = 0;
};
