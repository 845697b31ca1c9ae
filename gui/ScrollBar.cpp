#include "gui/ScrollBar.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

#include "base/Errors.h"
#include "gui/Application.h"

namespace {

// Keys step the way the windows expect: right, down and Page Down towards the maximum, left,
// up and Page Up towards the minimum, Home and End to the ends. (Qt's own mapping turns
// either the arrows or the page keys the other way round.)
class ScrollBarWidget : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        SliderAction action = SliderNoAction;
        switch (e->key()) {
            case Qt::Key_Right:
            case Qt::Key_Down:
                action = SliderSingleStepAdd;
                break;
            case Qt::Key_Left:
            case Qt::Key_Up:
                action = SliderSingleStepSub;
                break;
            case Qt::Key_PageDown:
                action = SliderPageStepAdd;
                break;
            case Qt::Key_PageUp:
                action = SliderPageStepSub;
                break;
            case Qt::Key_Home:
                action = SliderToMinimum;
                break;
            case Qt::Key_End:
                action = SliderToMaximum;
                break;
            default:
                e->ignore();
                return;
        }
        triggerAction(action);
        e->accept();
    }
};

}  // namespace

TScrollBar::TScrollBar(TWinControl* parent)
    : TControl(parent, new ScrollBarWidget(Qt::Horizontal)) {
    auto* bar = Widget<QScrollBar>();
    // Focusable, so its keys work and Enter on it reaches the window's default button.
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setTracking(true);
    Sync();
    // The view only reports the user's wish; the position is changed through the one setter.
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [this](int value) {
        Application->Dispatch([this, value] { SetPosition(value); });
        Sync();
    });
}

void TScrollBar::Sync() {
    auto* bar = Widget<QScrollBar>();
    const QSignalBlocker block(bar);
    bar->setRange(min_, max_);
    bar->setValue(position_);
    bar->setSingleStep(smallChange_);
    bar->setPageStep(largeChange_);
}

void TScrollBar::SetParams(int32_t position, int32_t min, int32_t max) {
    if (max < min)
        throw ScrollBarRangeError();
    position = std::clamp(position, min, max);
    const bool moved = position != position_;
    min_ = min;
    max_ = max;
    position_ = position;
    Sync();
    if (moved && OnChange)
        OnChange(this);
}

void TScrollBar::SetPosition(int32_t v) {
    SetParams(v, min_, max_);
}
void TScrollBar::SetMin(int32_t v) {
    SetParams(position_, v, max_);
}
void TScrollBar::SetMax(int32_t v) {
    SetParams(position_, min_, v);
}

void TScrollBar::SetSmallChange(int32_t v) {
    smallChange_ = v;
    Sync();
}

void TScrollBar::SetLargeChange(int32_t v) {
    largeChange_ = v;
    Sync();
}
