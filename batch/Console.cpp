#include "batch/Console.h"

#include <cstdio>

#include "base/Errors.h"

void Out(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void ErrLine(std::string_view text) {
    std::fflush(stdout);  // what was printed before the fault comes first in a shared log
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
