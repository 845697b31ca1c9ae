#pragma once
// The application object: creates the forms in order (the first is the main form), runs the
// event loop until the main form closes, and is the one place that catches errors. Every user
// action enters the program through Dispatch; an error there ends the action and is shown in
// the standard error box.

#include <functional>
#include <string>
#include <vector>

class TForm;
class TProgress;

// What the error box says when memory ran out.
inline constexpr const char* kOutOfMemoryText = "Out of memory";

class TApplication {
public:
    // Needs a QApplication to exist already. Sets the global Application.
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The program's title, shown on the error box.
    std::string Title;

    // When set, errors go here instead of the error box (tests record them this way).
    std::function<void(const std::string& text)> OnException;

    // Creates a form, stores it in ref before its OnCreate runs, and makes the first one the
    // main form.
    template <class T>
    void CreateForm(T*& ref) {
        T* form = new T();
        ref = form;
        Register(form);
    }
    // Destroys every form, last created first, and forgets the main form.
    void DestroyForms();

    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs the event loop until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // A file write that waits long enough to show its progress window holds the program open:
    // the writes in progress, innermost last, register themselves for as long as they run.
    void WriteBegins(TProgress* write);
    void WriteEnds(TProgress* write);
    // Whether the program may end now; the main form's Close asks. While a write runs, a box
    // asks the user. On No the write goes on. On Yes the write is cancelled as its own Cancel
    // would cancel it, and once it has ended (its "Writing cancelled" not shown: the user just
    // chose it) the main form is closed again, which ends the program. False in both cases.
    bool MayQuit();

    // Runs one user action; an error it raises is shown (or handed to OnException). The
    // standard library's own errors are shown in the program's words: memory that ran out
    // (std::bad_alloc, a size past what a container holds) as "Out of memory", a system error
    // as the file error of its number.
    void Dispatch(const std::function<void()>& action);

private:
    // Reports an error text: the error box, or OnException when it is set.
    void ShowException(const std::string& text);
    void Register(TForm* form);
    // Asks whether to quit during the write; true for Yes.
    bool AskQuitDuringWrite(const TProgress& write);
    std::vector<TForm*> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::vector<TProgress*> writes_;
    bool askingQuit_ = false;   // the box is open: another quit key asks nothing more
    bool quitPending_ = false;  // Yes was said: quit once the writes have ended
};

extern TApplication* Application;
