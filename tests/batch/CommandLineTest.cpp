// morvex-batch's command lines as a shell gives them: the help of the program and of each
// subcommand byte for byte as the README and the manual page quote it, the error and the exit
// status of each kind of command line the program does not understand, and every spelling of
// an option that means the same run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/TempDir.h"

namespace {

// Hands argument lists to RunBatch and compares the exit status, standard output and standard
// error it returns as whole strings. The help and usage tests walk tables that hold the expected
// result beside the arguments. The spelling test has no stored output: the first command line of a
// group supplies the result that the others must match. The checks are EXPECT macros, so one
// failing row does not keep the later rows from running. The tests share nothing but the two path
// constants and can run in any order. MORVEX_FIXTURES has to be a string literal, since it is
// joined to its neighbour at compile time.
const std::string kHelp = MORVEX_FIXTURES "/help/";
// Climbs two levels from the fixtures directory, so moving that directory breaks this path even if
// the macro is updated. Only the spelling test uses it: its runs must succeed and so need real
// image sets, while the usage table gets by with made-up names.
const std::string kExamples = MORVEX_FIXTURES "/../../examples/";

TEST(BatchHelpTest, EveryWayOfAskingPrintsTheHelpAsDocumented) {
    struct Case {
        // The arguments after the program's name. The first element is therefore the subcommand,
        // or a request for the program's own help.
        std::vector<std::string> args;
        // Base name of the expected text: "classify" becomes kHelp + "classify" + ".txt". Several
        // rows share one file, which is how the different ways of asking are held to the same
        // text.
        std::string file;
    };
    // The classify rows fix how help ranks against other input. Help wins wherever it stands, even
    // between two file names. It also comes before values are checked: "--measure cosine --help"
    // prints the help with status 0, while "--measure cosine a b" in the usage table below ends
    // with status 2. It does not outrank an unknown option, as the "--help --bogus" row there
    // shows.
    const Case cases[] = {
        {{"--help"}, "morvex-batch"},
        {{"-h"}, "morvex-batch"},
        {{"help"}, "morvex-batch"},
        {{"classify", "--help"}, "classify"},
        {{"classify", "-h"}, "classify"},
        {{"classify", "-help"}, "classify"},
        {{"classify", "learn.img", "--help", "test.img"}, "classify"},
        {{"classify", "--measure", "cosine", "--help"}, "classify"},
        {{"evaluate", "--help"}, "evaluate"},
        {{"import", "--help"}, "import"},
        {{"export", "--help"}, "export"},
        {{"label", "-h"}, "label"},
        {{"check", "--help"}, "check"},
        {{"split", "--help"}, "split"},
        {{"report", "--help"}, "report"},
    };
    for (const Case& c : cases) {
        const BatchRun run = RunBatch(c.args);
        // The loop gives a failure in any row the same source line, so the printed argument list
        // is what tells which row failed.
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(c.args);
        // The comparison covers spaces and the final newline too, so a change to a help text needs
        // the same change in its fixture.
        EXPECT_EQ(run.out, TempDir::Read(kHelp + c.file + ".txt"))
            << ::testing::PrintToString(c.args);
        // Help that was asked for belongs on standard output, where it can be piped; standard
        // error must stay empty.
        EXPECT_EQ(run.err, "") << ::testing::PrintToString(c.args);
    }
}

// The rows also fix which complaint wins when several apply. A missing value comes before an
// unknown option ("--bogus a b --measure"), and an unknown option comes before missing file names
// ("classify -x"). For label and report the count of sets is judged before the required --from or
// -o, and import asks for --rows and --cols before IMAGE. Reordering the checks in the program
// changes these results even when each message stays the same.
TEST(BatchUsageTest, ACommandLineNotUnderstoodIsOneErrorAndStatus2) {
    struct Case {
        // A word after one dash is a single name, not a bundle of letters: "-hx" is the unknown
        // option 'hx', and "-ox" is not -o with the value x. After "--" nothing is an option, so
        // "-- --help" counts as one file name where classify needs two. In "--threshold -1" the -1
        // is taken as the value and then fails the range. An empty value is still a value:
        // "--measure=" is refused for what it holds, not as missing, whereas an empty -o for
        // report counts as not given.
        std::vector<std::string> args;
        // All of standard error: the complaint, then a hint naming the help to read, which is the
        // subcommand's own once a known subcommand has been given. Refused values are quoted back
        // byte for byte, even bytes that are not valid UTF-8. The literal "\xa0" "5" must stay
        // split, because a hex escape takes in all the hex digits after it and "\xa05" would be
        // one escape too large for a char.
        std::string err;
        // Each row here holds 2, the status for a command line that is refused as such.
        // EvaluateCsvTest expects 1 instead where the line is well formed but its output would go
        // over an input.
        int exitCode;
    };
    // None of these reaches a file: the names need not exist.
    const Case cases[] = {
        {{}, "morvex-batch: no subcommand given\nmorvex-batch: try 'morvex-batch --help'\n", 2},
        {{"frobnicate"},
         "morvex-batch: unknown subcommand 'frobnicate'\nmorvex-batch: try 'morvex-batch --help'\n",
         2},
        {{"--version"},
         "morvex-batch: unknown subcommand '--version'\nmorvex-batch: try 'morvex-batch --help'\n",
         2},
        {{"-x"},
         "morvex-batch: unknown subcommand '-x'\nmorvex-batch: try 'morvex-batch --help'\n",
         2},
        {{"classify"},
         "morvex-batch: classify: LEARNING-SET and TEST-SET are needed\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
        {{"classify", "a"},
         "morvex-batch: classify: LEARNING-SET and TEST-SET are needed\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
        {{"classify", "a", "b", "c"},
         "morvex-batch: classify: LEARNING-SET and TEST-SET are needed\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
        {{"classify", "--bogus", "a", "b"},
         "morvex-batch: classify: Unknown option 'bogus'.\nmorvex-batch: try 'morvex-batch "
         "classify --help'\n",
         2},
        {{"classify", "--bogus", "--other", "-z", "a", "b"},
         "morvex-batch: classify: Unknown options: bogus, other, z.\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
        {{"classify", "a", "b", "--measure"},
         "morvex-batch: classify: Missing value after '--measure'.\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
        {{"classify", "--table=yes", "a", "b"},
         "morvex-batch: classify: Unexpected value after '--table'.\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
        {{"classify", "-x"},
         "morvex-batch: classify: Unknown option 'x'.\nmorvex-batch: try 'morvex-batch classify "
         "--help'\n",
         2},
        {{"classify", "-hx"},
         "morvex-batch: classify: Unknown option 'hx'.\nmorvex-batch: try 'morvex-batch classify "
         "--help'\n",
         2},
        {{"classify", "--=x", "a", "b"},
         "morvex-batch: classify: Unknown option ''.\nmorvex-batch: try 'morvex-batch classify "
         "--help'\n",
         2},
        {{"classify", "--", "--help"},
         "morvex-batch: classify: LEARNING-SET and TEST-SET are needed\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
        {{"classify", "--help", "--bogus"},
         "morvex-batch: classify: Unknown option 'bogus'.\nmorvex-batch: try 'morvex-batch "
         "classify --help'\n",
         2},
        {{"classify", "--bogus", "a", "b", "--measure"},
         "morvex-batch: classify: Missing value after '--measure'.\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
        {{"classify", "--measure=", "a", "b"},
         "morvex-batch: classify: --measure is minkowski, hamming or tanimoto, not "
         "''\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--measure", "cosine", "a", "b"},
         "morvex-batch: classify: --measure is minkowski, hamming or tanimoto, not "
         "'cosine'\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--measure",
          "\xff"
          "\xfe"
          "",
          "a", "b"},
         "morvex-batch: classify: --measure is minkowski, hamming or tanimoto, not '\xff"
         "\xfe"
         "'\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--measure", "hamming", "--order", "2", "a", "b"},
         "morvex-batch: classify: --order and --moments go with --measure minkowski "
         "only\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--measure", "hamming", "--measure", "tanimoto", "--moments", "a", "b"},
         "morvex-batch: classify: --order and --moments go with --measure minkowski "
         "only\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--measure", "hamming", "--measure", "minkowski", "--order", "4", "a", "b"},
         "morvex-batch: classify: --order takes a whole number from 1 to 3, not '4'\nmorvex-batch: "
         "try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--test", "0", "a", "b"},
         "morvex-batch: classify: --test takes a whole number from 1 to 65535, not "
         "'0'\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--test", "5x", "a", "b"},
         "morvex-batch: classify: --test takes a whole number from 1 to 65535, not "
         "'5x'\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--test", "+ 5", "a", "b"},
         "morvex-batch: classify: --test takes a whole number from 1 to 65535, not '+ "
         "5'\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--test", "99999999999", "a", "b"},
         "morvex-batch: classify: --test takes a whole number from 1 to 65535, not "
         "'99999999999'\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--test",
          "\xa0"
          "5",
          "a", "b"},
         "morvex-batch: classify: --test takes a whole number from 1 to 65535, not '\xa0"
         "5'\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--table", "--csv", "a", "b"},
         "morvex-batch: classify: --table and --csv cannot go together\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
        {{"classify", "--jobs", "0", "a", "b"},
         "morvex-batch: classify: --jobs takes a whole number from 1 to 1024, not "
         "'0'\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--jobs", "1025", "a", "b"},
         "morvex-batch: classify: --jobs takes a whole number from 1 to 1024, not "
         "'1025'\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "-jobs=x", "a", "b"},
         "morvex-batch: classify: --jobs takes a whole number from 1 to 1024, not "
         "'x'\nmorvex-batch: try 'morvex-batch classify --help'\n",
         2},
        {{"classify", "--quiet=1", "a", "b"},
         "morvex-batch: classify: Unexpected value after '--quiet'.\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
        {{"evaluate"},
         "morvex-batch: evaluate: LEARNING-SET and at most one TEST-SET are needed\nmorvex-batch: "
         "try 'morvex-batch evaluate --help'\n",
         2},
        {{"evaluate", "a", "b", "c"},
         "morvex-batch: evaluate: LEARNING-SET and at most one TEST-SET are needed\nmorvex-batch: "
         "try 'morvex-batch evaluate --help'\n",
         2},
        {{"evaluate", "--all", "--measure", "hamming", "a"},
         "morvex-batch: evaluate: --all runs every measure: no --measure, --order or --moments "
         "with it\nmorvex-batch: try 'morvex-batch evaluate --help'\n",
         2},
        {{"evaluate", "--all", "--order", "1", "a"},
         "morvex-batch: evaluate: --all runs every measure: no --measure, --order or --moments "
         "with it\nmorvex-batch: try 'morvex-batch evaluate --help'\n",
         2},
        {{"evaluate", "--measure", "tanimoto", "--moments", "a"},
         "morvex-batch: evaluate: --order and --moments go with --measure minkowski "
         "only\nmorvex-batch: try 'morvex-batch evaluate --help'\n",
         2},
        {{"evaluate", "--csv", "--unknown", "a"},
         "morvex-batch: evaluate: Unknown option 'unknown'.\nmorvex-batch: try 'morvex-batch "
         "evaluate --help'\n",
         2},
        {{"import"},
         "morvex-batch: import: --rows and --cols are needed\nmorvex-batch: try 'morvex-batch "
         "import --help'\n",
         2},
        {{"import", "x.png"},
         "morvex-batch: import: --rows and --cols are needed\nmorvex-batch: try 'morvex-batch "
         "import --help'\n",
         2},
        {{"import", "--rows", "2", "x.png"},
         "morvex-batch: import: --rows and --cols are needed\nmorvex-batch: try 'morvex-batch "
         "import --help'\n",
         2},
        {{"import", "--rows", "0", "--cols", "2", "x.png"},
         "morvex-batch: import: --rows takes a whole number from 1 to 50, not '0'\nmorvex-batch: "
         "try 'morvex-batch import --help'\n",
         2},
        {{"import", "--rows", "2", "--cols", "51", "x.png"},
         "morvex-batch: import: --cols takes a whole number from 1 to 50, not '51'\nmorvex-batch: "
         "try 'morvex-batch import --help'\n",
         2},
        {{"import", "--rows", "2", "--cols", "2"},
         "morvex-batch: import: no IMAGE given\nmorvex-batch: try 'morvex-batch import --help'\n",
         2},
        {{"import", "--rows", "2", "--cols", "2", "--threshold", "256", "x.png"},
         "morvex-batch: import: --threshold takes a grey level from 0 to 255, not "
         "'256'\nmorvex-batch: try 'morvex-batch import --help'\n",
         2},
        {{"import", "--rows", "2", "--cols", "2", "--threshold", "dark", "x.png"},
         "morvex-batch: import: --threshold takes a grey level from 0 to 255, not "
         "'dark'\nmorvex-batch: try 'morvex-batch import --help'\n",
         2},
        {{"import", "--rows", "2", "--cols", "2", "--threshold", "-1", "x.png"},
         "morvex-batch: import: --threshold takes a grey level from 0 to 255, not "
         "'-1'\nmorvex-batch: try 'morvex-batch import --help'\n",
         2},
        {{"import", "--rows", "2", "--cols", "2", "x.png", "-o"},
         "morvex-batch: import: Missing value after '-o'.\nmorvex-batch: try 'morvex-batch import "
         "--help'\n",
         2},
        {{"import", "--rows", "2", "--cols", "2", "-ox", "x.png"},
         "morvex-batch: import: Unknown option 'ox'.\nmorvex-batch: try 'morvex-batch import "
         "--help'\n",
         2},
        {{"export"},
         "morvex-batch: export: SET and DIR are needed\nmorvex-batch: try 'morvex-batch export "
         "--help'\n",
         2},
        {{"export", "set.img"},
         "morvex-batch: export: SET and DIR are needed\nmorvex-batch: try 'morvex-batch export "
         "--help'\n",
         2},
        {{"export", "set.img", "dir", "more"},
         "morvex-batch: export: SET and DIR are needed\nmorvex-batch: try 'morvex-batch export "
         "--help'\n",
         2},
        {{"export", "set.img", "dir", "--scale", "0"},
         "morvex-batch: export: --scale takes a whole number from 1 to 100, not '0'\nmorvex-batch: "
         "try 'morvex-batch export --help'\n",
         2},
        {{"export", "set.img", "dir", "--scale", "abc"},
         "morvex-batch: export: --scale takes a whole number from 1 to 100, not "
         "'abc'\nmorvex-batch: try 'morvex-batch export --help'\n",
         2},
        {{"export", "set.img", "dir", "--force=yes"},
         "morvex-batch: export: Unexpected value after '--force'.\nmorvex-batch: try 'morvex-batch "
         "export --help'\n",
         2},
        {{"label"},
         "morvex-batch: label: one SET is needed\nmorvex-batch: try 'morvex-batch label --help'\n",
         2},
        {{"label", "set.img"},
         "morvex-batch: label: --from FILE is needed\nmorvex-batch: try 'morvex-batch label "
         "--help'\n",
         2},
        {{"label", "a", "b", "--from", "f"},
         "morvex-batch: label: one SET is needed\nmorvex-batch: try 'morvex-batch label --help'\n",
         2},
        {{"label", "set.img", "--from"},
         "morvex-batch: label: Missing value after '--from'.\nmorvex-batch: try 'morvex-batch "
         "label --help'\n",
         2},
        {{"check"},
         "morvex-batch: check: SET is needed\nmorvex-batch: try 'morvex-batch check --help'\n",
         2},
        {{"check", "--all=1", "a"},
         "morvex-batch: check: Unexpected value after '--all'.\nmorvex-batch: try 'morvex-batch "
         "check --help'\n",
         2},
        {{"check", "-o", "b", "a"},
         "morvex-batch: check: -o OUT goes with --fix\nmorvex-batch: try 'morvex-batch check "
         "--help'\n",
         2},
        {{"report"},
         "morvex-batch: report: LEARNING-SET and at most one TEST-SET are needed\nmorvex-batch: "
         "try 'morvex-batch report --help'\n",
         2},
        {{"report", "a"},
         "morvex-batch: report: -o PAGE.html is needed\nmorvex-batch: try 'morvex-batch report "
         "--help'\n",
         2},
        {{"report", "a", "-o", ""},
         "morvex-batch: report: -o PAGE.html is needed\nmorvex-batch: try 'morvex-batch report "
         "--help'\n",
         2},
        {{"report", "a", "b", "c", "-o", "p.html"},
         "morvex-batch: report: LEARNING-SET and at most one TEST-SET are needed\nmorvex-batch: "
         "try 'morvex-batch report --help'\n",
         2},
        {{"report", "a", "--limit", "x", "-o", "p.html"},
         "morvex-batch: report: --limit takes a whole number from 0 to 65535, not "
         "'x'\nmorvex-batch: try 'morvex-batch report --help'\n",
         2},
        {{"report", "a", "--measure", "x", "-o", "p.html"},
         "morvex-batch: report: --measure is minkowski, hamming or tanimoto, not "
         "'x'\nmorvex-batch: try 'morvex-batch report --help'\n",
         2},
        {{"classify", "-", "-", "-"},
         "morvex-batch: classify: LEARNING-SET and TEST-SET are needed\nmorvex-batch: try "
         "'morvex-batch classify --help'\n",
         2},
    };
    // When an option is repeated, its last value is the one judged. "--measure hamming --measure
    // tanimoto --moments" fails because tanimoto takes no moments, while "--measure hamming
    // --measure minkowski --order 4" gets past that rule and fails on the range 1 to 3. Numeric
    // rows probe just outside the limits, such as 0 and 1025 for --jobs, and 99999999999 must be
    // refused rather than wrapped to a smaller number.
    for (const Case& c : cases) {
        const BatchRun run = RunBatch(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.args);
        // A refused command line must leave standard output empty, so that a script reading
        // results from it never takes an error for data.
        EXPECT_EQ(run.out, "") << ::testing::PrintToString(c.args);
    }
}

