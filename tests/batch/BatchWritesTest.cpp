// What morvex-batch leaves behind when a write fails: set files and pictures are whole or not
// there, a full standard output is an error, a reader that closes the pipe ends it quietly,
// and export writes into a folder with files in it only when asked to.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Twelve images of 50 x 50, each its own pattern: a set of about 30 KB.
std::string TwelveImages() {
    return SetFileText(12, 50, 50, [](int i, int r, int c) { return (i * r + c) % 3 == 0; });
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The pictures export made of set, in the order their names sort in, as import takes them.
std::vector<std::string> SortedPictures(const std::string& folder) {
    std::vector<std::string> paths;
    for (const std::string& name : Names(folder))
        paths.push_back(folder + "/" + name);
    return paths;
}

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// A set and pictures that do not fit on the disk, or under the file size limit, leave the old
// set and the old picture as they were, and nothing beside them.
TEST(BatchWritesTest, AWriteThatRunsOutOfRoomKeepsTheOldFiles) {
    TempDir dir;
    const std::string source = dir.Write("twelve.img", TwelveImages());
    ASSERT_EQ(RunBatch({"export", source, dir.File("pictures"), "--scale", "1"}).exitCode, 0);
    std::vector<std::string> importArgs = {"import", "--rows", "50", "--cols", "50"};
    for (const std::string& p : SortedPictures(dir.File("pictures")))
        importArgs.push_back(p);

    // Under a file size limit of 8 KiB (ulimit counts blocks of 1 KiB).
    {
        const std::string set = dir.Write("kept.img", "old set\r\n");
        std::string script = "ulimit -f 8; exec \"$B\"";
        for (const std::string& a : importArgs)
            script += std::string(" ") + Quoted(a);
        const BatchRun run = RunShell(script + " -o " + Quoted(set));
        EXPECT_EQ(run.signal, 0) << "killed by the size limit";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "morvex-batch: " + set + ": I/O error 27\n");
        EXPECT_EQ(TempDir::Read(set), "old set\r\n");
    }
    // On a disk that is full.
    SmallDisk disk(256 * 1024);
    if (!disk.Active())
        GTEST_SKIP() << disk.Why();
    const std::string set = disk.Write("kept.img", "old set\r\n");
    fs::create_directory(disk.File("pictures"));
    const std::string picture = disk.Write("pictures/01.png", "old picture");
    disk.Fill();
    std::vector<std::string> args = importArgs;
    args.insert(args.end(), {"-o", set});
    BatchRun run = RunBatch(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + set + ": Disk full\n");
    EXPECT_EQ(TempDir::Read(set), "old set\r\n");

    run = RunBatch({"export", source, disk.File("pictures"), "--force"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + picture + ": Disk full\n");
    EXPECT_EQ(TempDir::Read(picture), "old picture");
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"kept.img", "pictures"}));
    EXPECT_EQ(Names(disk.File("pictures")), std::vector<std::string>{"01.png"});
}

// Whatever standard output is, a write that fails there is one error line and status 1.
TEST(BatchWritesTest, AFailedWriteToStandardOutputIsAnError) {
    TempDir dir;
    const std::string set = dir.Write("twelve.img", TwelveImages());
    const std::string classify = "\"$B\" classify " + Quoted(set) + " " + Quoted(set);
    const struct {
        const char* what;
        std::string redirect, err;
    } cases[] = {
        {"a full device", " > /dev/full", "morvex-batch: standard output: Disk full\n"},
        {"closed", " >&-", "morvex-batch: standard output: I/O error 9\n"},
    };
    const std::vector<std::string> commands = {
        classify, classify + " --table", "\"$B\" --help",
        "\"$B\" import --rows 1 --cols 1 " + Quoted(dir.Write("p.pbm", "P1\n1 1\n1\n"))};
    for (const auto& c : cases) {
        for (const std::string& command : commands) {
            const BatchRun run = RunShell(command + c.redirect);
            EXPECT_EQ(run.exitCode, 1) << c.what << ": " << command;
            EXPECT_EQ(run.err, c.err) << c.what << ": " << command;
        }
    }
    // With standard output closed, a set written with -o takes nothing of what is printed.
    const std::string out = dir.File("out.img");
    const BatchRun run = RunShell("\"$B\" import --rows 1 --cols 1 " + Quoted(dir.File("p.pbm")) +
                                  " -o " + Quoted(out) + " >&-");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(out), "1 1 1\r\n\r\n0\r\n");
}

// A reader that has seen enough (`| head`) ends the program at once and without a word.
TEST(BatchWritesTest, AReaderThatClosesThePipeEndsTheProgramQuietly) {
    TempDir dir;
    // 10 000 lines of --csv, many more than a pipe holds.
    const std::string set =
        dir.Write("hundred.img",
                  SetFileText(100, 5, 5, [](int i, int r, int c) { return (i + r * c) % 4 == 0; }));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const int err = ::open(dir.File("err").c_str(), O_WRONLY | O_CREAT, 0600);
        ::dup2(err, 2);
        ::execl(MORVEX_BATCH, MORVEX_BATCH, "classify", set.c_str(), set.c_str(), "--csv",
                "--measure", "tanimoto", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char first[16];
    EXPECT_EQ(::read(pipeFds[0], first, sizeof first), ssize_t(sizeof first));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(TempDir::Read(dir.File("err")), "");
}

// Export into a folder that holds files only with --force, which then names what it left;
// the names sort in the set's order, so the pictures import back as the set.
TEST(BatchWritesTest, ExportKeepsOlderPicturesApartFromItsOwn) {
    TempDir dir;
    const std::string twelve = dir.Write("twelve.img", TwelveImages());
    const std::string three =
        dir.Write("three.img", SetFileText(3, 4, 4, [](int i, int r, int) { return i == r; }));
    const std::string folder = dir.File("pictures");
    ASSERT_EQ(RunBatch({"export", twelve, folder}).exitCode, 0);
    EXPECT_EQ(Names(folder).front(), "01.png");
    EXPECT_EQ(Names(folder).back(), "12.png");
    std::vector<std::string> args = {"import", "--rows", "50", "--cols", "50"};
    for (const std::string& p : SortedPictures(folder))
        args.push_back(p);
    EXPECT_EQ(RunBatch(args).out, TwelveImages());

    const auto before = Names(folder);
    BatchRun run = RunBatch({"export", three, folder});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + folder +
                           ": the folder already holds files (01.png among them); give --force "
                           "to write beside them\n");
    EXPECT_EQ(Names(folder), before);

    run = RunBatch({"export", three, folder, "--force"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "morvex-batch: warning: " + folder +
                           ": 12 older files are left beside the new pictures (01.png among "
                           "them)\n");
    EXPECT_TRUE(fs::exists(folder + "/1.png") && fs::exists(folder + "/3.png"));
}

}  // namespace
