// morvex-batch: Morvex from the shell. Classifies whole sets, makes image sets of pictures and
// draws sets as pictures, with the same reader, measures and result lines as the windows.
// Plain C++ on the C library: classify, evaluate, label and check start as fast as any small
// program, with no toolkit to load. Reading and writing pictures needs Qt's image formats;
// import, export and report run in morvex-batch-pictures beside it (see PictureCommands.h).

#include <string>
#include <vector>

#include "batch/Check.h"
#include "batch/Classify.h"
#include "batch/Console.h"
#include "batch/Evaluate.h"
#include "batch/Label.h"
#include "batch/PictureCommands.h"
#include "batch/Split.h"

namespace {

const Subcommand* const kCommands[] = {&kClassifyCommand, &kEvaluateCommand, &kImportCommand,
                                       &kExportCommand,   &kLabelCommand,    &kCheckCommand,
                                       &kSplitCommand,    &kReportCommand};

std::string OverallHelp() {
    std::string help =
        "Usage: morvex-batch SUBCOMMAND [options] ...\n"
        "Morvex from the shell: classify whole image sets and evaluate measures on them,\n"
        "make image sets of pictures and arrays, draw them as pictures or write them as\n"
        "arrays, label, check and split set files, and show a classification as one page.\n\n"
        "Subcommands:\n"
        "  classify   the best learning image for every test image\n"
        "  evaluate   how often the nearest learning image has the right label\n"
        "  import     pictures, or a NumPy, IDX or CSV array, to one image set file\n"
        "  export     every image of a set as a PNG picture, or the set as a .npy array\n"
        "  label      the labels of a set's images from a text file\n"
        "  check      the traps in image set files, found by the reader's own rules\n"
        "  split      a set shared out at random into a learning set and a test set\n"
        "  report     one HTML page with every test image beside its best match\n\n"
        "  -h, --help  Displays this help; SUBCOMMAND --help the help of one.\n\n"
        "Exit status: 0 success, 1 a file, picture or calculation failed or check found\n"
        "something, 2 a command line that is not understood.\n\n";
    for (const Subcommand* command : kCommands)
        help += (command == kCommands[0] ? "" : "\n") + SubcommandHelp(*command);
    return help;
}

const Subcommand* Find(const std::vector<std::string>& args) {
    for (const Subcommand* command : kCommands)
        if (!args.empty() && args.front() == command->name)
            return command;
    return nullptr;
}

// Runs the subcommand args name; returns the exit status.
int Run(const std::vector<std::string>& args) {
    if (const Subcommand* command = Find(args))
        return RunSubcommand(*command, args);
    const std::string command = args.empty() ? std::string() : args.front();
    if (command == "-h" || command == "--help" || command == "help") {
        Out(OverallHelp());
        return kExitOk;
    }
    ErrLine(command.empty() ? std::string("no subcommand given")
                            : "unknown subcommand '" + command + "'");
    ErrLine("try 'morvex-batch --help'");
    return kExitUsage;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // A picture subcommand whose line is understood runs in the picture program, started in
    // this process's place before anything here touches the standard streams: it finds them
    // as the caller left them. Its help and its usage errors are answered here.
    if (const Subcommand* command = Find(args);
        command != nullptr && command->run == nullptr && SubcommandWouldRun(*command, args))
        return ExecPictureProgram(argv);

    PrepareProcess();
    const int code = Run(args);
    // Everything printed must have reached standard output before the status says so.
    FlushOut();
    return code;
}
