// morvex-batch: Morvex from the shell. Classifies whole sets, makes image sets of pictures and
// draws sets as pictures, with the same reader, measures and result lines as the windows.
// Plain C++ on the C library: classify, evaluate, label, check and report start as fast as any
// small program, with no toolkit to load (the report writes its PNGs with libpng). Reading and
// writing pictures in every format needs Qt's image formats; import and export run in
// morvex-batch-pictures beside it (see PictureProgram.h).

#include <string>
#include <vector>

#include "batch/Console.h"
#include "batch/PictureProgram.h"
#include "batch/Subcommands.h"

namespace {

std::string OverallHelp() {
    std::string help =
        "Usage: morvex-batch SUBCOMMAND [options] ...\n"
        "Morvex from the shell: classify whole image sets and evaluate measures on them,\n"
        "make image sets of pictures and arrays, draw them as pictures or write them as\n"
        "arrays, label, check and split set files, and show a classification as one page.\n\n";
    help += SubcommandList();
    help +=
        "\n"
        "  -h, --help  Displays this help; SUBCOMMAND --help the help of one.\n\n"
        "Exit status: 0 success, 1 a file, picture or calculation failed or check found\n"
        "something, 2 a command line that is not understood.\n\n";
    bool first = true;
    for (const TSubcommandRow& row : Subcommands()) {
        if (!first)
            help += '\n';
        first = false;
        help += SubcommandHelp(row.Command);
    }
    return help;
}

// Runs the subcommand args name; returns the exit status.
int Run(const std::vector<std::string>& args) {
    if (const TSubcommandRow* row = FindSubcommand(args))
        return RunSubcommand(row->Command, row->Run, args);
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
    if (const TSubcommandRow* row = FindSubcommand(args); row != nullptr &&
                                                          row->Program == TProgram::Pictures &&
                                                          SubcommandWouldRun(row->Command, args))
        return ExecPictureProgram(argv);

    PrepareProcess();
    const int code = Run(args);
    // Everything printed must have reached standard output before the status says so.
    FlushOut();
    return code;
}
