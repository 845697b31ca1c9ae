/*
 * Puts push buttons, check boxes and radio buttons on top of Qt widgets. Clicks and arrow keys
 * arrive as Qt events and go through Application->Dispatch, so an error in a handler ends that
 * action and is reported there. For check boxes and radio buttons the control's own checked_ is
 * the truth and the Qt widget only a view, which Sync overwrites after every change. Setting the
 * state from code therefore runs OnClick just as a user's click does, but only when the state
 * really changes. Radio buttons form a group by sharing a parent.
 */
#include "gui/Buttons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <vector>

#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/QtSupport.h"

namespace {

QImage PaintGlyph(int size, const std::function<void(QPainter&, bool)>& paint, bool greyed) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, greyed);
    return img;
}

// Drawn for an 18-pixel square: the points span x 3 to 15 and y 4 to 14, and the 3-wide round pen
// adds 1.5 on each side, so the ink stays within 1.5 to 16.5. A smaller glyph size would clip it,
// as nothing here scales.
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

// The arrow keys move through the radio buttons of a group and check the one they reach, the
// way a group of them works on the desktop; Qt's own arrows would only move the focus.
class RadioWidget : public WholeBoxButton<QRadioButton> {
public:
    // While this is empty, arrow keys fall through to Qt's own handling.
    std::function<void(bool forward)> onArrow;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const int key = e->key();
        if (onArrow && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left ||
                        key == Qt::Key_Right)) {
            onArrow(key == Qt::Key_Down || key == Qt::Key_Right);
            e->accept();
            return;
        }
        WholeBoxButton<QRadioButton>::keyPressEvent(e);
    }
};

// Qt tells a screen reader that a check button is a radio button only when Qt runs its group
// (auto-exclusive), and the group rule here is the layer's own; so the radio buttons describe
// themselves.
class RadioAccessible : public QAccessibleWidget {
public:
    explicit RadioAccessible(QRadioButton* w) : QAccessibleWidget(w, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        // An accessible name set on the widget wins; the caption, passed through StripAccelerator,
        // is used only when there is none.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QString::fromStdString(StripAccelerator(Box()->text().toStdString()));
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = Box()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return widget()->isEnabled() ? QStringList{toggleAction()} : QStringList{};
    }
    // Goes through click(), so a screen reader's action emits clicked and takes the same path as
    // the mouse, group rule and OnClick included.
    void doAction(const QString& action) override {
        if (action == toggleAction() && widget()->isEnabled())
            Box()->click();
    }

private:
    QRadioButton* Box() const { return static_cast<QRadioButton*>(widget()); }
};

// Returns null for anything but a RadioWidget, which leaves other objects to Qt's remaining
// factories.
QAccessibleInterface* RadioAccessibleFor(const QString&, QObject* object) {
    if (auto* w = dynamic_cast<RadioWidget*>(object))
        return new RadioAccessible(w);
    return nullptr;
}

}  // namespace

// ---- TBitBtn

struct TBitBtn::TGlyph {
    QImage normal, greyed;
};

TBitBtn::TBitBtn(TWinControl* parent)
    : TControl(parent, new QPushButton()), glyph_(std::make_unique<TGlyph>()) {
    auto* b = Widget<QPushButton>();
    b->setAutoDefault(true);
    QObject::connect(b, &QPushButton::clicked, b,
                     [this] { Application->Dispatch([this] { Click(); }); });
}

// Defined here because unique_ptr needs the complete TGlyph to delete it, and only this file has
// it.
TBitBtn::~TBitBtn() = default;

void TBitBtn::SetCaption(const std::string& caption) {
    Widget<QPushButton>()->setText(ToQ(caption));
    CaptionChanged(caption, cmAccelerator);
}

// Kinds other than bkOK and bkCancel are only recorded: caption, glyph and modal result stay as
// they are.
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
    Widget<QPushButton>()->setDefault(v);
}

void TBitBtn::SetGlyph(int size, const std::function<void(QPainter&, bool)>& paint) {
    glyph_->normal = PaintGlyph(size, paint, false);
    glyph_->greyed = PaintGlyph(size, paint, true);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(glyph_->normal), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(glyph_->greyed), QIcon::Disabled);
    Widget<QPushButton>()->setIcon(icon);
    Widget<QPushButton>()->setIconSize(glyph_->normal.size());
}

