#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <sys/stat.h>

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

// The option names the program knows, without their dashes.
bool KnownOptionName(const std::string& name) {
    return name == "h" || name == "help" || name == "v" || name == "version";
}

// The words before "--" that start with a dash and name no option, each as typed up to an "=".
// A single-dash word is one option name ("-platform" is not seven one-letter options), so it is
// reported whole; Qt's parser would split it into its letters.
std::vector<std::string> UnknownOptionWords(int argc, const char* const argv[]) {
    std::vector<std::string> result;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        const std::string word = arg.substr(0, arg.find('='));
        const std::string name = word.substr(word.compare(0, 2, "--") == 0 ? 2 : 1);
        if (!KnownOptionName(name))
            result.push_back(word);
    }
    return result;
}

bool NamesAFile(const std::string& word) {
    struct stat st {};
    return ::stat(word.c_str(), &st) == 0;
}

// "Unknown option '-platform'.", and for a word that is the name of an existing file the way
// to open it: a set file whose name starts with a dash is a plausible thing to type.
QString UnknownOptionsText(const std::vector<std::string>& words) {
    const auto quoted = [](const std::vector<std::string>& list) {
        QStringList parts;
        for (const std::string& w : list)
            parts << "'" + QString::fromLocal8Bit(w.c_str()) + "'";
        return parts.join(", ");
    };
    QString text =
        (words.size() == 1 ? "Unknown option " : "Unknown options ") + quoted(words) + ".";
    std::vector<std::string> files;
    for (const std::string& w : words)
        if (NamesAFile(w))
            files.push_back(w);
    if (files.size() == 1)
        text += " To open the file " + quoted(files) + ", put -- in front of it.";
    else if (files.size() > 1)
        text += " To open the files " + quoted(files) + ", put -- in front of them.";
    return text;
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
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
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
    if (const std::vector<std::string> unknown = UnknownOptionWords(argc, argv); !unknown.empty())
        return refuse(UnknownOptionsText(unknown));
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
