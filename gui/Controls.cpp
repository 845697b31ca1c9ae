/*
 * Ties a tree of owned controls to the Qt widgets that show them, and remembers which window the
 * user was last in, so that focus can return there after a modal window. Creating a control with a
 * parent enters it in two lists, one that decides its lifetime and one that decides its layout;
 * destruction takes it out of both, children before the widget they sit in. Changes to an aligned
 * control's bounds, visibility or alignment run the parent's layout, as does a resize of the
 * parent's client widget. The window history is one list for the whole process, and it stays empty
 * until tracking is started.
 */
#include "gui/Controls.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QRect>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "gui/Form.h"
#include "gui/QtSupport.h"

namespace {

// The windows in the order they were last active, the latest at the back.
std::vector<QPointer<QWidget>>& ActiveOrder() {
    static std::vector<QPointer<QWidget>> order;
    return order;
}

// A null window means that no window of the program has the focus; the order is then kept, so the
// last one used can still be found.
void Remember(QWindow* window) {
    if (!window)
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() != window)
            continue;
        if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            return;  // a menu or tip lends the keyboard and gives it back by itself
        auto& order = ActiveOrder();
        // Dropping the old entry before appending keeps one entry per window: with A, B in the
        // list, focus on A gives B, A. Entries of destroyed windows go in the same sweep.
        std::erase_if(order, [w](const QPointer<QWidget>& p) { return !p || p == w; });
        order.emplace_back(w);
        return;
    }
}

bool Usable(const QWidget* w) {
    return w && w->isVisible() && !w->isMinimized();
}

}  // namespace

void InstallAccessibleFactory(QAccessible::InterfaceFactory factory) {
    static std::vector<QAccessible::InterfaceFactory> installed;
    if (std::find(installed.begin(), installed.end(), factory) != installed.end())
        return;
    installed.push_back(factory);
    QAccessible::installFactory(factory);
}

// Needs the application object to exist, as it is both the sender and the context of the
// connection.
void TrackActiveWindows() {
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &Remember);
}

// Searches from the latest window back, passing over destroyed, hidden and minimized ones; null
// when none is left.
QWidget* UserWindow() {
    const auto& order = ActiveOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Usable(*it))
            return *it;
    return nullptr;
}

void ActivateWindow(QWidget* w) {
    w->raise();
    w->activateWindow();
    // A window that still holds the platform's focus gets no new activation from the
    // platform, so the widget side would stay without an active window.
    if (QGuiApplication::focusWindow() == w->windowHandle() && QApplication::activeWindow() != w) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(w);
        QT_WARNING_POP
    }
}

// Must be constructed before the modal window is shown, while the user's window is still the
// active one, and declared before the dialog object, so that it is destroyed after it. When no
// window is active, the history supplies the one to return to.
TModalReturn::TModalReturn() {
    QWidget* active = QApplication::activeWindow();
    window_ = Usable(active) ? active : UserWindow();
}

TModalReturn::~TModalReturn() {
    // Activated even when Qt names it active already: that may be a stale name for a window
    // the platform took the focus from when the modal window went.
    QWidget* back = Usable(window_) ? window_.data() : UserWindow();
    if (back)
        ActivateWindow(back);
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_)
        owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) {
        auto& list = owner_->owned_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TComponent::DestroyComponents() {
    std::vector<TComponent*> owned;
    // The list is emptied first and each owner link cut before the delete, so a dying component
    // does not search or alter the list being walked. A repeated call finds nothing to do, which
    // lets the destructors of a container, a control and a component each make it.
    owned.swap(owned_);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        (*it)->owner_ = nullptr;
        delete *it;
    }
}

TControl::TControl(TWinControl* parent, QWidget* widget)
    : TComponent(parent), parent_(parent), widget_(widget) {
    if (parent_) {
        widget_->setParent(parent_->ClientWidget());
        // Qt hides a widget when its parent changes, so it has to be shown again.
        widget_->setVisible(true);
        parent_->Insert(this);
    }
}

TControl::~TControl() {
    // The children's widgets are Qt children inside this one. Were this widget deleted first, Qt
    // would delete theirs with it, and each child would then delete its own a second time.
    DestroyComponents();
    if (parent_)
        parent_->Remove(this);
    delete widget_;
}

TForm* TControl::ParentForm() const {
    const TControl* c = this;
    while (c->parent_)
        c = c->parent_;
    // The topmost control need not be a form; the cast then gives null.
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Moving a widget repaints its parent's area; a label that keeps its size must not.
    if (left == left_ && top == top_ && width == width_ && height == height_ &&
        widget_->geometry() == QRect(left, top, width, height))
        return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    BoundsChanged();
    // For an aligned control the layout overrides most of the new bounds: a lone bottom one given
    // 5, 5, 50, 30 in an 800 x 600 client area ends at 0, 570, 800, 30. Only its height survives,
    // or the width for a right one.
    if (parent_ && align_ != alNone)
        parent_->Realign();
}

void TControl::SetLeftTop(int left, int top) {
    SetBounds(left, top, width_, height_);
}

void TControl::BoundsChanged() {
    widget_->setGeometry(left_, top_, width_, height_);
}

void TControl::SetVisible(bool v) {
    visible_ = v;
    widget_->setVisible(v);
    if (parent_ && align_ != alNone)
        parent_->Realign();
}

