/*
 * Wraps plain Qt widgets as panel, group box and label controls. A bevel setter only stores the
 * new cut and requests a repaint; the rings are drawn later, when Qt calls paintEvent. A label's
 * setters hand the value to the QLabel first and then call Fit, which measures that QLabel and
 * resizes the control at once.
 */
#include "gui/Panels.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include "gui/QtSupport.h"

namespace {

class PanelWidget : public QWidget {
public:
    TBevelCut outer = bvRaised;
    TBevelCut inner = bvNone;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        QRect r = rect();
        for (TBevelCut cut : {outer, inner}) {
            if (cut == bvNone)
                continue;
            const QColor light(255, 255, 255), dark(160, 160, 160);
            const QColor& topLeft = cut == bvRaised ? light : dark;
            const QColor& bottomRight = cut == bvRaised ? dark : light;
            p.setPen(topLeft);
            p.drawLine(r.left(), r.top(), r.right(), r.top());
            p.drawLine(r.left(), r.top(), r.left(), r.bottom());
            // Drawn second, so the top-right and bottom-left corner pixels take this colour.
            p.setPen(bottomRight);
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
            // A drawn ring uses one pixel per side: 100 wide, the outer runs at x = 0 and 99, the
            // inner at 1 and 98. A bvNone cut skips this, leaving a lone inner ring at the edge.
            r.adjust(1, 1, -1, -1);
        }
    }
};

}  // namespace

TPanel::TPanel(TWinControl* parent) : TWinControl(parent, new PanelWidget()) {
    Widget()->setAutoFillBackground(false);
}

void TPanel::SetBevelOuter(TBevelCut b) {
    outer_ = b;
    // Painting reads the widget's copy, so it must change along with outer_.
    Widget<PanelWidget>()->outer = b;
    Widget()->update();
}

void TPanel::SetBevelInner(TBevelCut b) {
    inner_ = b;
    Widget<PanelWidget>()->inner = b;
    Widget()->update();
}

TGroupBox::TGroupBox(TWinControl* parent) : TWinControl(parent, new QGroupBox()) {}

void TGroupBox::SetCaption(const std::string& caption) {
    Widget<QGroupBox>()->setTitle(ToQ(caption));
    CaptionChanged(caption, cmAccelerator);
}

TLabel::TLabel(TWinControl* parent) : TControl(parent, new QLabel()) {
    Widget<QLabel>()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Captions come from data too (file names): a name that looks like markup is shown as
    // it is, and never makes Qt lay out rich text or load a picture it names.
    Widget<QLabel>()->setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const std::string& caption) {
    Widget<QLabel>()->setText(ToQ(caption));
    // A label has no accelerator of its own and shows an "&" as it is.
    CaptionChanged(caption, cmNone);
    Fit();
}

void TLabel::SetWordWrap(bool v) {
    wordWrap_ = v;
    Widget<QLabel>()->setWordWrap(v);
    Fit();
}

void TLabel::Fit() {
    // Wrapping keeps the width and adapts the height; at width 0 there is nothing to wrap to, so
    // the size hint sets both.
    if (wordWrap_ && Width() > 0) {
        SetBounds(Left(), Top(), Width(), Widget<QLabel>()->heightForWidth(Width()));
        return;
    }
    const QSize hint = Widget<QLabel>()->sizeHint();
    SetBounds(Left(), Top(), hint.width(), hint.height());
}
