#pragma once
// A window. Modeless with Show (made visible, raised, activated; OnShow only when it was
// hidden), modal with ShowModal (a nested event loop that ends when ModalResult is set; the
// window is hidden again and the result returned). Close hides the window, ends a modal showing
// with mrCancel, and ends the program when it is the main form (while a file is being written,
// once the user has said so: TApplication::MayQuit).

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "gui/Controls.h"

class QEventLoop;
class QMenuBar;
class QMimeData;
class TBitBtn;

enum TFormBorderStyle {
    bsSizeable,  // resizable, minimise and maximise buttons
    bsSingle,    // fixed size, minimise button
    bsDialog,    // fixed size, no minimise or maximise button
};

// The title-bar buttons beside the close box. A border style brings its usual set; a fixed
// border may still ask for a maximise button, and then a maximised window shows its design
// layout at its place with window background around it.
using TBorderIcons = uint8_t;
constexpr TBorderIcons biSystemMenu = 1u << 0;
constexpr TBorderIcons biMinimize = 1u << 1;
constexpr TBorderIcons biMaximize = 1u << 2;

// Local files dropped on a form, with their names in the order the file manager gave them (each
// name as its bytes, as the command line gives them, whether or not it is UTF-8) and the drop
// point in the form's client coordinates.
using TDropFilesEvent =
    std::function<void(TObject* Sender, const std::vector<std::string>& FileNames, int X, int Y)>;

class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;

    void SetCaption(const std::string& caption);
    using TControl::Caption;

    // The client area below the menu.
    void SetClientSize(int width, int height);
    void SetBorderStyle(TFormBorderStyle style);
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    // After SetBorderStyle, which brings its own set. A dialog border has no minimise or
    // maximise button whatever is asked.
    void SetBorderIcons(TBorderIcons icons);
    // Centred on the screen the first time it is shown.
    void SetCentred(bool centred) { centred_ = centred; }
    // Opens beside anchor, so that neither window hides the other, each time it goes from
    // hidden to shown: at the anchor's right where the screen has room, else at its left.
    // Where neither side has room but the screen is wide enough for the two, the anchor moves
    // over as little as it must. On a narrower screen, or while the anchor is hidden or
    // minimised, the form is placed as SetCentred says.
    void SetPlacedBeside(const TForm* anchor) { anchor_ = anchor; }
    // Tab moves the keyboard focus through these controls in the order given, instead of the
    // order they were created in.
    void SetTabOrder(std::initializer_list<const TControl*> controls);

    void Show();
    // Visible true shows the form like Show, false hides it like Close.
    void SetVisible(bool v) override;
    TModalResult ShowModal();
    void Close();
    // Setting a result other than mrNone ends a modal showing.
    void SetModalResult(TModalResult r);
    TModalResult ModalResult() const { return modalResult_; }

    // Takes drops of 1 to maxFiles local files; any other drop (more files, a web address, a
    // text) is refused, and so is every drop while a modal window is open. 0 takes none.
    void SetAcceptFiles(int maxFiles);

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    // Runs once the drop has finished, as a user action of its own.
    TDropFilesEvent OnDropFiles;

private:
    friend class TApplication;  // creates the form
    friend class TMainMenu;     // puts its bar on the form
    friend class TMenuItem;
    friend class TFormWindow;  // the Qt window, which reports its events

    // Puts the menu bar above the client area.
    void SetMenuBar(QMenuBar* bar);

    // Runs OnCreate; TApplication::CreateForm calls it once the form is built.
    void DoCreate();
    // The window changed size: the menu and the client area follow (a fixed border keeps the
    // client area at its design size).
    void FrameResized();
    // Maximised or back: a fixed border gives up its pinned size only while maximised.
    void WindowStateChanged();
    // Escape: presses the visible cancel button if there is one.
    void PressCancelButton();
    // The names of the files a drag brings, or none when the form does not take it.
    std::vector<std::string> DroppableFiles(const QMimeData* data) const;

    struct Parts;
    static Parts MakeParts();
    explicit TForm(Parts parts);
    void LayoutFrame();
    void ApplyWindowFlags();
    void PinSize();
    // Hides the window; if it had the keyboard, the window the user was in before gets it.
    void HideWindow();
    void CentreOnScreen();
    // False, and nothing moved, when the form cannot stand beside its anchor now.
    bool PlaceBesideAnchor();

    QMenuBar* menuBar_ = nullptr;
    int clientWidth_ = 0, clientHeight_ = 0;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    bool centred_ = false;
    const TForm* anchor_ = nullptr;
    int maxDropFiles_ = 0;
    bool placed_ = false;
    TModalResult modalResult_ = mrNone;
    QEventLoop* loop_ = nullptr;
};
