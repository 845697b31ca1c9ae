#pragma once
// Counts the paint events an object receives once installed as its event filter: for tests
// that a change paints a widget again, or leaves it alone.

#include <QEvent>
#include <QObject>

class TPaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};