// Spellings of one command line: each group gives the first one's run, byte for byte.
TEST(BatchUsageTest, EverySpellingOfAnOptionGivesTheSameRun) {
    const std::string learn = kExamples + "shapes-learn.img", test = kExamples + "shapes-test.img";
    // The levels are group, command line, argument. In the first group the fourth line sets
    // tanimoto and 1, then hamming and 3; the later values win, which makes it the same run as the
    // first. The fifth gives " +03", read as 3: a leading blank, a plus sign and leading zeros are
    // allowed, though "+ 5" is refused above. The evaluate group pairs a line without --jobs with
    // one that has --jobs=1, so the output may not depend on that choice.
    const std::vector<std::vector<std::vector<std::string>>> groups = {
        {{"classify", learn, test, "--measure", "hamming", "--test", "3"},
         {"classify", learn, test, "--measure=hamming", "--test=3"},
         {"classify", "-measure", "hamming", "-test=3", learn, test},
         {"classify", "--measure", "tanimoto", "--test", "1", learn, "--measure", "hamming",
          "--test", "3", test},
         {"classify", "--test", " +03", learn, test, "--measure", "hamming"}},
        {{"classify", learn, test, "--order", "2", "--moments", "--table", "--jobs", "2"},
         {"classify", "--order=2", "-moments", "-table", "--jobs=2", "--", learn, test},
         {"classify", "--moments", "--order", "3", "--table", "--order", "2", "-jobs", "2", learn,
          test}},
        {{"classify", learn, test, "--csv"}, {"classify", "--csv", "--", learn, test}},
        {{"evaluate", kExamples + "handwritten-digits.img", "--all", "--csv"},
         {"evaluate", "-all", "-csv", "--jobs=1", kExamples + "handwritten-digits.img"}},
    };
    for (const auto& group : groups) {
        const BatchRun first = RunBatch(group.front());
        // Without this check a group whose lines were all refused with the same message would
        // pass, since the loop below only compares runs with each other.
        EXPECT_EQ(first.exitCode, 0) << ::testing::PrintToString(group.front()) << first.err;
        // Guards against the other empty agreement, where no line of the group prints anything.
        EXPECT_NE(first.out, "");
        // Starts again at the front, so the first line runs twice. That also checks that a
        // repeated run gives the same bytes, which matters for the group with --jobs 2.
        for (const auto& args : group) {
            const BatchRun run = RunBatch(args);
            EXPECT_EQ(run.exitCode, first.exitCode) << ::testing::PrintToString(args);
            EXPECT_EQ(run.out, first.out) << ::testing::PrintToString(args);
            // Compared with the first run rather than with an empty string: a successful run may
            // write to standard error, but the text must not change from run to run, as an elapsed
            // time would.
            EXPECT_EQ(run.err, first.err) << ::testing::PrintToString(args);
        }
    }
}

}  // namespace
