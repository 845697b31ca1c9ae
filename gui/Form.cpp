#include "gui/Form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>

#include "gui/Application.h"
#include "gui/Buttons.h"
#include "gui/QtSupport.h"

// A QDialog gives every form the default button on Enter and Enter on a focused button. What
// it does by itself on Escape (hide) and on the close box (reject) is replaced by the form's
// own rules.
class TFormWindow : public QDialog {
public:
    TForm* form = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QDialog::resizeEvent(e);
        if (form)
            form->FrameResized();
    }
    void changeEvent(QEvent* e) override {
        QDialog::changeEvent(e);
        if (form && e->type() == QEvent::WindowStateChange)
            form->WindowStateChanged();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            if (form)
                form->PressCancelButton();
            e->accept();
            return;
        }
        QDialog::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        if (form)
            Application->Dispatch([this] { form->Close(); });
    }
    void dragEnterEvent(QDragEnterEvent* e) override { TakeDrag(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { TakeDrag(e); }
    void dropEvent(QDropEvent* e) override {
        if (!TakeDrag(e))
            return;
        // The handler may open boxes and menus: it runs after the file manager has been told
        // that the drop is done, not inside the drop, which the file manager waits on.
        const std::vector<std::string> files = form->DroppableFiles(e->mimeData());
        const QPoint at = form->ClientWidget()->mapFrom(this, e->position().toPoint());
        QTimer::singleShot(0, this, [this, files, at] {
            if (form && form->OnDropFiles)
                Application->Dispatch([&] { form->OnDropFiles(form, files, at.x(), at.y()); });
        });
    }

private:
    bool TakeDrag(QDropEvent* e) {
        if (!form || form->DroppableFiles(e->mimeData()).empty()) {
            e->ignore();
            return false;
        }
        e->acceptProposedAction();
        return true;
    }

public:
    void reject() override {
        if (form)
            Application->Dispatch([this] { form->Close(); });
    }
};

namespace {

// Every form is a QDialog underneath, but only a dialog-bordered one is a dialog to a screen
// reader; the others are plain windows (the main window above all).
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(TFormWindow* w) : QAccessibleWidget(w, QAccessible::Window) {}
    QAccessible::Role role() const override {
        const TForm* form = static_cast<TFormWindow*>(widget())->form;
        return form && form->BorderStyle() == bsDialog ? QAccessible::Dialog : QAccessible::Window;
    }
};

QAccessibleInterface* FormAccessibleFor(const QString&, QObject* object) {
    if (auto* w = dynamic_cast<TFormWindow*>(object))
        return new FormAccessible(w);
    return nullptr;
}

std::vector<TBitBtn*> AllButtons(const TWinControl* c) {
    std::vector<TBitBtn*> found;
    std::function<void(const TWinControl*)> walk = [&](const TWinControl* w) {
        for (TControl* child : w->Controls()) {
            if (auto* b = dynamic_cast<TBitBtn*>(child))
                found.push_back(b);
            if (auto* sub = dynamic_cast<TWinControl*>(child))
                walk(sub);
        }
    };
    walk(c);
    return found;
}

// Where a window of frame size `size` stands beside the frame `anchor` inside the screen's
// `area`, and where the anchor then stands; none when the two are wider than the area.
struct BesidePlace {
    QPoint window;
    QPoint anchor;
};

std::optional<BesidePlace> PlaceBeside(const QRect& anchor, const QSize& size, const QRect& area) {
    if (anchor.width() + size.width() > area.width())
        return std::nullopt;
    const int rightRoom = area.x() + area.width() - (anchor.x() + anchor.width());
    const int leftRoom = anchor.x() - area.x();
    bool right = true;
    int anchorX = anchor.x();
    if (rightRoom >= size.width()) {
        right = true;
    } else if (leftRoom >= size.width()) {
        right = false;
    } else {
        // The two fit side by side, but only once the anchor moves over: the shorter way, and
        // never out of the area, as the rooms on its two sides add up to enough.
        const int rightShort = size.width() - rightRoom;
        const int leftShort = size.width() - leftRoom;
        right = rightShort <= leftShort;
        anchorX = right ? anchor.x() - rightShort : anchor.x() + leftShort;
    }
    const int x = right ? anchorX + anchor.width() : anchorX - size.width();
    const int bottomMost = area.y() + area.height() - size.height();
    const int y = std::max(area.y(), std::min(anchor.y(), bottomMost));
    return BesidePlace{{x, y}, {anchorX, anchor.y()}};
}

}  // namespace

