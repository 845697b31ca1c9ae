#pragma once
// Buttons and check controls: TBitBtn (a push button with a two-image glyph, a kind, a modal
// result, default and cancel roles), TRadioButton and TCheckBox.

#include <functional>
#include <memory>
#include <string>

#include "gui/Controls.h"

class QAbstractButton;
class QImage;
class QPainter;

enum TBitBtnKind {
    bkCustom,
    bkOK,      // caption "OK", modal result mrOK, default button, a tick
    bkCancel,  // caption "Cancel", modal result mrCancel, cancel button, a cross
};

class TBitBtn : public TControl {
public:
    explicit TBitBtn(TWinControl* parent);
    ~TBitBtn() override;

    void SetCaption(const std::string& caption);
    using TControl::Caption;

    // Sets caption, modal result, default/cancel role and glyph of the kind.
    void SetKind(TBitBtnKind kind);
    TBitBtnKind Kind() const { return kind_; }

    // A press sets the form's modal result to this (when not mrNone), then runs OnClick.
    void SetModalResult(TModalResult r) { modalResult_ = r; }
    TModalResult ModalResult() const { return modalResult_; }

    // The default button is pressed by Enter when no other button has the focus.
    void SetDefault(bool v);
    bool Default() const { return default_; }
    // The cancel button is pressed by Escape.
    void SetCancel(bool v) { cancel_ = v; }
    bool Cancel() const { return cancel_; }

    // The glyph drawn by paint at size x size pixels, once normal and once greyed (the image
    // shown while the button is disabled).
    void SetGlyph(int size, const std::function<void(QPainter& p, bool greyed)>& paint);
    const QImage& GlyphNormal() const;
    const QImage& GlyphGreyed() const;

    // Presses the button: the modal result first, then OnClick.
    void Click();

    TNotifyEvent OnClick;

private:
    TBitBtnKind kind_ = bkCustom;
    TModalResult modalResult_ = 0;
    bool default_ = false;
    bool cancel_ = false;
    struct TGlyph;
    std::unique_ptr<TGlyph> glyph_;
};

// What a radio button and a check box share: a caption beside a mark that shows Checked. The
// mark is the box's view of checked_, set with the box's signals blocked.
class TCheckControl : public TControl {
public:
    void SetCaption(const std::string& caption);
    using TControl::Caption;

    bool Checked() const { return checked_; }

    TNotifyEvent OnClick;

protected:
    TCheckControl(TWinControl* parent, QAbstractButton* box);
    // Sets Checked and shows it (also when it stays, as Qt may have toggled the mark itself);
    // true when it changed.
    bool ChangeChecked(bool v);
    // Shows Checked in the mark.
    void Sync();
    QAbstractButton* box_;

private:
    bool checked_ = false;
};

// Checking one that was unchecked unchecks its sibling radio buttons (same parent), then runs
// OnClick. Unchecking runs nothing; clicking a checked one does nothing. The arrow keys move the
// focus to the next or previous sibling (round the group) and check it; Space checks the
// focused one.
class TRadioButton : public TCheckControl {
public:
    explicit TRadioButton(TWinControl* parent);
    void SetChecked(bool v);

private:
    void StepToSibling(bool forward);
};

// OnClick runs on every change of Checked, by the user or by the program.
class TCheckBox : public TCheckControl {
public:
    explicit TCheckBox(TWinControl* parent);
    void SetChecked(bool v);
};
