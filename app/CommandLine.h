#pragma once
// The program's command line: morvex [--help] [--version] [LEARNING-SET [TEST-SET]].
// Parsed before anything needs a display, so --help, --version and a wrong option work over
// a plain terminal too.

#include <string>
#include <vector>

struct TCommandLine {
    enum TAction { Run, ShowHelp, ShowVersion, Refuse };
    TAction Action = Run;
    // ShowHelp, ShowVersion: the text for standard output. Refuse: the error line and the usage
    // for standard error.
    std::string Text;
    // The learning set and then the test set to open, as given (bytes of argv, no re-encoding,
    // so any file name the shell can pass arrives unchanged).
    std::vector<std::string> SetFiles;
};

// argv[0] names the program in the usage line.
TCommandLine ParseCommandLine(int argc, const char* const argv[]);

// The exit status for a refused command line.
inline constexpr int kUsageExitStatus = 2;
