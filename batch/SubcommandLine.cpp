/*
 * Turns a subcommand's words into either a run of its body or an exit code. RunSubcommand builds a
 * TDeclaredLine, which has the command add its options to the parser, and calls Parse; the body
 * then reads its options from that same line. SubcommandHelp and SubcommandWouldRun each build a
 * line of their own, so no parsed state passes between them.
 */
#include "batch/SubcommandLine.h"

#include <new>
#include <utility>

#include "batch/ErrorLines.h"
#include "batch/ExitStatus.h"
#include "batch/StandardStreams.h"

TSubcommandLine::TSubcommandLine(std::string name, std::string synopsis, std::string description)
    : name_(std::move(name)), synopsis_(std::move(synopsis)), description_(std::move(description)) {
    // Added in the constructor, so --help is declared before the command's own options.
    parser_.AddOption({"help", "Displays this help.", "", "h"});
}

std::string TSubcommandLine::HelpText() const {
    return "Usage: " + std::string(kProgramName) + " " + synopsis_ + "\n" + description_ + "\n\n" +
           parser_.HelpText();
}

bool TSubcommandLine::Parse(const std::vector<std::string>& args, int* exitCode) {
    args_ = args;
    if (!parser_.Parse(args)) {
        *exitCode = UsageError(parser_.ErrorText());
        return false;
    }
    if (parser_.IsSet("help")) {
        Out(HelpText());
        *exitCode = kExitOk;
        return false;
    }
    return true;
}

// Goes to the parser directly because Parse would print the help or the error. args_ stays as it
// was.
bool TSubcommandLine::WouldRun(const std::vector<std::string>& args) {
    return parser_.Parse(args) && !parser_.IsSet("help");
}

// On failure only *exitCode is set, on success only *value. The fallback is not checked against
// min and max.
bool TSubcommandLine::IntOption(const std::string& name, int min, int max, int fallback, int* value,
                                int* exitCode) const {
    if (!parser_.IsSet(name)) {
        *value = fallback;
        return true;
    }
    int v = 0;
    const std::string text = parser_.Value(name);
    if (!ParseInt(text, &v) || v < min || v > max) {
        *exitCode = UsageError("--" + name + " takes a whole number from " + std::to_string(min) +
                               " to " + std::to_string(max) + ", not '" + text + "'");
        return false;
    }
    *value = v;
    return true;
}

// Returns the code so that a caller can print the error and leave in one statement.
int TSubcommandLine::UsageError(const std::string& text) const {
    ErrLine(name_ + ": " + text);
    ErrLine(std::string("try '") + kProgramName + " " + name_ + " --help'");
    return kExitUsage;
}

namespace {

// The command line of command with its options declared.
class TDeclaredLine : public TSubcommandLine {
public:
    explicit TDeclaredLine(const TSubcommand& command)
        : TSubcommandLine(command.name, command.synopsis, command.description) {
        // The base class is complete by now, so Parser() can be used.
        command.declareOptions(Parser());
    }
};

}  // namespace

std::string SubcommandHelp(const TSubcommand& command) {
    return TDeclaredLine(command).HelpText();
}

int RunSubcommand(const TSubcommand& command, int (*run)(const TSubcommandLine& line),
                  const std::vector<std::string>& args) {
    TDeclaredLine line(command);
    int code = kExitOk;
    if (!line.Parse(args, &code))
        return code;
    // Only running out of memory is turned into an exit code here; other exceptions from the body
    // pass on to the caller.
    try {
        return run(line);
    } catch (const std::bad_alloc&) {
        ActivityOutOfMemoryLine(command.name);
        return kExitFailure;
    }
}

bool SubcommandWouldRun(const TSubcommand& command, const std::vector<std::string>& args) {
    return TDeclaredLine(command).WouldRun(args);
}