struct TForm::Parts {
    TFormWindow* dialog;
    QWidget* client;
};

TForm::TForm() : TForm(MakeParts()) {}

TForm::TForm(Parts parts) : TWinControl(nullptr, parts.dialog, parts.client) {
    parts.dialog->form = this;
    InstallAccessibleFactory(FormAccessibleFor);
    SetVisibleField(false);
    SetBorderStyle(bsSizeable);
}

TForm::Parts TForm::MakeParts() {
    auto* dialog = new TFormWindow();
    auto* client = new QWidget(dialog);
    return {dialog, client};
}

TForm::~TForm() {
    Widget<TFormWindow>()->form = nullptr;
    if (loop_)
        loop_->quit();
}

void TForm::SetCaption(const std::string& caption) {
    Widget()->setWindowTitle(ToQ(caption));
    CaptionChanged(caption, cmNone);
}

void TForm::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
    LayoutFrame();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    switch (style) {
        case bsSizeable:
            borderIcons_ = biSystemMenu | biMinimize | biMaximize;
            break;
        case bsSingle:
            borderIcons_ = biSystemMenu | biMinimize;
            break;
        case bsDialog:
            borderIcons_ = biSystemMenu;
            break;
    }
    ApplyWindowFlags();
    LayoutFrame();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
    borderIcons_ = icons;
    ApplyWindowFlags();
    LayoutFrame();
}

void TForm::ApplyWindowFlags() {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (borderStyle_ == bsDialog) {
        flags = (flags & ~Qt::Window) | Qt::Dialog;
    } else {
        if (borderIcons_ & biMinimize)
            flags |= Qt::WindowMinimizeButtonHint;
        if (borderIcons_ & biMaximize)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    Widget()->setWindowFlags(flags);
}

void TForm::SetMenuBar(QMenuBar* bar) {
    menuBar_ = bar;
    LayoutFrame();
}

// The window is the menu bar stacked on the client area; a fixed border pins that size.
void TForm::LayoutFrame() {
    const int menuHeight = menuBar_ ? menuBar_->sizeHint().height() : 0;
    if (menuBar_)
        menuBar_->setGeometry(0, 0, clientWidth_, menuHeight);
    ClientWidget()->setGeometry(0, menuHeight, clientWidth_, clientHeight_);
    QWidget* w = Widget();
    if (borderStyle_ == bsSizeable) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w->resize(clientWidth_, clientHeight_ + menuHeight);
    } else {
        PinSize();
    }
    Realign();
}

// Maximised, a fixed border lets the window take the screen; its components keep their design
// places, so nothing that was not there before (a stretched picture above all) appears.
void TForm::PinSize() {
    const int menuHeight = menuBar_ ? menuBar_->sizeHint().height() : 0;
    QWidget* w = Widget();
    if (w->isMaximized()) {
        w->setMinimumSize(clientWidth_, clientHeight_ + menuHeight);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        w->setFixedSize(clientWidth_, clientHeight_ + menuHeight);
    }
}

void TForm::WindowStateChanged() {
    if (borderStyle_ != bsSizeable)
        PinSize();
}

void TForm::FrameResized() {
    const int menuHeight = menuBar_ ? menuBar_->sizeHint().height() : 0;
    QWidget* w = Widget();
    if (menuBar_)
        menuBar_->setGeometry(0, 0, w->width(), menuHeight);
    if (borderStyle_ == bsSizeable)
        ClientWidget()->setGeometry(0, menuHeight, w->width(),
                                    std::max(0, w->height() - menuHeight));
    else
        ClientWidget()->setGeometry(0, menuHeight, clientWidth_, clientHeight_);
}

void TForm::CentreOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QWidget* w = Widget();
    const QSize frame = w->frameGeometry().size();
    w->move(area.x() + (area.width() - frame.width()) / 2,
            area.y() + (area.height() - frame.height()) / 2);
}

bool TForm::PlaceBesideAnchor() {
    if (!anchor_ || !anchor_->Visible())
        return false;
    QWidget* anchor = anchor_->Widget();
    QWidget* w = Widget();
    if (anchor->isMinimized() || !anchor->isVisible())
        return false;
    QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect anchorFrame = anchor->frameGeometry();
    // Until the window has been shown its frame is unknown: the window manager gives it the
    // same frame as the anchor's (none without a window manager).
    const QWidget* framed = w->isVisible() ? w : anchor;
    const QSize frameExtra = framed->frameGeometry().size() - framed->geometry().size();
    const std::optional<BesidePlace> place =
        PlaceBeside(anchorFrame, w->size() + frameExtra, screen->availableGeometry());
    if (!place)
        return false;
    if (place->anchor != anchorFrame.topLeft())
        anchor->move(place->anchor);
    w->move(place->window);
    return true;
}

