// morvex-batch: Morvex from the shell. Classifies whole sets, makes image sets of pictures and
// draws sets as pictures, with the same reader, measures and result lines as the windows. Qt
// Core and Gui only: it needs no display.

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "batch/Check.h"
#include "batch/Classify.h"
#include "batch/Console.h"
#include "batch/Evaluate.h"
#include "batch/Export.h"
#include "batch/Import.h"
#include "batch/Label.h"
#include "batch/Report.h"

namespace {

QString OverallHelp() {
    return QStringLiteral(
               "Usage: morvex-batch SUBCOMMAND [options] ...\n"
               "Morvex from the shell: classify whole image sets, make image sets of pictures,\n"
               "draw image sets as pictures.\n\n"
               "Subcommands:\n"
               "  classify   the best learning image for every test image\n"
               "  evaluate   how often the nearest learning image has the right label\n"
               "  import     pictures to one image set file\n"
               "  export     every image of a set as a PNG picture\n"
               "  label      the labels of a set's images from a text file\n"
               "  check      the traps in image set files, found by the reader's own rules\n"
               "  report     one HTML page with every test image beside its best match\n\n"
               "  -h, --help  Displays this help; SUBCOMMAND --help the help of one.\n\n"
               "Exit status: 0 success, 1 a file, picture or calculation failed or check found\n"
               "something, 2 a command line that is not understood.\n\n") +
           SubcommandHelp(kClassifyCommand) + "\n" + SubcommandHelp(kEvaluateCommand) + "\n" +
           SubcommandHelp(kImportCommand) + "\n" + SubcommandHelp(kExportCommand) + "\n" +
           SubcommandHelp(kLabelCommand) + "\n" + SubcommandHelp(kCheckCommand) + "\n" +
           SubcommandHelp(kReportCommand);
}

// Qt's image handlers warn on standard error about what they could not read ("libpng error:
// Read Error"); the program names the file and the failure itself, one line each.
void DropQtWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        ErrLine(Bytes(text));
        std::abort();
    }
}

// Runs the subcommand args name; returns the exit status.
int Run(const QStringList& args) {
    const QString command = args.isEmpty() ? QString() : args.first();
    for (const Subcommand* known :
         {&kClassifyCommand, &kEvaluateCommand, &kImportCommand, &kExportCommand, &kLabelCommand,
          &kCheckCommand, &kReportCommand})
        if (command == known->name)
            return RunSubcommand(*known, args);
    if (command == "-h" || command == "--help" || command == "help") {
        Out(OverallHelp().toLatin1().toStdString());
        return kExitOk;
    }
    ErrLine(command.isEmpty() ? std::string("no subcommand given")
                              : "unknown subcommand '" + Bytes(command) + "'");
    ErrLine("try 'morvex-batch --help'");
    return kExitUsage;
}

}  // namespace

int main(int argc, char* argv[]) {
    PrepareProcess();
    qInstallMessageHandler(DropQtWarnings);
    QCoreApplication app(argc, argv);
    // Latin-1 maps every byte of an argument to one character and back, so no file name is
    // lost to the locale's decoding (see Console.h).
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLatin1(argv[i]);

    const int code = Run(args);
    // Everything printed must have reached standard output before the status says so.
    FlushOut();
    return code;
}
