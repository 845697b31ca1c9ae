// A name typed in a shell that cannot be read or written: the error line says what is wrong
// with it (a folder that is not there or is a file, a folder where a file belongs, a name too
// long) rather than the window's short text, for every kind of file the subcommands take.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kExamples = MORVEX_FIXTURES "/../../examples/";

TEST(FileErrorsTest, TheLineNamesWhatIsWrongWithATypedName) {
    TempDir dir;
    const std::string learn = kExamples + "digits-learn.img";
    const std::string test = kExamples + "digits-test.img";
    const std::string set = dir.Write("set.img", "2 1 2\r\n7\r\n01\r\n8\r\n10\r\n");
    const std::string labels = dir.Write("labels.txt", "3\n4\n");
    ASSERT_EQ(RunBatch({"export", set, dir.File("pictures")}).exitCode, 0);
    const std::string picture = dir.File("pictures/1.png");
    const std::string folder = dir.File("sets");
    std::filesystem::create_directory(folder);
    const std::string missing = "the folder " + dir.File("no") + " does not exist";
    const std::string inFile = set + " is no folder";
    const std::string aFolder = "a folder, not a file";
    const std::string longName = dir.File(std::string(300, 'n') + ".img");
    struct Case {
        std::vector<std::string> args;
        std::string file, text;
    };
    const Case cases[] = {
        // Outputs in a folder that is not there, or below a file.
        {{"report", learn, test, "-o", dir.File("no/page.html")},
         dir.File("no/page.html"),
         missing},
        {{"report", learn, test, "-o", set + "/page.html"}, set + "/page.html", inFile},
        {{"import", "--rows", "1", "--cols", "2", picture, "-o", dir.File("no/x.img")},
         dir.File("no/x.img"),
         missing},
        {{"split", learn, dir.File("b.img"), dir.File("no/a.img"), "--test", "3"},
         dir.File("no/a.img"),
         missing},
        {{"evaluate", set, "--csv-matrix", dir.File("no/m.csv")}, dir.File("no/m.csv"), missing},
        {{"check", "--fix", set, "-o", dir.File("no/fixed.img")},
         dir.File("no/fixed.img"),
         missing},
        {{"export", learn, dir.File("no/pictures")}, dir.File("no/pictures"), missing},
        // Inputs below a missing folder or a file.
        {{"classify", dir.File("no/learn.img"), test}, dir.File("no/learn.img"), missing},
        {{"label", set, "--from", set + "/labels.txt"}, set + "/labels.txt", inFile},
        // A folder where a file belongs, in and out.
        {{"classify", folder, test}, folder, aFolder},
        {{"evaluate", folder}, folder, aFolder},
        {{"check", folder}, folder, aFolder},
        {{"label", folder, "--from", labels}, folder, aFolder},
        {{"label", set, "--from", folder}, folder, aFolder},
        {{"report", learn, test, "-o", folder}, folder, aFolder},
        {{"split", learn, dir.File("b.img"), folder, "--test", "3"}, folder, aFolder},
        // A name longer than the system takes.
        {{"classify", learn, longName}, longName, "the name is too long"},
    };
    for (const Case& c : cases) {
        const BatchRun run = RunBatch(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args.front() << " " << c.file;
        EXPECT_EQ(run.err, "morvex-batch: " + c.file + ": " + c.text + "\n") << c.args.front();
    }
    // Nothing was made on the way, and the set is as it was.
    EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("b.img")));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(TempDir::Read(set), "2 1 2\r\n7\r\n01\r\n8\r\n10\r\n");
}

// Where the file system shows nothing amiss with the name, the line keeps the window's text.
TEST(FileErrorsTest, OtherFaultsKeepTheirText) {
    TempDir dir;
    const BatchRun missing = RunBatch({"check", dir.File("none.img")});
    EXPECT_EQ(missing.err, "morvex-batch: " + dir.File("none.img") + ": File not found\n");
    const BatchRun device = RunBatch({"check", "/dev/zero"});
    EXPECT_EQ(device.err, "morvex-batch: /dev/zero: File access denied\n");
}

}  // namespace
