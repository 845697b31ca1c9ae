#pragma once
// One subcommand's command line: its help, the parsing of what it was given and the usage
// errors, and the running of its body once the line has been understood.

#include <string>
#include <vector>

#include "batch/OptionParser.h"

// One subcommand's command line: its synopsis and description for the help, and its options.
class TSubcommandLine {
public:
    TSubcommandLine(std::string name, std::string synopsis, std::string description);

    TOptionParser& Parser() { return parser_; }
    const TOptionParser& Parser() const { return parser_; }
    // The help of this subcommand: synopsis, description, options and arguments.
    std::string HelpText() const;

    // Parses args (the subcommand's name first). Returns true when the subcommand should run;
    // otherwise *exitCode holds the exit code and the help or the error has been printed.
    bool Parse(const std::vector<std::string>& args, int* exitCode);
    // Whether args (the subcommand's name first) are understood and ask for no help: the line
    // would run. Prints nothing.
    bool WouldRun(const std::vector<std::string>& args);
    // The value of an integer option in [min, max], or of a missing option its fallback; a
    // value outside the range or no number prints a usage error and returns false.
    bool IntOption(const std::string& name, int min, int max, int fallback, int* value,
                   int* exitCode) const;
    // A usage error: prints it with a pointer to the help and returns the exit code for it.
    int UsageError(const std::string& text) const;
    // The arguments Parse was given, the subcommand's name first, as the shell passed them.
    const std::vector<std::string>& Args() const { return args_; }

private:
    std::string name_, synopsis_, description_;
    std::vector<std::string> args_;
    TOptionParser parser_;
};

// A subcommand's command line: its name, what its help says (synopsis and description) and its
// options. Subcommands.h gives each the rest of its row.
struct TSubcommand {
    std::string name, synopsis, description;
    void (*declareOptions)(TOptionParser& parser);
};

// The help of command, for its --help and the program's overall help.
std::string SubcommandHelp(const TSubcommand& command);
// Parses args (the subcommand's name first) and runs run on them, unless they asked for the help
// or were not understood. Returns the exit code.
int RunSubcommand(const TSubcommand& command, int (*run)(const TSubcommandLine& line),
                  const std::vector<std::string>& args);
// Whether args would run command (see TSubcommandLine::WouldRun).
bool SubcommandWouldRun(const TSubcommand& command, const std::vector<std::string>& args);
