#include "gui/ScrollBar.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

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

// The program's style for one scroll bar, with the bar's trough drawn from a picture kept while
// nothing it depends on changes. A step moves only the thumb, and the trough's long edge lines
// are what makes Qt's raster painting hand the work to its thread pool and wait for it, which
// costs more than all the rest of the bar's paint.
class GrooveKeepingStyle : public QProxyStyle {
public:
    explicit GrooveKeepingStyle(QStyle* base) : QProxyStyle(base) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control == CC_ScrollBar && bar != nullptr && (bar->subControls & SC_ScrollBarGroove) &&
            PaintGroove(*bar, painter, widget)) {
            QStyleOptionSlider rest = *bar;
            rest.subControls &= ~SC_ScrollBarGroove;
            QProxyStyle::drawComplexControl(control, &rest, painter, widget);
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    // Everything the trough is drawn from, apart from the thumb's place.
    struct GrooveKey {
        QRect rect;
        qreal ratio = 0;
        qint64 palette = 0;
        State state;
        SubControls active;
        Qt::Orientation orientation = Qt::Horizontal;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QImage::Format format = QImage::Format_Invalid;
        bool operator==(const GrooveKey&) const = default;
    };

    // Draws the trough from the kept picture, drawing the picture first when the key changed.
    // A trough that is not opaque everywhere would blend with what is behind it differently
    // from a picture of it: it is left to the style (false), as is a paint outside a window or
    // through a painter that would draw the picture otherwise than the trough itself.
    bool PaintGroove(const QStyleOptionSlider& bar, QPainter* painter,
                     const QWidget* widget) const {
        if (widget == nullptr || painter->device() != widget ||
            !painter->transform().isIdentity() || painter->opacity() != 1.0 ||
            painter->compositionMode() != QPainter::CompositionMode_SourceOver)
            return false;
        QBackingStore* store = widget->backingStore();
        const auto* window = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
        if (window == nullptr)
            return false;
        const GrooveKey key{bar.rect,
                            widget->devicePixelRatio(),
                            bar.palette.cacheKey(),
                            bar.state,
                            bar.activeSubControls,
                            bar.orientation,
                            bar.direction,
                            window->format()};
        if (!(key == key_)) {
            key_ = key;
            groove_ = QImage();
            QImage picture((QSizeF(bar.rect.size()) * key.ratio).toSize(), key.format);
            picture.setDevicePixelRatio(key.ratio);
            picture.fill(Qt::transparent);
            {
                QPainter p(&picture);
                p.setPen(widget->palette().color(widget->foregroundRole()));
                p.setFont(widget->font());
                p.translate(-bar.rect.topLeft());
                QStyleOptionSlider only = bar;
                only.subControls = SC_ScrollBarGroove;
                QProxyStyle::drawComplexControl(CC_ScrollBar, &only, &p, widget);
            }
            if (Opaque(picture))
                groove_ = std::move(picture);
        }
        if (groove_.isNull())
            return false;
        painter->drawImage(bar.rect.topLeft(), groove_);
        return true;
    }

    static bool Opaque(const QImage& picture) {
        if (!picture.hasAlphaChannel())
            return true;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) != 255)
                    return false;
        return true;
    }

    mutable GrooveKey key_;
    mutable QImage groove_;
};

}  // namespace

TScrollBar::TScrollBar(TWinControl* parent)
    : TControl(parent, new ScrollBarWidget(Qt::Horizontal)) {
    auto* bar = Widget<QScrollBar>();
    // Its own instance of the program's style, as the proxy takes its base style over.
    if (QStyle* base = QStyleFactory::create(QApplication::style()->name())) {
        auto* style = new GrooveKeepingStyle(base);
        style->setParent(bar);
        bar->setStyle(style);
    }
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