const QImage& TBitBtn::GlyphNormal() const {
    return glyph_->normal;
}

const QImage& TBitBtn::GlyphGreyed() const {
    return glyph_->greyed;
}

// The form gets the modal result before OnClick runs, so the handler starts with it already handed
// over.
void TBitBtn::Click() {
    if (modalResult_ != mrNone) {
        if (TForm* form = ParentForm())
            form->SetModalResult(modalResult_);
    }
    if (OnClick)
        OnClick(this);
}

// ---- TCheckControl

TCheckControl::TCheckControl(TWinControl* parent, QAbstractButton* box)
    : TControl(parent, box), box_(box) {}

void TCheckControl::SetCaption(const std::string& caption) {
    box_->setText(ToQ(caption));
    CaptionChanged(caption, cmAccelerator);
}

// Syncs even when v equals checked_, because a click may have flipped Qt's view on its own. The
// result tells callers whether to run OnClick.
bool TCheckControl::ChangeChecked(bool v) {
    const bool changed = v != checked_;
    checked_ = v;
    Sync();
    return changed;
}

void TCheckControl::Sync() {
    // setChecked would emit toggled; the blocker keeps this update of the view silent.
    const QSignalBlocker block(box_);
    box_->setChecked(checked_);
}

// ---- TRadioButton

TRadioButton::TRadioButton(TWinControl* parent) : TCheckControl(parent, new RadioWidget()) {
    static_cast<RadioWidget*>(box_)->onArrow = [this](bool forward) {
        Application->Dispatch([this, forward] { StepToSibling(forward); });
    };
    InstallAccessibleFactory(RadioAccessibleFor);
    // The group rule is ours: Qt's own exclusivity would uncheck siblings behind our back.
    box_->setAutoExclusive(false);
    QObject::connect(box_, &QAbstractButton::clicked, box_, [this] {
        Application->Dispatch([this] {
            if (Checked())
                Sync();  // already checked: Qt toggled its view off, nothing else happens
            else
                SetChecked(true);
        });
    });
}

// Steps in the parent's control order and wraps at both ends. Hidden siblings are skipped, but
// this button is always included, so the find below cannot miss.
void TRadioButton::StepToSibling(bool forward) {
    std::vector<TRadioButton*> group;
    for (TControl* c : Parent()->Controls()) {
        auto* r = dynamic_cast<TRadioButton*>(c);
        if (r && (r == this || r->Visible()))
            group.push_back(r);
    }
    const auto at = std::find(group.begin(), group.end(), this) - group.begin();
    const auto n = static_cast<std::ptrdiff_t>(group.size());
    // Going back adds n - 1 instead of subtracting 1, which keeps the remainder from turning
    // negative: with 3 buttons, back from 0 gives (0 + 2) % 3 = 2, and forward from 2 gives 3 % 3
    // = 0.
    TRadioButton* next = group[static_cast<size_t>((at + (forward ? 1 : n - 1)) % n)];
    next->Widget()->setFocus(Qt::TabFocusReason);
    next->SetChecked(true);
}

// Own state first, then the siblings, then OnClick, so the handler finds no other button of the
// group checked. The recursive SetChecked(false) returns at the first test, so the button that
// loses its mark runs no OnClick. Unchecking from code selects no replacement, which can leave the
// group with none checked.
void TRadioButton::SetChecked(bool v) {
    if (!ChangeChecked(v) || !v)
        return;
    if (Parent()) {
        for (TControl* c : Parent()->Controls()) {
            auto* sibling = dynamic_cast<TRadioButton*>(c);
            if (sibling && sibling != this && sibling->Checked())
                sibling->SetChecked(false);
        }
    }
    if (OnClick)
        OnClick(this);
}

// ---- TCheckBox

TCheckBox::TCheckBox(TWinControl* parent) : TCheckControl(parent, new WholeBoxButton<QCheckBox>()) {
    // Qt has already toggled its view and passes the new state, while checked_ still holds the old
    // one; that difference is what lets SetChecked run OnClick.
    QObject::connect(box_, &QAbstractButton::clicked, box_, [this](bool checked) {
        Application->Dispatch([this, checked] { SetChecked(checked); });
    });
}

void TCheckBox::SetChecked(bool v) {
    if (ChangeChecked(v) && OnClick)
        OnClick(this);
}
