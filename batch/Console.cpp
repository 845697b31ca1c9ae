#include "batch/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/Errors.h"
#include "base/TextFile.h"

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

std::string Bytes(const QString& arg) {
    return arg.toLatin1().toStdString();
}

bool FileStepDone(const std::string& file, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const MorvexError& e) {
        ErrLine(file, e.what());
        return false;
    }
}

SubcommandLine::SubcommandLine(const QString& name, const QString& synopsis,
                               const QString& description)
    : name_(name), synopsis_(synopsis), description_(description) {
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Qt's addHelpOption would also offer --help-all about Qt's own options, which a program
    // without windows has none of.
    parser_.addOption({{"h", "help"}, "Displays this help."});
}

QString SubcommandLine::HelpText() const {
    // Qt's own help starts with a usage line made of the program's path; ours names the
    // subcommand and its arguments instead.
    QString options = parser_.helpText();
    const qsizetype start = options.indexOf(QLatin1String("Options:"));
    if (start >= 0)
        options = options.mid(start);
    return QString::fromLatin1("Usage: %1 %2\n%3\n\n%4")
        .arg(QLatin1String(kProgramName), synopsis_, description_, options);
}

bool SubcommandLine::Parse(const QStringList& args, int* exitCode) {
    if (!parser_.parse(args)) {
        *exitCode = UsageError(parser_.errorText());
        return false;
    }
    if (parser_.isSet(QStringLiteral("help"))) {
        Out(HelpText().toLatin1().toStdString());
        *exitCode = kExitOk;
        return false;
    }
    return true;
}

bool SubcommandLine::IntOption(const QString& name, int min, int max, int fallback, int* value,
                               int* exitCode) const {
    if (!parser_.isSet(name)) {
        *value = fallback;
        return true;
    }
    bool ok = false;
    const int v = parser_.value(name).toInt(&ok);
    if (!ok || v < min || v > max) {
        *exitCode =
            UsageError(QString::fromLatin1("--%1 takes a whole number from %2 to %3, not '%4'")
                           .arg(name)
                           .arg(min)
                           .arg(max)
                           .arg(parser_.value(name)));
        return false;
    }
    *value = v;
    return true;
}

int SubcommandLine::UsageError(const QString& text) const {
    ErrLine(Bytes(name_ + QLatin1String(": ") + text));
    ErrLine(std::string("try '") + kProgramName + " " + Bytes(name_) + " --help'");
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

QString SubcommandHelp(const Subcommand& command) {
    return DeclaredLine(command).HelpText();
}

int RunSubcommand(const Subcommand& command, const QStringList& args) {
    DeclaredLine line(command);
    int code = kExitOk;
    if (!line.Parse(args, &code))
        return code;
    return command.run(line);
}
