#pragma once
// The main menu of a form and its items. Captions take "&" before the accelerator letter; a
// caption of "-" makes a separator. Choosing an item (mouse, keys, or its shortcut) runs
// OnClick through the application's dispatcher.

#include <string>

#include "gui/Controls.h"

class QAction;
class QMenu;
class QMenuBar;

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TForm* form);
    QMenuBar* Bar() const { return bar_; }

private:
    friend class TMenuItem;
    TForm* form_;
    QMenuBar* bar_;  // a child of the form's window, destroyed with it
};

class TMenuItem : public TComponent {
public:
    // A top-level item of the menu bar.
    TMenuItem(TMainMenu* menu, const std::string& caption);
    // An item of a top-level item's drop-down.
    TMenuItem(TMenuItem* parent, const std::string& caption);

    const std::string& Caption() const { return caption_; }
    // A shortcut such as "Ctrl+F4", active while the form is the active window.
    void SetShortCut(const std::string& keys);
    // A further key that chooses the item; the menu keeps showing the first one.
    void AddSecondaryShortCut(const std::string& keys);
    // A further key that chooses the item from every window of the program, a modal one or an
    // open menu too, as a desktop's quit key does; the menu keeps showing the first one.
    void AddApplicationShortCut(const std::string& keys);
    // Chooses the item the way the user does.
    void Click();

    QAction* Action() const { return action_; }
    QMenu* Menu() const { return menu_; }

    TNotifyEvent OnClick;

private:
    void Connect();
    std::string caption_;
    TForm* form_ = nullptr;
    // Top-level menus belong to the bar, items to their menu; Qt destroys them with the form.
    QMenu* menu_ = nullptr;  // a top-level item's drop-down
    QAction* action_ = nullptr;
};