void TForm::DoCreate() {
    if (OnCreate)
        OnCreate(this);
}

void TForm::Show() {
    QWidget* w = Widget();
    if (!Visible()) {
        SetVisibleField(true);
        // An error in OnShow is reported, and the window appears all the same.
        Application->Dispatch([this] {
            if (OnShow)
                OnShow(this);
        });
        const bool first = !placed_;
        placed_ = true;
        const bool beside = PlaceBesideAnchor();
        const bool centre = !beside && first && centred_;
        if (centre)
            CentreOnScreen();
        w->show();
        // The frame's size is known only once the window is shown.
        if (beside)
            PlaceBesideAnchor();
        else if (centre)
            CentreOnScreen();
    }
    ActivateWindow(w);
}

void TForm::HideWindow() {
    QWidget* w = Widget();
    const bool hadKeyboard =
        QApplication::activeWindow() == w ||
        (w->windowHandle() && QGuiApplication::focusWindow() == w->windowHandle());
    SetVisibleField(false);
    w->hide();
    // Without a window manager the keyboard would go to no window at all.
    if (hadKeyboard && !loop_)
        if (QWidget* back = UserWindow())
            ActivateWindow(back);
}

void TForm::SetVisible(bool v) {
    if (v) {
        Show();
        return;
    }
    HideWindow();
    if (loop_ && modalResult_ == mrNone)
        SetModalResult(mrCancel);
}

TModalResult TForm::ShowModal() {
    const TModalReturn back;
    QWidget* w = Widget();
    if (Visible()) {
        SetVisibleField(false);
        w->hide();
    }
    modalResult_ = mrNone;
    w->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    loop_ = &loop;
    Show();
    if (modalResult_ == mrNone)
        loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
    SetVisibleField(false);
    w->hide();
    w->setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TForm::SetModalResult(TModalResult r) {
    modalResult_ = r;
    if (loop_ && r != mrNone) {
        // Hidden now rather than once the loop has unwound: the program quits only when no
        // window stands open, and a quit asked for from this window closes it this way.
        SetVisibleField(false);
        Widget()->hide();
        loop_->quit();
    }
}

void TForm::Close() {
    if (loop_) {
        SetModalResult(mrCancel);
        return;
    }
    const bool main = Application && Application->MainForm() == this;
    if (main && !Application->MayQuit())
        return;
    HideWindow();
    if (main)
        Application->Terminate();
}

void TForm::SetTabOrder(std::initializer_list<const TControl*> controls) {
    const TControl* previous = nullptr;
    for (const TControl* c : controls) {
        if (previous)
            QWidget::setTabOrder(previous->Widget(), c->Widget());
        previous = c;
    }
}

void TForm::SetAcceptFiles(int maxFiles) {
    maxDropFiles_ = std::max(maxFiles, 0);
    Widget()->setAcceptDrops(maxDropFiles_ > 0);
}

namespace {

// The name of a dropped local file as its bytes, which is what the command line hands over. A
// file manager percent-encodes each byte of a name beyond plain ASCII, whether or not the name
// is UTF-8; Qt's toLocalFile decodes the bytes as UTF-8 and puts U+FFFD for those that are
// none, which names another file or none. So the bytes are taken from the encoded path. A name
// that would hold a NUL is none: the system would read it as the shorter name before the NUL.
std::optional<std::string> LocalFileBytes(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    // Another machine's file, which Qt names "//host/path"; localhost is this machine.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        return QFile::encodeName(url.toLocalFile()).toStdString();
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty() || bytes.contains('\0'))
        return std::nullopt;
    return bytes.toStdString();
}

}  // namespace

std::vector<std::string> TForm::DroppableFiles(const QMimeData* data) const {
    // Qt hands drags to a window that a modal one blocks all the same.
    const QWidget* modal = QApplication::activeModalWidget();
    if (!data || !data->hasUrls() || (modal && modal != Widget()))
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || urls.size() > maxDropFiles_)
        return {};
    std::vector<std::string> files;
    for (const QUrl& url : urls) {
        std::optional<std::string> name = LocalFileBytes(url);
        if (!name)
            return {};
        files.push_back(std::move(*name));
    }
    return files;
}

void TForm::PressCancelButton() {
    for (TBitBtn* b : AllButtons(this)) {
        if (b->Cancel() && b->Visible()) {
            b->Click();
            return;
        }
    }
}
