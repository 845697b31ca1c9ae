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

// A menu that pops up at a point of its form, such as where files were dropped. Its items are
// TMenuItems made with it as their parent.
class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TForm* form);
    // Shows the menu at (X, Y) of the form's client area and returns at once: choosing an item
    // runs its OnClick; Escape or a click elsewhere closes the menu and runs nothing.
    void Popup(int X, int Y);
    QMenu* Menu() const { return menu_; }

private:
    friend class TMenuItem;
    TForm* form_;
    QMenu* menu_;  // a child of the form's window, destroyed with it
};

class TMenuItem : public TComponent {
public:
    // A top-level item of the menu bar.
    TMenuItem(TMainMenu* menu, const std::string& caption);
    // An item of a top-level item's drop-down.
    TMenuItem(TMenuItem* parent, const std::string& caption);
    // An item of a popup menu.
    TMenuItem(TPopupMenu* popup, const std::string& caption);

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
