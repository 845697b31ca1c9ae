#include "gui/Menus.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/QtSupport.h"

TMainMenu::TMainMenu(TForm* form)
    : TComponent(form), form_(form), bar_(new QMenuBar(form->Widget())) {
    bar_->setNativeMenuBar(false);
    // Menus keep the desktop's font, whatever font the form's text uses.
    bar_->setFont(QApplication::font());
    form->SetMenuBar(bar_);
}

TMenuItem::TMenuItem(TMainMenu* menu, const std::string& caption)
    : TComponent(menu), caption_(caption), form_(menu->form_) {
    menu_ = new QMenu(ToQ(caption), menu->Bar());
    action_ = menu_->menuAction();
    menu->Bar()->addMenu(menu_);
    form_->SetMenuBar(menu->Bar());  // the bar's height may have changed
}

TMenuItem::TMenuItem(TMenuItem* parent, const std::string& caption)
    : TComponent(parent), caption_(caption), form_(parent->form_) {
    if (caption == "-") {
        action_ = parent->menu_->addSeparator();
        return;
    }
    action_ = parent->menu_->addAction(ToQ(caption));
    // Shortcuts are looked up among the window's own actions, open menu or not.
    form_->Widget()->addAction(action_);
    Connect();
}

TMenuItem::TMenuItem(TPopupMenu* popup, const std::string& caption)
    : TComponent(popup), caption_(caption), form_(popup->form_) {
    action_ = popup->menu_->addAction(ToQ(caption));
    Connect();
}

TPopupMenu::TPopupMenu(TForm* form)
    : TComponent(form), form_(form), menu_(new QMenu(form->Widget())) {
    menu_->setFont(QApplication::font());
}

void TPopupMenu::Popup(int X, int Y) {
    menu_->popup(form_->ClientWidget()->mapToGlobal(QPoint(X, Y)));
}

void TMenuItem::Connect() {
    QObject::connect(action_, &QAction::triggered, action_, [this] {
        Application->Dispatch([this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

void TMenuItem::SetShortCut(const std::string& keys) {
    action_->setShortcut(QKeySequence(ToQ(keys)));
    action_->setShortcutContext(Qt::WindowShortcut);
}

void TMenuItem::AddSecondaryShortCut(const std::string& keys) {
    QList<QKeySequence> all = action_->shortcuts();
    all.append(QKeySequence(ToQ(keys)));
    action_->setShortcuts(all);
    action_->setShortcutContext(Qt::WindowShortcut);
}

namespace {

// Sees every key press of the program before any window does. A window's own shortcuts cannot
// serve here: Qt looks them up only while their window is active and not blocked by a modal
// one.
class ApplicationKey : public QObject {
public:
    ApplicationKey(const QKeySequence& keys, QAction* action) : QObject(action), keys_(keys) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->isAutoRepeat() || QKeySequence(key->keyCombination()) != keys_)
            return false;
        key->accept();
        static_cast<QAction*>(parent())->trigger();
        return true;
    }

private:
    QKeySequence keys_;
};

}  // namespace

void TMenuItem::AddApplicationShortCut(const std::string& keys) {
    new ApplicationKey(QKeySequence(ToQ(keys)), action_);
}

void TMenuItem::Click() {
    action_->trigger();
}
