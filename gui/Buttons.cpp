#include "gui/Buttons.h"

#include <QCheckBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include "gui/Application.h"
#include "gui/Form.h"

namespace {

QImage PaintGlyph(int size, const std::function<void(QPainter&, bool)>& paint, bool greyed) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, greyed);
    return img;
}

void PaintTick(QPainter& p, bool greyed) {
    p.setPen(QPen(greyed ? QColor(160, 160, 160) : QColor(0, 128, 0), 3, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygon({QPoint(3, 9), QPoint(7, 14), QPoint(15, 4)}));
}

void PaintCross(QPainter& p, bool greyed) {
    p.setPen(
        QPen(greyed ? QColor(160, 160, 160) : QColor(192, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(4, 4, 14, 14);
    p.drawLine(14, 4, 4, 14);
}

// A click anywhere in the control's box counts, not only on its mark and text.
template <class Base>
class WholeBoxButton : public Base {
public:
    using Base::Base;

protected:
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

}  // namespace

// ---- TBitBtn

TBitBtn::TBitBtn(TWinControl* parent) : TControl(parent, new QPushButton()) {
    QPushButton* b = Button();
    b->setAutoDefault(true);
    QObject::connect(b, &QPushButton::clicked, b,
                     [this] { Application->Dispatch([this] { Click(); }); });
}

QPushButton* TBitBtn::Button() const {
    return static_cast<QPushButton*>(Widget());
}

void TBitBtn::SetCaption(const std::string& caption) {
    caption_ = caption;
    Button()->setText(ToQ(caption));
}

void TBitBtn::SetKind(TBitBtnKind kind) {
    kind_ = kind;
    if (kind == bkOK) {
        SetCaption("OK");
        modalResult_ = mrOK;
        SetDefault(true);
        SetGlyph(18, PaintTick);
    } else if (kind == bkCancel) {
        SetCaption("Cancel");
        modalResult_ = mrCancel;
        cancel_ = true;
        SetGlyph(18, PaintCross);
    }
}

void TBitBtn::SetDefault(bool v) {
    default_ = v;
    Button()->setDefault(v);
}

void TBitBtn::SetGlyph(const QImage& normal, const QImage& greyed) {
    glyphNormal_ = normal;
    glyphGreyed_ = greyed;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(greyed), QIcon::Disabled);
    Button()->setIcon(icon);
    Button()->setIconSize(normal.size());
}

void TBitBtn::SetGlyph(int size, const std::function<void(QPainter&, bool)>& paint) {
    SetGlyph(PaintGlyph(size, paint, false), PaintGlyph(size, paint, true));
}

void TBitBtn::Click() {
    if (modalResult_ != mrNone) {
        if (TForm* form = ParentForm())
            form->SetModalResult(modalResult_);
    }
    if (OnClick)
        OnClick(this);
}

// ---- TRadioButton

TRadioButton::TRadioButton(TWinControl* parent)
    : TControl(parent, new WholeBoxButton<QRadioButton>()),
      box_(static_cast<QRadioButton*>(Widget())) {
    // The group rule is ours: Qt's own exclusivity would uncheck siblings behind our back.
    box_->setAutoExclusive(false);
    QObject::connect(box_, &QRadioButton::clicked, box_, [this] {
        Application->Dispatch([this] {
            if (checked_)
                Sync();  // already checked: Qt toggled its view off, nothing else happens
            else
                SetChecked(true);
        });
    });
}

void TRadioButton::SetCaption(const std::string& caption) {
    caption_ = caption;
    box_->setText(ToQ(caption));
}

void TRadioButton::Sync() {
    const QSignalBlocker block(box_);
    box_->setChecked(checked_);
}

void TRadioButton::SetChecked(bool v) {
    if (v == checked_) {
        Sync();
        return;
    }
    checked_ = v;
    Sync();
    if (!v)
        return;
    if (Parent()) {
        for (TControl* c : Parent()->Controls()) {
            auto* sibling = dynamic_cast<TRadioButton*>(c);
            if (sibling && sibling != this && sibling->checked_)
                sibling->SetChecked(false);
        }
    }
    if (OnClick)
        OnClick(this);
}

// ---- TCheckBox

TCheckBox::TCheckBox(TWinControl* parent)
    : TControl(parent, new WholeBoxButton<QCheckBox>()), box_(static_cast<QCheckBox*>(Widget())) {
    QObject::connect(box_, &QCheckBox::clicked, box_, [this](bool checked) {
        Application->Dispatch([this, checked] { SetChecked(checked); });
    });
}

void TCheckBox::SetCaption(const std::string& caption) {
    caption_ = caption;
    box_->setText(ToQ(caption));
}

void TCheckBox::Sync() {
    const QSignalBlocker block(box_);
    box_->setChecked(checked_);
}

void TCheckBox::SetChecked(bool v) {
    if (v == checked_) {
        Sync();
        return;
    }
    checked_ = v;
    Sync();
    if (OnClick)
        OnClick(this);
}
