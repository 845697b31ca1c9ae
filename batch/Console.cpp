#include "batch/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "batch/FileErrors.h"

namespace {

// Set when the caller started the program with its standard output closed.
bool standardOutputClosed = false;
bool standardOutputFailed = false;

}  // namespace

void PrepareProcess() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed descriptor 0, 1 or 2 would be the next file opened, and a set file written as
    // "-o set.img" would then also receive what is printed. /dev/null holds each place; a
    // closed standard output still fails every write to it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            standardOutputClosed = true;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

TextWriter& StandardOutput() {
    // Closed by the caller: every write fails as it would on the closed descriptor.
    static TextWriter out =
        TextWriter::ForDescriptor(standardOutputClosed ? -1 : STDOUT_FILENO, "standard output");
    return out;
}

void StandardOutputFailed(const InOutError& error) {
    standardOutputFailed = true;
    if (error.Code() == EPIPE) {
        // The reader has all it wanted (`| head`): end as a program that does not ignore
        // SIGPIPE would, without a word.
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    ErrLine("standard output", error.what());
    std::_Exit(kExitFailure);
}

void Out(std::string_view bytes) {
    try {
        StandardOutput().Write(bytes);
    } catch (const InOutError& e) {
        StandardOutputFailed(e);
    }
}

void FlushOut() {
    if (standardOutputFailed)
        return;
    try {
        StandardOutput().Flush();
    } catch (const InOutError& e) {
        StandardOutputFailed(e);
    }
}

void ErrLine(std::string_view text) {
    FlushOut();  // what was printed before the fault comes first in a shared log
    std::string line = std::string(kProgramName) + ": ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void ErrLine(std::string_view name, std::string_view text) {
    std::string line(name);
    line += ": ";
    line += text;
    ErrLine(line);
}

namespace {

// The line for memory that ran out, copied by the innermost activity that the exception left
// into room of its own: nothing may be allocated while memory is short.
char outOfMemoryLine[4096];
std::size_t outOfMemoryLength = 0;

// "name: out of memory while doing" on standard error, without allocating.
void OutOfMemoryLine(std::string_view name, std::string_view doing) {
    FlushOut();  // what was printed before the fault comes first in a shared log
    std::fputs(kProgramName, stderr);
    std::fputs(": ", stderr);
    std::fwrite(name.data(), 1, name.size(), stderr);
    std::fputs(doing.empty() ? ": out of memory" : ": out of memory while ", stderr);
    std::fwrite(doing.data(), 1, doing.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace

TActivity::TActivity(std::string file, std::string doing)
    : file_(std::move(file)), doing_(std::move(doing)), exceptions_(std::uncaught_exceptions()) {
    outOfMemoryLength = 0;
}

TActivity::~TActivity() {
    if (std::uncaught_exceptions() <= exceptions_ || outOfMemoryLength != 0)
        return;
    // file_ NUL doing_, cut to the room there is.
    const std::size_t name = std::min(file_.size(), sizeof outOfMemoryLine / 2);
    const std::size_t doing = std::min(doing_.size(), sizeof outOfMemoryLine - name - 1);
    std::memcpy(outOfMemoryLine, file_.data(), name);
    outOfMemoryLine[name] = '\0';
    std::memcpy(outOfMemoryLine + name + 1, doing_.data(), doing);
    outOfMemoryLength = name + 1 + doing;
}

bool FileStepDone(const std::string& file, const std::string& doing,
                  const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const InOutError& e) {
        ErrLine(file, ShellErrorText(e, file));
        return false;
    } catch (const MorvexError& e) {
        ErrLine(file, e.what());
        return false;
    } catch (const std::bad_alloc&) {
        OutOfMemoryLine(file, doing);
        return false;
    }
}

bool FileStepDone(const std::string& file, const std::function<void()>& step) {
    return FileStepDone(file, "working on it", step);
}

void TOptionParser::AddOption(TOption option) {
    options_.push_back(std::move(option));
}

void TOptionParser::AddPositional(std::string name, std::string description, std::string syntax) {
    arguments_.push_back({std::move(name), std::move(description), std::move(syntax)});
}

int TOptionParser::Find(std::string_view name) const {
    for (std::size_t i = 0; i < options_.size(); ++i)
        if (options_[i].Name == name || (!options_[i].Short.empty() && options_[i].Short == name))
            return static_cast<int>(i);
    return -1;
}

bool TOptionParser::TakeValue(int option, const std::string& arg, std::size_t nameEnd,
                              std::vector<std::string>::const_iterator& next,
                              std::vector<std::string>::const_iterator end) {
    const bool hasValue = nameEnd < arg.size();  // arg[nameEnd] is the '='
    if (options_[std::size_t(option)].ValueName.empty()) {
        if (hasValue) {
            error_ = "Unexpected value after '" + arg.substr(0, nameEnd) + "'.";
            return false;
        }
        return true;
    }
    if (hasValue) {
        values_[std::size_t(option)].push_back(arg.substr(nameEnd + 1));
        return true;
    }
    // The next argument is the value, whatever it looks like ("--label -").
    if (next + 1 == end) {
        error_ = "Missing value after '" + arg + "'.";
        return false;
    }
    ++next;
    values_[std::size_t(option)].push_back(*next);
    return true;
}

bool TOptionParser::Parse(const std::vector<std::string>& args) {
    values_.assign(options_.size(), {});
    set_.assign(options_.size(), false);
    positional_.clear();
    unknown_.clear();
    error_.clear();
    bool understood = true, optionsEnded = false;
    for (auto it = args.begin() + (args.empty() ? 0 : 1); it != args.end(); ++it) {
        const std::string& arg = *it;
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t nameStart = arg[1] == '-' ? 2 : 1;
        const std::size_t nameEnd = std::min(arg.find('=', nameStart), arg.size());
        const std::string name = arg.substr(nameStart, nameEnd - nameStart);
        const int option = Find(name);
        if (option < 0) {
            unknown_.push_back(name);
            understood = false;
            continue;
        }
        set_[std::size_t(option)] = true;
        if (!TakeValue(option, arg, nameEnd, it, args.end()))
            understood = false;
    }
    return understood;
}

std::string TOptionParser::ErrorText() const {
    if (!error_.empty())
        return error_;
    if (unknown_.size() == 1)
        return "Unknown option '" + unknown_.front() + "'.";
    if (unknown_.empty())
        return {};
    std::string names;
    for (const std::string& name : unknown_)
        names += (names.empty() ? "" : ", ") + name;
    return "Unknown options: " + names + ".";
}

bool TOptionParser::IsSet(std::string_view name) const {
    const int option = Find(name);
    return option >= 0 && std::size_t(option) < set_.size() && set_[std::size_t(option)];
}

std::string TOptionParser::Value(std::string_view name) const {
    const int option = Find(name);
    if (option < 0 || std::size_t(option) >= values_.size() || values_[std::size_t(option)].empty())
        return {};
    return values_[std::size_t(option)].back();
}

namespace {

bool IsBlank(char ch) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// One entry of the help: names in a column width wide (cut into pieces where longer), the
// description wrapped beside them so that no line passes column 79, broken after a blank
// where there is one and inside a word where a word is longer than the line.
std::string HelpEntry(const std::string& names, std::size_t width, const std::string& description) {
    const std::string indentation = "  ";
    std::size_t nameIndex = 0;
    auto nextNames = [&] {
        std::string piece = names.substr(std::min(nameIndex, names.size()), width);
        nameIndex += piece.size();
        return piece;
    };
    std::string text;
    const long max = 79 - long(indentation.size() + width + 1);
    const long len = long(description.size());
    long lineStart = 0, lastBreakable = -1, x = 0;
    for (long i = 0; i < len; ++i) {
        ++x;
        const char c = description[std::size_t(i)];
        if (IsBlank(c))
            lastBreakable = i;
        long breakAt = -1, nextLineStart = -1;
        if (x > max && lastBreakable != -1) {
            breakAt = lastBreakable;
            nextLineStart = lastBreakable + 1;
        } else if ((x > max - 1 && lastBreakable == -1) || i == len - 1) {
            breakAt = i + 1;
            nextLineStart = breakAt;
        } else if (c == '\n') {
            breakAt = i;
            nextLineStart = i + 1;
        }
        if (breakAt == -1)
            continue;
        std::string piece = nextNames();
        piece.resize(std::max(piece.size(), width), ' ');
        text += indentation + piece + ' ' +
                description.substr(std::size_t(lineStart), std::size_t(breakAt - lineStart)) + '\n';
        x = 0;
        lastBreakable = -1;
        lineStart = nextLineStart;
        if (lineStart < len && IsBlank(description[std::size_t(lineStart)]))
            ++lineStart;  // no line starts with a blank
        // The next line's first character goes uncounted, so a line may take one more: the
        // help has always been wrapped so, and the manual page and the README quote it.
        i = lineStart;
    }
    while (nameIndex < names.size())
        text += indentation + nextNames() + '\n';
    return text;
}

}  // namespace

std::string TOptionParser::HelpText() const {
    std::vector<std::string> names;
    std::size_t longest = 0;
    for (const TOption& option : options_) {
        std::string text = option.Short.empty() ? "" : "-" + option.Short + ", ";
        text += "--" + option.Name;
        if (!option.ValueName.empty())
            text += " <" + option.ValueName + ">";
        longest = std::max(longest, text.size());
        names.push_back(std::move(text));
    }
    for (const TArgument& argument : arguments_)
        longest = std::max(longest, argument.Name.size());
    const std::size_t width = std::min<std::size_t>(50, longest + 1);
    std::string text = options_.empty() ? "" : "Options:\n";
    for (std::size_t i = 0; i < options_.size(); ++i)
        text += HelpEntry(names[i], width, options_[i].Description);
    if (!arguments_.empty()) {
        text += options_.empty() ? "Arguments:\n" : "\nArguments:\n";
        for (const TArgument& argument : arguments_)
            text += HelpEntry(argument.Name, width, argument.Description);
    }
    return text;
}

bool ParseInt(std::string_view text, int* value) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    long long v = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + (ch - '0');
        if (v > 1LL << 32)
            return false;
    }
    v = negative ? -v : v;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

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

int RunSubcommand(const Subcommand& command, const std::vector<std::string>& args) {
    DeclaredLine line(command);
    int code = kExitOk;
    if (!line.Parse(args, &code))
        return code;
    try {
        return command.run(line);
    } catch (const std::bad_alloc&) {
        // Memory that ran out outside a file's step: the activity it ended names the file.
        if (outOfMemoryLength == 0) {
            OutOfMemoryLine(command.name, {});
        } else {
            const std::string_view line(outOfMemoryLine, outOfMemoryLength);
            const std::size_t nul = line.find('\0');
            OutOfMemoryLine(line.substr(0, nul), line.substr(nul + 1));
        }
        return kExitFailure;
    }
}

bool SubcommandWouldRun(const Subcommand& command, const std::vector<std::string>& args) {
    return DeclaredLine(command).WouldRun(args);
}
