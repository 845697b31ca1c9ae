#pragma once
// What the form layer's own sources share about Qt. The windows never include this header: they
// see components, and only the layer sees the widgets behind them.

#include <QAccessible>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

// Texts cross into Qt as UTF-8.
inline QString ToQ(const std::string& s) {
    return QString::fromStdString(s);
}

// A caption as it is read out: without the "&" that marks the accelerator letter ("&&" is a
// literal "&").
std::string StripAccelerator(const std::string& caption);

// Qt asks each installed factory for the screen-reader view of every widget, so each is installed
// once, by the first component that needs it.
void InstallAccessibleFactory(QAccessible::InterfaceFactory factory);

// The keyboard's way back. A window manager gives the keyboard to another window when the one
// that had it closes; without one (a bare X server, the offscreen platform) nothing does, and a
// keyboard user is left without a window to type into. So the layer remembers the order in
// which its windows were active and, whenever a window or box closes, gives the keyboard back
// to the one the user was in.
//
// Qt's own idea of the active window lags behind the platform's: just after a window closes it
// can still name the closed window, or none, until the platform's focus events arrive. So the
// window to return to is taken from the remembered order, never from that momentary state.

// Starts remembering which window is active; TApplication calls it once.
void TrackActiveWindows();
// The visible window that was active last, or null.
QWidget* UserWindow();
// Gives window w the keyboard now, also where Qt believes it has it already.
void ActivateWindow(QWidget* w);

// Held while a modal window (dialog, message box, modal form) runs: when it closes, the window
// the user was in when it opened has the keyboard again (or, if that one has gone, the one
// active before it).
class TModalReturn {
public:
    TModalReturn();
    ~TModalReturn();
    TModalReturn(const TModalReturn&) = delete;
    TModalReturn& operator=(const TModalReturn&) = delete;

private:
    QPointer<QWidget> window_;
};
