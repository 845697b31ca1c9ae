// An output that is one of the subcommand's own inputs, under its own name, a symbolic link
// or a second hard link, is refused before anything is written: the inputs keep their bytes
// and no file appears beside them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Every file under folder with its bytes, links as what they point to.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        // Asked before is_regular_file, which follows links: a link to ls.img would otherwise be
        // recorded with the set's bytes, and its replacement by a plain file of the same bytes
        // would go unnoticed.
        if (e.is_symlink())
            files[e.path().string()] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            files[e.path().string()] = TempDir::Read(e.path().string());
    }
    // Keyed by path, so a file added or removed makes two maps differ just as changed bytes do.
    return files;
}

struct Case {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the test's folder
    // A link stands here under its own name, not its target's; a picture met through a folder
    // argument stands under its path in that folder.
    std::string output, input;      // as the error line names them, "@" the folder too
};

// Puts dir in place of each "@": with dir "/tmp/x", "@/ls.img" becomes "/tmp/x/ls.img". The search
// restarts at the front after a replacement, so dir must hold no "@" itself or the loop would not
// end.
std::string Expand(std::string s, const std::string& dir) {
    for (std::size_t at; (at = s.find('@')) != std::string::npos;)
        s.replace(at, 1, dir);
    return s;
}

TEST(OutputOntoInputTest, AnOutputThatIsAnInputIsRefusedAndNothingIsWritten) {
    // The paths refer to the files the loop below lays out. Where a subcommand writes several
    // files, a single clash must stop them all: the split case names a fresh learn.img before the
    // part that hits the set.
    const std::vector<Case> cases = {
        {"report onto its test set",
         {"report", "@/ls.img", "@/ts.img", "-o", "@/ts.img"},
         "@/ts.img",
         "@/ts.img"},
        {"report of one set onto it",
         {"report", "@/ls.img", "-o", "@/ls.img"},
         "@/ls.img",
         "@/ls.img"},
        {"report onto a link to its learning set",
         {"report", "@/ls.img", "@/ts.img", "-o", "@/link-to-ls.img"},
         "@/link-to-ls.img",
         "@/ls.img"},
        {"import of a folder onto a picture in it",
         {"import", "--rows", "2", "--cols", "3", "@/pictures", "-o", "@/pictures/2.png"},
         "@/pictures/2.png",
         "@/pictures/2.png"},
        {"import onto a second hard link of its picture",
         {"import", "--rows", "2", "--cols", "3", "@/pictures/1.png", "-o", "@/hard-1.png"},
         "@/hard-1.png",
         "@/pictures/1.png"},
        {"export into a folder that holds the set as its 1.png",
         {"export", "@/held/1.png", "@/held", "--force"},
         "@/held/1.png",
         "@/held/1.png"},
        {"export into a folder where a picture name is a link to the set",
         {"export", "@/ls.img", "@/linked", "--force"},
         "@/linked/2.png",
         "@/ls.img"},
        {"export to .npy onto a second hard link of its set",
         {"export", "@/ls.img", "@/hard-ls.npy"},
         "@/hard-ls.npy",
         "@/ls.img"},
        {"import of an array onto itself",
         {"import", "@/cells.npy", "-o", "@/cells.npy"},
         "@/cells.npy",
         "@/cells.npy"},
        {"split with its test part onto the set",
         {"split", "@/ls.img", "@/learn.img", "@/ls.img", "--test", "1"},
         "@/ls.img",
         "@/ls.img"},
        {"label from the set itself",
         {"label", "@/ls.img", "--from", "@/link-to-ls.img"},
         "@/ls.img",
         "@/link-to-ls.img"},
    };
    // Two images, so export to a folder writes 1.png and 2.png, the names the folder cases clash
    // with.
    const std::string set =
        SetFileText(2, 2, 3, [](int n, int r, int c) { return (n + r + c) % 2 == 0; });
    const std::string testSet = SetFileText(1, 2, 3, [](int, int r, int) { return r == 1; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so a write that slips through in one cannot disturb the
        // next.
        TempDir dir;
        const std::string d = dir.Path().string();
        dir.Write("ls.img", set);
        dir.Write("ts.img", testSet);
        fs::create_symlink(d + "/ls.img", d + "/link-to-ls.img");
        ASSERT_EQ(RunBatch({"export", d + "/ls.img", d + "/pictures", "--scale", "2"}).exitCode, 0);
        // Needs the export above to have made 1.png. A hard link has no target to resolve; what
        // shows the two names to be one file is the shared device and inode.
        fs::create_hard_link(d + "/pictures/1.png", d + "/hard-1.png");
        fs::create_hard_link(d + "/ls.img", d + "/hard-ls.npy");
        ASSERT_EQ(RunBatch({"export", d + "/ls.img", d + "/cells.npy"}).exitCode, 0);
        fs::create_directory(d + "/held");
        // The set's text under a picture's name: export reads it as its input and would write its
        // first picture to the same path.
        dir.Write("held/1.png", set);
        fs::create_directory(d + "/linked");
        // The clash is with the second picture, so a check made just before each write would
        // already have left a 1.png here.
        fs::create_symlink(d + "/ls.img", d + "/linked/2.png");
        // Taken after the whole layout is made, so that a difference later can come from the run
        // alone.
        const auto before = Contents(dir.Path());

        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(Expand(a, d));
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 1);
        // The whole line is compared, so the output must come first and both names must be
        // unresolved: for link-to-ls.img the link's name, then ls.img.
        EXPECT_EQ(run.err, "morvex-batch: " + Expand(c.output, d) +
                               ": the same file as the input " + Expand(c.input, d) +
                               "; nothing is written\n");
        EXPECT_EQ(run.out, "");
        // Besides changed bytes this catches stray files, such as learn.img from split or
        // linked/1.png from export.
        EXPECT_EQ(Contents(dir.Path()), before);
    }
}

// The guard looks at files, not at names: an output of another name in the same folder, or
// the same name in another folder, is written as before.
TEST(OutputOntoInputTest, OutputsBesideTheInputsAreWritten) {
    TempDir dir;
    const std::string d = dir.Path().string();
    dir.Write("ls.img", SetFileText(2, 2, 3, [](int n, int r, int) { return n == r; }));
    ASSERT_EQ(RunBatch({"export", d + "/ls.img", d + "/pictures"}).exitCode, 0);
    EXPECT_EQ(RunBatch({"report", d + "/ls.img", "-o", d + "/page.html"}).exitCode, 0);
    // A copy has the same bytes as the input but is a file of its own, unlike the hard link in the
    // test above, so import may replace it.
    fs::copy_file(d + "/pictures/1.png", d + "/copy-1.png");
    EXPECT_EQ(RunBatch({"import", "--rows", "2", "--cols", "3", d + "/pictures/1.png", "-o",
                        d + "/copy-1.png"})
                  .exitCode,
              0);
    // The set header of one image of 2 x 3 cells, where the copy began with PNG bytes: the output
    // was really replaced, which the exit code alone would not show.
    EXPECT_EQ(TempDir::Read(d + "/copy-1.png").substr(0, 5), "1 2 3");
}

}  // namespace
