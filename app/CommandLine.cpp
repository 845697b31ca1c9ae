#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#ifndef MORVEX_VERSION
#error "MORVEX_VERSION must be defined by the build"
#endif

namespace {

// The arguments QCommandLineParser takes as positional: everything after "--", a lone "-",
// and every argument that does not start with "-". Read from argv itself, because a file name
// need not be valid UTF-8 and a trip through QString would change its bytes.
std::vector<std::string> RawPositionals(int argc, const char* const argv[]) {
    std::vector<std::string> result;
    bool onlyPositionals = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!onlyPositionals && arg == "--")
            onlyPositionals = true;
        else if (onlyPositionals || arg.empty() || arg[0] != '-' || arg == "-")
            result.push_back(arg);
    }
    return result;
}

// The help text names the program by the application object's first argument, and there is
// none yet; Qt then writes a placeholder, which is replaced by the program's name.
QString HelpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    text.replace("<executable_name>", "morvex");
    return text;
}

}  // namespace

TCommandLine ParseCommandLine(int argc, const char* const argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty())
        args << "morvex";

    QCoreApplication::setApplicationName("morvex");
    QCoreApplication::setApplicationVersion(MORVEX_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Classify small black-and-white images by their nearest neighbour.\n"
        "Opens LEARNING-SET as the learning set and then TEST-SET as the test set, as\n"
        "File > Open Learn set and Open Test set would.");
    const QCommandLineOption help(QStringList{"h", "help"}, "Show this help and exit.");
    const QCommandLineOption version(QStringList{"v", "version"}, "Show the version and exit.");
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument("LEARNING-SET", "Image set file to open as the learning set.",
                                 "[LEARNING-SET");
    parser.addPositionalArgument("TEST-SET", "Image set file to open as the test set.",
                                 "[TEST-SET]]");

    TCommandLine result;
    const auto refuse = [&](const QString& error) {
        result.Action = TCommandLine::Refuse;
        result.Text = ("morvex: " + error + "\n" + HelpText(parser)).toStdString();
        return result;
    };
    if (!parser.parse(args))
        return refuse(parser.errorText());
    if (parser.isSet(help)) {
        result.Action = TCommandLine::ShowHelp;
        result.Text = HelpText(parser).toStdString();
        return result;
    }
    if (parser.isSet(version)) {
        result.Action = TCommandLine::ShowVersion;
        result.Text = "morvex " MORVEX_VERSION "\n";
        return result;
    }
    const QStringList positionals = parser.positionalArguments();
    if (positionals.size() > 2)
        return refuse(QString("too many arguments: at most a learning set and a test set, not %1")
                          .arg(positionals.size()));
    result.SetFiles = RawPositionals(argc, argv);
    // Both readings of the arguments follow the same rules; should they ever differ, the
    // parser's decoded names are still the user's files, only perhaps re-encoded.
    if (result.SetFiles.size() != static_cast<size_t>(positionals.size())) {
        result.SetFiles.clear();
        for (const QString& p : positionals)
            result.SetFiles.push_back(p.toLocal8Bit().toStdString());
    }
    return result;
}
