#pragma once
// What main() does around the windows: reaching the display, and opening the set files named
// on the command line.

#include <string>
#include <vector>

// While one exists, Qt's messages are held back; if Qt then gives up because it cannot reach
// a window system, the program says so in one line on standard error and exits with status 1,
// instead of Qt's abort and its advice to reinstall. Once the QApplication stands, the
// destructor hands the held messages on to standard error.
class TDisplayCheck {
public:
    TDisplayCheck();
    ~TDisplayCheck();
    TDisplayCheck(const TDisplayCheck&) = delete;
    TDisplayCheck& operator=(const TDisplayCheck&) = delete;
};

// The one line said when there is no display, from QT_QPA_PLATFORM and DISPLAY.
std::string NoDisplayMessage();

// Opens files[0] as the learning set and files[1] as the test set, as OpenSetFiles does; the
// main window has the keyboard after.
void OpenCommandLineSets(const std::vector<std::string>& files);
// The same, once the event loop runs: TApplication::Run shows the main window first, so the
// files open in a window the user already sees, and an error box has a window to stand over.
void OpenCommandLineSetsWhenShown(const std::vector<std::string>& files);