void TControl::SetAlign(TAlign a) {
    align_ = a;
    if (parent_)
        parent_->Realign();
}

void TControl::SetFont(const TFontSpec& spec) {
    // Starts from the widget's present font, so an empty name or a size of 0 leaves that part as
    // it is; bold and colour are set on every call.
    QFont font = widget_->font();
    if (!spec.Name.empty())
        font.setFamily(ToQ(spec.Name));
    if (spec.PixelSize > 0)
        font.setPixelSize(spec.PixelSize);
    font.setBold(spec.Bold);
    widget_->setFont(font);
    QPalette pal = widget_->palette();
    const QColor color{QRgb(0xFF000000u | spec.Color)};
    // Widgets differ in the role they draw text with: labels use WindowText, buttons ButtonText,
    // and edit fields and lists Text.
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::Text, color);
    widget_->setPalette(pal);
}

void TControl::SetHint(const std::string& hint) {
    hint_ = hint;
    widget_->setToolTip(ToQ(hint));
}

std::string StripAccelerator(const std::string& caption) {
    std::string plain;
    plain.reserve(caption.size());
    for (size_t i = 0; i < caption.size(); ++i) {
        // The mark is skipped and the character after it copied unseen, so a doubled mark yields
        // one: "Save && &Quit" becomes "Save & Quit". A mark at the very end has nothing to skip
        // to and is kept.
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        plain += caption[i];
    }
    return plain;
}

void TControl::SetAccessibleName(const std::string& name) {
    // Set even for an empty name, and not cleared by later caption changes.
    namedByWindow_ = true;
    accessibleName_ = name;
    widget_->setAccessibleName(ToQ(name));
}

void TControl::CaptionChanged(const std::string& caption, TCaptionMarks marks) {
    caption_ = caption;
    if (namedByWindow_)
        return;
    accessibleName_ = marks == cmAccelerator ? StripAccelerator(caption) : caption;
    widget_->setAccessibleName(ToQ(accessibleName_));
}

// A picture's description changes with every redraw; a screen reader hears of real changes only.
void TControl::SetAccessibleDescription(const std::string& text) {
    if (text == accessibleDescription_)
        return;
    accessibleDescription_ = text;
    widget_->setAccessibleDescription(ToQ(text));
}

void TControl::Repaint() {
    widget_->repaint();
}

namespace {

// Runs the container's layout whenever its client widget changes size.
class ResizeHook : public QObject {
public:
    explicit ResizeHook(std::function<void()> onResize) : onResize_(std::move(onResize)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // Qt has already given the widget its new size when this event arrives, so the layout
        // reads the new width and height. Returning false lets the widget handle the event too.
        if (e->type() == QEvent::Resize)
            onResize_();
        return false;
    }

private:
    std::function<void()> onResize_;
};

}  // namespace

TWinControl::TWinControl(TWinControl* parent, QWidget* widget, QWidget* client)
    : TControl(parent, widget), client_(client ? client : widget) {
    resizeHook_ = std::make_unique<ResizeHook>([this] { Realign(); });
    client_->installEventFilter(resizeHook_.get());
}

TWinControl::~TWinControl() {
    // The children refer to this container while they go, so they go first.
    DestroyComponents();
    // The client widget lives on until the base destructor, so the hook is taken off here, before
    // a late resize could run the layout of a half-destroyed container.
    client_->removeEventFilter(resizeHook_.get());
}

void TWinControl::Remove(TControl* c) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
}

int TWinControl::ClientWidth() const {
    return client_->width();
}
int TWinControl::ClientHeight() const {
    return client_->height();
}

void TWinControl::Realign() {
    // Placing a child can lead back here, for instance through SetBounds on an aligned sibling;
    // such a nested call is dropped and the running pass carries on.
    if (realigning_)
        return;
    realigning_ = true;
    const int left = 0, top = 0;
    int right = client_->width(), bottom = client_->height();
    auto place = [](TControl* c, int l, int t, int w, int h) {
        // Writes the fields directly, because SetBounds would ask this container for another
        // layout. Sizes stop at 0 when the earlier controls have used up more room than there is.
        c->left_ = l;
        c->top_ = t;
        c->width_ = std::max(0, w);
        c->height_ = std::max(0, h);
        c->BoundsChanged();
    };
    // Each pass takes its strip off what the earlier ones left. In 800 x 600, a bottom control 20
    // high gets 0, 580, 800, 20, a right one 150 wide gets 650, 0, 150, 580, and the client one 0,
    // 0, 650, 580.
    for (TAlign pass : {alBottom, alRight, alClient}) {
        for (TControl* c : controls_) {
            if (c->align_ != pass || !c->visible_)
                continue;
            switch (pass) {
                case alBottom:
                    place(c, left, bottom - c->height_, right - left, c->height_);
                    bottom -= c->height_;
                    break;
                case alRight:
                    place(c, right - c->width_, top, c->width_, bottom - top);
                    right -= c->width_;
                    break;
                case alClient:
                    // Nothing is subtracted here, so several client controls would all get the
                    // same rectangle.
                    place(c, left, top, right - left, bottom - top);
                    break;
                case alNone:
                    break;
            }
        }
    }
    realigning_ = false;
}
