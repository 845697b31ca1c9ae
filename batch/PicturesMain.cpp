// morvex-batch-pictures: the part of morvex-batch that reads and writes pictures, with Qt's
// image formats. morvex-batch starts it in its own place for import and export, with the
// command line unchanged; it is not meant to be started by hand.

#include <QCoreApplication>
#include <QString>

#include <malloc.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batch/Console.h"
#include "batch/Subcommands.h"

namespace {

// Qt's image handlers warn on standard error about what they could not read ("libpng error:
// Read Error"); the program names the file and the failure itself, one line each.
void DropQtWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        ErrLine(text.toLatin1().toStdString());
        std::abort();
    }
}

// Runs the picture subcommand args name; returns the exit status.
int Run(const std::vector<std::string>& args) {
    if (const TSubcommandRow* row = FindSubcommand(args); row != nullptr && row->Run != nullptr)
        return RunSubcommand(row->Command, row->Run, args);
    ErrLine(args.empty() ? std::string("no subcommand given")
                         : "unknown subcommand '" + args.front() + "'");
    ErrLine("try 'morvex-batch --help'");
    return kExitUsage;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The PNG writer takes a few hundred kilobytes for every picture and gives them back: at the
    // default threshold each picture grew and shrank the heap again, two system calls and fresh
    // pages each, which was more than the encoding itself. The program ends soon after.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    PrepareProcess();
    qInstallMessageHandler(DropQtWarnings);
    QCoreApplication app(argc, argv);
    const int code = Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    // Everything printed must have reached standard output before the status says so.
    FlushOut();
    return code;
}
