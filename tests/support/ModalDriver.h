#pragma once
// Drives modal windows (file dialogs, message boxes, modal forms) from inside the nested event
// loop that shows them. A test schedules the answer before the action that opens the window:
//
//     ModalDriver driver;
//     driver.When<QFileDialog>([](QFileDialog* d) { ModalDriver::AcceptFile(d, path); });
//     FormFigs->MIOpenLS->Click();
//     EXPECT_TRUE(driver.Done());
//
// Each scheduled step polls (a ModalPoller) until the active modal widget is of the asked
// type, then runs once. A step that sees no such window in time records a failure and closes
// whatever modal window is open, so a test never hangs.

#include <QMessageBox>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ModalDriver {
public:
    ModalDriver() = default;
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    template <class W>
    void When(std::function<void(W*)> action, int timeoutMs = 5000) {
        Schedule([](QWidget* w) { return qobject_cast<W*>(w) != nullptr; },
                 [action](QWidget* w) { action(qobject_cast<W*>(w)); }, timeoutMs);
    }
    // For a modal window that is exactly this widget (e.g. a form's window).
    void WhenWidget(QWidget* widget, std::function<void()> action, int timeoutMs = 5000);

    // True when every scheduled step has run.
    bool Done() const;

    // Types name into the file dialog's edit box and presses its accept button.
    static void AcceptFile(QWidget* fileDialog, const std::string& name);
    static void Reject(QWidget* dialog);

    struct SeenBox {
        std::string title;
        std::string text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        std::vector<std::string> buttons;  // texts, in order
        std::string defaultButton;
        std::string escapeButton;
    };
    static SeenBox Read(QMessageBox* box);
    // Presses the button of box whose text is text (with "&" removed).
    static void Press(QMessageBox* box, const std::string& text);

    struct Step;  // one scheduled answer

private:
    void Schedule(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> action,
                  int timeoutMs);
    std::vector<std::shared_ptr<Step>> steps_;
};
