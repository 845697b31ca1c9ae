#pragma once
// What the subcommands share: exit codes, raw output, error lines and the parsing of their
// command lines.
//
// Arguments stay the bytes the shell passed: a file name that is no valid text in the user's
// locale still reaches the file it names and is printed back exactly as typed.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file that could not be read or written, a failed image
constexpr int kExitUsage = 2;    // a command line the program does not understand

constexpr const char* kProgramName = "morvex-batch";

// Makes the program's signals and standard streams ready, first thing in main(): a write that
// fails (a full disk, a file size limit, a pipe whose reader has gone) is an error to report,
// not a killed process, and a standard output that the caller closed is never taken over by a
// file the program opens.
void PrepareProcess();

// Writes bytes to standard output exactly as given (CR LF stays CR LF). A write that fails
// ends the program: one error line and exit status 1, or, when the reader has closed the pipe,
// quietly, as the standard tools end.
void Out(std::string_view bytes);
// Writes what Out has buffered, with the same ending when that fails.
void FlushOut();
// The writer behind Out, for routines that write a whole file to standard output.
class TextWriter;
TextWriter& StandardOutput();
// Ends the program for a write to standard output that failed with error.
[[noreturn]] void StandardOutputFailed(const class InOutError& error);
// One line on standard error: the program's name, ": " and text.
void ErrLine(std::string_view text);
// "name: text", the form of every error that concerns one file or one image.
void ErrLine(std::string_view name, std::string_view text);

// Runs step, which reads or writes file; an error it raises is printed as "file: text", and
// memory that runs out as "file: out of memory while doing" ("while reading it"). Returns
// whether step went through.
bool FileStepDone(const std::string& file, const std::string& doing,
                  const std::function<void()>& step);
bool FileStepDone(const std::string& file, const std::function<void()>& step);

// What the program does with file for the time this lives ("classifying its images"): should
// memory run out meanwhile, the subcommand ends with the one line "file: out of memory while
// doing" and status 1 rather than an abort. The innermost one that was left by the exception
// names it.
class TActivity {
public:
    TActivity(std::string file, std::string doing);
    ~TActivity();
    TActivity(const TActivity&) = delete;
    TActivity& operator=(const TActivity&) = delete;

private:
    std::string file_, doing_;
    int exceptions_;
};

// One option of a command line: --Name (and -Short where it has one letter too), with a value
// after it when ValueName is not empty ("--test N", "--test=N").
struct TOption {
    TOption(std::string name, std::string description, std::string valueName = {},
            std::string shortName = {})
        : Name(std::move(name)),
          Description(std::move(description)),
          ValueName(std::move(valueName)),
          Short(std::move(shortName)) {}
    std::string Name;
    std::string Description;
    std::string ValueName;
    std::string Short;
};

// The options and arguments of one subcommand, and what a command line gave them. The rules
// are those the program's users have always typed: "--name value" and "--name=value", a single
// dash as good as two ("-measure hamming"), "-o FILE", a repeated option's last value, "--"
// ending the options, and "-" alone an argument.
class TOptionParser {
public:
    void AddOption(TOption option);
    // syntax stands for the argument in a synopsis ("[TEST-SET]"); the help lists it by name.
    void AddPositional(std::string name, std::string description, std::string syntax = {});

    // Parses args, the subcommand's name first. False when they were not understood; the
    // reason is in ErrorText().
    bool Parse(const std::vector<std::string>& args);
    std::string ErrorText() const;

    // name is an option's Name or Short.
    bool IsSet(std::string_view name) const;
    // The value an option was last given; empty when it was not.
    std::string Value(std::string_view name) const;
    const std::vector<std::string>& Positional() const { return positional_; }

    // "Options:" and the options, each description wrapped beside the names, then
    // "Arguments:" and the arguments.
    std::string HelpText() const;

private:
    struct TArgument {
        std::string Name, Description, Syntax;
    };
    // The option with the name, or -1.
    int Find(std::string_view name) const;
    // The option named arg (from its dashes on) takes its value: after "=" or the next argument.
    bool TakeValue(int option, const std::string& arg, std::size_t nameEnd,
                   std::vector<std::string>::const_iterator& next,
                   std::vector<std::string>::const_iterator end);

    std::vector<TOption> options_;
    std::vector<TArgument> arguments_;
    std::vector<std::vector<std::string>> values_;  // per option, each value given
    std::vector<bool> set_;
    std::vector<std::string> positional_, unknown_;
    std::string error_;
};

// One subcommand's command line: its synopsis and description for the help, and its options.
class SubcommandLine {
public:
    SubcommandLine(std::string name, std::string synopsis, std::string description);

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

// A whole number as the command line writes it: blanks around it, a sign, decimal digits that
// fit an int. False for anything else.
bool ParseInt(std::string_view text, int* value);

// A subcommand's command line: its name, what its help says (synopsis and description) and its
// options. Subcommands.h gives each the rest of its row.
struct Subcommand {
    std::string name, synopsis, description;
    void (*declareOptions)(TOptionParser& parser);
};

// The help of command, for its --help and the program's overall help.
std::string SubcommandHelp(const Subcommand& command);
// Parses args (the subcommand's name first) and runs run on them, unless they asked for the help
// or were not understood. Returns the exit code.
int RunSubcommand(const Subcommand& command, int (*run)(const SubcommandLine& line),
                  const std::vector<std::string>& args);
// Whether args would run command (see SubcommandLine::WouldRun).
bool SubcommandWouldRun(const Subcommand& command, const std::vector<std::string>& args);
