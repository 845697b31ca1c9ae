#include "batch/SubcommandLine.h"

#include <new>
#include <utility>

#include "batch/ErrorLines.h"
#include "batch/ExitStatus.h"
#include "batch/StandardStreams.h"

SubcommandLine::SubcommandLine(std::string name, std::string synopsis, std::string description)
    : name_(std::move(name)), synopsis_(std::move(synopsis)), description_(std::move(description)) {
    parser_.AddOption({"help", "Displays this help.", "", "h"});
}

std::string SubcommandLine::HelpText() const {
    return "Usage: " + std::string(kProgramName) + " " + synopsis_ + "\n" + description_ + "\n\n" +
           parser_.HelpText();
}

bool SubcommandLine::Parse(const std::vector<std::string>& args, int* exitCode) {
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

bool SubcommandLine::WouldRun(const std::vector<std::string>& args) {
    return parser_.Parse(args) && !parser_.IsSet("help");
}

bool SubcommandLine::IntOption(const std::string& name, int min, int max, int fallback, int* value,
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

int SubcommandLine::UsageError(const std::string& text) const {
    ErrLine(name_ + ": " + text);
    ErrLine(std::string("try '") + kProgramName + " " + name_ + " --help'");
    return kExitUsage;
}

namespace {

// The command line of command with its options declared.
class DeclaredLine : public SubcommandLine {
public:
    explicit DeclaredLine(const Subcommand& command)
        : SubcommandLine(command.name, command.synopsis, command.description) {
        command.declareOptions(Parser());
    }
};

}  // namespace

std::string SubcommandHelp(const Subcommand& command) {
    return DeclaredLine(command).HelpText();
}

int RunSubcommand(const Subcommand& command, int (*run)(const SubcommandLine& line),
                  const std::vector<std::string>& args) {
    DeclaredLine line(command);
    int code = kExitOk;
    if (!line.Parse(args, &code))
        return code;
    try {
        return run(line);
    } catch (const std::bad_alloc&) {
        ActivityOutOfMemoryLine(command.name);
        return kExitFailure;
    }
}

bool SubcommandWouldRun(const Subcommand& command, const std::vector<std::string>& args) {
    return DeclaredLine(command).WouldRun(args);
}
