#pragma once
// File dialogs and the message box.
//
// TOpenDialog and TSaveDialog run Qt's own (non-native) file dialog, so the file name is typed
// in a plain edit box on every desktop. The filter is "description|patterns|description|
// patterns...", patterns separated by ";". The dialog opens with the name chosen last and
// keeps the new one; where one dialog serves commands of different filters, a name chosen
// under another filter than the one set now belongs to the other command, and the dialog
// opens in its folder with no name. Neither adds an extension; the open dialog also accepts a name
// that does not exist (reading it then reports the error). The save dialog asks before an existing
// file is replaced only where the window asks for it (SetOverwritePrompt).
//
// What the user types is one file name exactly as typed, double quotes included (a relative
// name is taken in the folder shown); a name picked in the list is the file picked. Listing a
// folder never opens a file in it: files are told apart by their name and file type only, so
// no pipe, device or special file can block the dialog or be read by being listed.

#include <string>
#include <string_view>
#include <vector>

#include "base/VisibleText.h"

#include "gui/Controls.h"

class TCommonFileDialog : public TComponent {
public:
    // The first entry is selected when the dialog opens.
    void SetFilter(const std::string& filter) { filter_ = filter; }
    const std::string& Filter() const { return filter_; }
    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& FileName() const { return fileName_; }
    // A name given here is offered to whichever command runs the dialog next.
    void SetFileName(const std::string& name) {
        fileName_ = name;
        chosenUnder_.clear();
    }

    // Runs the dialog modally; true when the user chose a file (FileName is then set).
    bool Execute();

    // The filter as Qt's name filters, e.g. "Image files (*.img)".
    static std::vector<std::string> NameFilters(const std::string& filter);

protected:
    TCommonFileDialog(TComponent* owner, bool save) : TComponent(owner), save_(save) {}
    bool overwritePrompt_ = false;

private:
    bool save_;
    std::string filter_;
    std::string title_;
    std::string fileName_;
    std::string chosenUnder_;  // the filter in force when fileName_ was chosen, if it was
};

class TOpenDialog : public TCommonFileDialog {
public:
    explicit TOpenDialog(TComponent* owner) : TCommonFileDialog(owner, false) {}
};

class TSaveDialog : public TCommonFileDialog {
public:
    explicit TSaveDialog(TComponent* owner) : TCommonFileDialog(owner, true) {}
    // When set, choosing an existing file (a regular one, or a link to one) asks whether to
    // replace it: No is the default and returns to the dialog.
    void SetOverwritePrompt(bool ask) { overwritePrompt_ = ask; }
};

// The one message box the windows show: a warning with an OK button.
enum TMsgDlgType { mtWarning };
enum TMsgDlgBtn { mbOK };

// A modal message box centred on the screen, captioned "Warning" with the warning icon and one
// OK button that is both the default and the cancel button. Returns mrOK once it is closed.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type,
                        const std::vector<TMsgDlgBtn>& buttons);
