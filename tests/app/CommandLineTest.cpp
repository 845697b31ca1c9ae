/*
 * Checks how ParseCommandLine turns an argument list into an action, a text and the set files to
 * open. The tests go through Parse, which supplies the program name and the argv array, and run
 * tables of cases for help and version, for file names and for refusals. No image set is loaded
 * here. The refusal test still writes files, because the message for an unknown option depends on
 * whether a file of that name exists in the current folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "tests/support/TempDir.h"

namespace {

TCommandLine Parse(std::vector<std::string> args) {
    // Inserted before the pointers are taken below, as an insertion can move the strings they
    // point into.
    args.insert(args.begin(), "/usr/bin/morvex");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return ParseCommandLine(int(argv.size()), argv.data());
}

std::string FirstLine(const std::string& text) {
    // Without a line end, find gives npos and the whole text is returned.
    return text.substr(0, text.find('\n'));
}

TEST(CommandLineTest, HelpAndVersionWin) {
    struct Case {
        std::vector<std::string> args;
        TCommandLine::TAction action;
    };
    const Case cases[] = {
        {{"--help"}, TCommandLine::ShowHelp},
        {{"-h"}, TCommandLine::ShowHelp},
        {{"-help"}, TCommandLine::ShowHelp},
        {{"learn.img", "--help"}, TCommandLine::ShowHelp},
        {{"--version"}, TCommandLine::ShowVersion},
        {{"-v"}, TCommandLine::ShowVersion},
        {{"-version"}, TCommandLine::ShowVersion},
    };
    for (const Case& c : cases) {
        // Names the failing row by its first argument, so each row of this table needs at least
        // one.
        SCOPED_TRACE(c.args[0]);
        const TCommandLine cl = Parse(c.args);
        EXPECT_EQ(cl.Action, c.action);
        // Help and version hand on no files, even for the row that names learn.img before --help.
        EXPECT_TRUE(cl.SetFiles.empty());
        if (c.action == TCommandLine::ShowVersion) {
            EXPECT_EQ(cl.Text, "morvex 2.1\n");
        }
    }
    const std::string help = Parse({"--help"}).Text;
    // The usage line must match exactly, while the words below only have to occur somewhere in the
    // help.
    EXPECT_EQ(FirstLine(help), "Usage: morvex [options] [LEARNING-SET [TEST-SET]]");
    for (const char* word : {"--help", "--version", "LEARNING-SET", "TEST-SET"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(CommandLineTest, SetFilesArriveAsTheyWereGiven) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{}, {}},
        {{"learn.img"}, {"learn.img"}},
        {{"examples/digits-learn.img", "/tmp/digits test.img"},
         {"examples/digits-learn.img", "/tmp/digits test.img"}},
        // After "--" a name may start with a dash; a lone "-" is a name too.
        {{"--", "-learn.img", "--test.img"}, {"-learn.img", "--test.img"}},
        {{"-", "test.img"}, {"-", "test.img"}},
        // Bytes that are not UTF-8 must reach the file system unchanged.
        {{"\xff\xfe.img", "caf\xc3\xa9\x80.img"}, {"\xff\xfe.img", "caf\xc3\xa9\x80.img"}},
    };
    for (const Case& c : cases) {
        // The first row has no arguments, so it has no args[0] to name it by.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const TCommandLine cl = Parse(c.args);
        EXPECT_EQ(cl.Action, TCommandLine::Run);
        // Compares the number and order of the names as well as their bytes; the first name is the
        // learning set, the second the test set.
        EXPECT_EQ(cl.SetFiles, c.files);
    }
}

TEST(CommandLineTest, RefusalsGiveOneLineThenTheUsage) {
    // Run in a folder of its own, where "-learn.img" is a file and "-missing.img" is not.
    TempDir dir;
    dir.Write("-learn.img", "1 1 1\r\n\r\n1\r\n");
    dir.Write("-test.img", "1 1 1\r\n\r\n0\r\n");
    // The current folder belongs to the whole process, so it is kept here and put back at the end.
    // The EXPECT checks let the test run on after a failure, so they do not skip that last step.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    // An option is reported without its value, so --bee=1 appears as '--bee'. Several unknown
    // options share one message in the order typed, and only those that name existing files are
    // repeated in the hint about --.
    const Case cases[] = {
        {{"--frobnicate"}, "morvex: Unknown option '--frobnicate'."},
        {{"learn.img", "-x"}, "morvex: Unknown option '-x'."},
        // A word after one dash is one name, reported as it was typed, not letter by letter.
        {{"-platform", "x"}, "morvex: Unknown option '-platform'."},
        {{"-style=fusion"}, "morvex: Unknown option '-style'."},
        {{"-hv"}, "morvex: Unknown option '-hv'."},
        {{"-missing.img"}, "morvex: Unknown option '-missing.img'."},
        {{"-a", "--bee=1", "c.img"}, "morvex: Unknown options '-a', '--bee'."},
        // A word that names an existing file gets the way to open it.
        {{"-learn.img"},
         "morvex: Unknown option '-learn.img'. To open the file '-learn.img', put -- in front "
         "of it."},
        {{"-learn.img", "-test.img"},
         "morvex: Unknown options '-learn.img', '-test.img'. To open the files '-learn.img', "
         "'-test.img', put -- in front of them."},
        {{"-x", "-learn.img"},
         "morvex: Unknown options '-x', '-learn.img'. To open the file '-learn.img', put -- in "
         "front of it."},
        // An unknown option refuses the line even where help was asked for as well.
        {{"-platform", "--help"}, "morvex: Unknown option '-platform'."},
        {{"--help=yes"}, "morvex: Unexpected value after '--help'."},
        {{"a.img", "b.img", "c.img"},
         "morvex: too many arguments: at most a learning set and a test set, not 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const TCommandLine cl = Parse(c.args);
        EXPECT_EQ(cl.Action, TCommandLine::Refuse);
        EXPECT_EQ(FirstLine(cl.Text), c.firstLine);
        // Takes what follows the first line end. If there were none, npos + 1 would wrap to 0 and
        // the check below would see the reason instead of the usage line.
        const std::string rest = cl.Text.substr(cl.Text.find('\n') + 1);
        EXPECT_EQ(FirstLine(rest), "Usage: morvex [options] [LEARNING-SET [TEST-SET]]");
        // A refused line opens nothing, not even the plain name learn.img given before -x.
        EXPECT_TRUE(cl.SetFiles.empty());
    }
    // After "--" the same file opens.
    const TCommandLine cl = Parse({"--", "-learn.img"});
    EXPECT_EQ(cl.Action, TCommandLine::Run);
    EXPECT_EQ(cl.SetFiles, std::vector<std::string>{"-learn.img"});
    std::filesystem::current_path(before);
}

}  // namespace
