#pragma once
// A window. Modeless with Show (made visible, raised, activated; OnShow only when it was
// hidden), modal with ShowModal (a nested event loop that ends when ModalResult is set; the
// window is hidden again and the result returned). Close hides the window, ends a modal showing
// with mrCancel, and ends the program when it is the main form.

#include <string>

#include "gui/Controls.h"

class QDialog;
class QEventLoop;
class QMenuBar;
class TBitBtn;

enum TFormBorderStyle {
    bsSizeable,  // resizable, minimise and maximise buttons
    bsSingle,    // fixed size, minimise button
    bsDialog,    // fixed size, no minimise or maximise button
};

class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;

    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }

    // The client area below the menu.
    void SetClientSize(int width, int height);
    void SetBorderStyle(TFormBorderStyle style);
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    // Centred on the screen the first time it is shown.
    void SetCentred(bool centred) { centred_ = centred; }

    void Show();
    // Visible true shows the form like Show, false hides it like Close.
    void SetVisible(bool v) override;
    TModalResult ShowModal();
    void Close();
    bool Modal() const { return loop_ != nullptr; }
    // Setting a result other than mrNone ends a modal showing.
    void SetModalResult(TModalResult r);
    TModalResult ModalResult() const { return modalResult_; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;

    QDialog* Dialog() const;
    // Called by TMainMenu: puts the menu bar above the client area.
    void SetMenuBar(QMenuBar* bar);

    // Runs OnCreate; TApplication::CreateForm calls it once the form is built.
    void DoCreate();
    // The window changed size: the menu and the client area follow.
    void FrameResized();
    // Escape: presses the visible, enabled cancel button if there is one.
    void PressCancelButton();

private:
    struct Parts;
    static Parts MakeParts();
    explicit TForm(Parts parts);
    void LayoutFrame();
    // Hides the window; if it had the keyboard, the window the user was in before gets it.
    void HideWindow();
    void CentreOnScreen();

    std::string caption_;
    QMenuBar* menuBar_ = nullptr;
    int clientWidth_ = 0, clientHeight_ = 0;
    TFormBorderStyle borderStyle_ = bsSizeable;
    bool centred_ = false;
    bool placed_ = false;
    TModalResult modalResult_ = mrNone;
    QEventLoop* loop_ = nullptr;
};
