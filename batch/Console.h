#pragma once
// What the three subcommands share: exit codes, raw output, error lines and the parsing of
// their command lines.
//
// Arguments arrive as Latin-1 QStrings (see main.cpp): every byte of a file name maps to one
// character and back, so a name that is no valid text in the user's locale still reaches the
// file it names and is printed back exactly as typed.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>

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

// The bytes of an argument, as the user typed them.
std::string Bytes(const QString& arg);

// Runs step, which reads or writes file; an error it raises is printed as "file: text".
// Returns whether step went through.
bool FileStepDone(const std::string& file, const std::function<void()>& step);

// One subcommand's command line: its synopsis and description for the help, and its options.
class SubcommandLine {
public:
    SubcommandLine(const QString& name, const QString& synopsis, const QString& description);

    QCommandLineParser& Parser() { return parser_; }
    const QCommandLineParser& Parser() const { return parser_; }
    // The help of this subcommand: synopsis, description, options and arguments.
    QString HelpText() const;

    // Parses args (the subcommand's name first). Returns true when the subcommand should run;
    // otherwise *exitCode holds the exit code and the help or the error has been printed.
    bool Parse(const QStringList& args, int* exitCode);
    // The value of an integer option in [min, max], or of a missing option its fallback; a
    // value outside the range or no number prints a usage error and returns false.
    bool IntOption(const QString& name, int min, int max, int fallback, int* value,
                   int* exitCode) const;
    // A usage error: prints it with a pointer to the help and returns the exit code for it.
    int UsageError(const QString& text) const;

private:
    QString name_, synopsis_, description_;
    QCommandLineParser parser_;
};

// A subcommand as main() offers it: what its command line is made of, and what it does once
// that line has been understood and asks for no help.
struct Subcommand {
    QString name, synopsis, description;
    void (*declareOptions)(QCommandLineParser& parser);
    // Returns the exit code.
    int (*run)(const SubcommandLine& line);
};

// The help of command, for its --help and the program's overall help.
QString SubcommandHelp(const Subcommand& command);
// Parses args (the subcommand's name first) and runs command on them, unless they asked for
// the help or were not understood. Returns the exit code.
int RunSubcommand(const Subcommand& command, const QStringList& args);
