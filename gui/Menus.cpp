#include "gui/Menus.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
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

void TMenuItem::Click() {
    action_->trigger();
}
