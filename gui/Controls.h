#pragma once
// The base of the form layer: objects, components (owned by their owner and destroyed with it),
// controls (a place in a parent, visibility, alignment, font) and containers that lay out
// their aligned children. Every control keeps its state in plain fields and owns one Qt widget
// that only shows that state.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QWidget;
class TWinControl;
class TForm;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Which mouse buttons are held during a mouse event; test with Shift & ssLeft.
using TShiftState = uint32_t;
constexpr TShiftState ssLeft = 1u << 0;
constexpr TShiftState ssRight = 1u << 1;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// How a modal showing ended.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOK = 1;
constexpr TModalResult mrCancel = 2;

enum TAlign { alNone, alBottom, alRight, alClient };

// Colours as 0xRRGGBB.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

// Something with an owner: the owner destroys what it owns, last created first.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

protected:
    // Destroys the owned components now; controls call it before their widget goes.
    void DestroyComponents();

private:
    TComponent* owner_;
    std::vector<TComponent*> owned_;
};

struct TFontSpec {
    std::string Name;   // empty: the system font
    int PixelSize = 0;  // 0: the system size
    bool Bold = false;
    TColor Color = clBlack;
};

// A visible component with a place inside its parent (left, top, width, height in the
// parent's client pixels). The parent owns it.
class TControl : public TComponent {
public:
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    // The Qt widget that shows the control, as the class it is: Widget() for what every widget
    // has, Widget<QScrollBar>() for a scroll bar's own. The layer and the tests reach a
    // component's widget this way only.
    template <class W = QWidget>
    W* Widget() const {
        return static_cast<W*>(widget_);
    }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);
    void SetLeftTop(int left, int top);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    void SetAlign(TAlign a);

    void SetFont(const TFontSpec& font);
    void SetHint(const std::string& hint);
    const std::string& Hint() const { return hint_; }

    // What a screen reader calls the control. A control with a caption is named after it and
    // follows its changes; a window names a control without one by its role ("Image number").
    // A name given here wins over the caption from then on.
    void SetAccessibleName(const std::string& name);
    const std::string& AccessibleName() const { return accessibleName_; }
    // What a screen reader says the control shows; a picture's window keeps it up to date.
    void SetAccessibleDescription(const std::string& text);
    const std::string& AccessibleDescription() const { return accessibleDescription_; }

    // Paints the control now rather than on the next pass of the event loop.
    void Repaint();

protected:
    // parent may be null only for a form. The widget is made a child of the parent's
    // client widget; the control takes ownership of it.
    TControl(TWinControl* parent, QWidget* widget);
    // The form the control is on, or null.
    TForm* ParentForm() const;
    // Called after the bounds changed; the default moves the widget.
    virtual void BoundsChanged();
    void SetVisibleField(bool v) { visible_ = v; }
    // How a caption reads out: an accelerator mark is not read ("&Open" is "Open"), a caption
    // without accelerators is read as it is written.
    enum TCaptionMarks { cmAccelerator, cmNone };
    // Every SetCaption calls this once the widget shows the caption: Caption() is then the new
    // one, and the accessible name follows it as the user reads it.
    void CaptionChanged(const std::string& caption, TCaptionMarks marks);
    // Public in the controls that have a caption.
    const std::string& Caption() const { return caption_; }

private:
    friend class TWinControl;
    TWinControl* parent_;
    QWidget* widget_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    TAlign align_ = alNone;
    std::string caption_;
    std::string hint_;
    std::string accessibleName_;
    std::string accessibleDescription_;
    bool namedByWindow_ = false;
};

// A control that holds other controls. On a resize of its client area it places its aligned
// children: bottom ones first, then right, and the client one fills what is left;
// each in the order they were created, hidden ones taking no room.
class TWinControl : public TControl {
public:
    const std::vector<TControl*>& Controls() const { return controls_; }
    // The widget the children live in (the form's client area below its menu).
    QWidget* ClientWidget() const { return client_; }
    int ClientWidth() const;
    int ClientHeight() const;
    ~TWinControl() override;

protected:
    TWinControl(TWinControl* parent, QWidget* widget, QWidget* client = nullptr);
    // Places the aligned children now.
    void Realign();

private:
    friend class TControl;
    void Insert(TControl* c) { controls_.push_back(c); }
    void Remove(TControl* c);
    std::vector<TControl*> controls_;
    QWidget* client_;
    std::unique_ptr<QObject> resizeHook_;
    bool realigning_ = false;
};
