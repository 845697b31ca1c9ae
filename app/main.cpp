// Morvex: reads the command line, creates the five windows in order and runs the event loop
// until the main window closes.

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <csignal>
#include <cstdio>
#include <optional>

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "forms/About.h"
#include "forms/AppForms.h"
#include "gui/Application.h"

int main(int argc, char* argv[]) {
    const TCommandLine commandLine = ParseCommandLine(argc, argv);
    switch (commandLine.Action) {
        case TCommandLine::ShowHelp:
        case TCommandLine::ShowVersion:
            std::fputs(commandLine.Text.c_str(), stdout);
            return 0;
        case TCommandLine::Refuse:
            std::fputs(commandLine.Text.c_str(), stderr);
            return kUsageExitStatus;
        case TCommandLine::Run:
            break;
    }

    // Qt sees only the program's name, so no file name the user gave is taken for one of Qt's
    // options; Qt's settings come from its environment variables.
    char fallbackName[] = "morvex";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    // A pipe whose reader goes away while Save or Append writes to it gives that write an
    // error ("I/O error 32") to report, instead of ending the program on the spot; so does a
    // write past the file size limit ("I/O error 27"), which would otherwise lose the drawing.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    std::optional<QApplication> qapp;
    {
        const TDisplayCheck displayCheck;
        qapp.emplace(qtArgc, qtArgv);
    }
    QGuiApplication::setDesktopFileName("org.morvex.Morvex");
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ProgramPicture(64))));
    TApplication app;
    CreateAppForms();
    OpenCommandLineSetsWhenShown(commandLine.SetFiles);
    app.Run();
    DestroyAppForms();
    return 0;
}
