// Morvex: creates the five windows in order and runs the event loop until the main window
// closes.

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <csignal>

#include "forms/About.h"
#include "forms/AppForms.h"
#include "gui/Application.h"

int main(int argc, char* argv[]) {
    // A pipe whose reader goes away while Save or Append writes to it gives that write an
    // error ("I/O error 32") to report, instead of ending the program on the spot.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication qapp(argc, argv);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ProgramPicture(64))));
    TApplication app;
    CreateAppForms();
    app.Run();
    DestroyAppForms();
    return 0;
}
