// What a replacing write of morvex-batch leaves behind where the disk, the file's links or
// its folder stand in the way: the old bytes under every name, the ACL and attributes of the
// file, nothing written through a link someone else planted, and the calls in the order that
// makes the new file last (sync, rename, sync of the folder).

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// count images of size x size cells, each labelled with label and its number (no label where
// label is empty).
std::string LabelledSet(int count, int size, const std::string& label) {
    std::vector<std::string> labels;
    for (int n = 1; n <= count; ++n)
        labels.push_back(label.empty() ? "" : label + std::to_string(n));
    return WithLabels(
        SetFileText(count, size, size, [](int i, int r, int c) { return (i + r * c) % 3 == 0; }),
        size, labels);
}

// The pages of 4 KiB a file of size bytes takes on a tmpfs.
std::size_t Pages(std::size_t size) {
    return (size + 4095) / 4096;
}

// A label file with one line per image, label and the image's number.
std::string LabelLines(int count, const std::string& label) {
    std::string text;
    for (int n = 1; n <= count; ++n)
        text += (label.empty() ? "" : label + std::to_string(n)) + "\n";
    return text;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HaveTool(const std::string& tool) {
    return RunShell("command -v " + tool + " >/dev/null").exitCode == 0;
}

ino_t Inode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

// The new content is synced before it takes the old name, and the folder after the rename,
// without which the rename may not survive a power cut.
TEST(ReplaceWritesTest, TheNewFileIsSyncedThenRenamedThenItsFolderSynced) {
    if (!HaveTool("strace") || RunShell("strace -o /dev/null true").exitCode != 0)
        GTEST_SKIP() << "strace is missing or may not trace here";
    TempDir dir;
    const std::string set = dir.Write("set.img", LabelledSet(3, 50, ""));
    const std::string labels = dir.Write("labels.txt", LabelLines(3, "x"));
    const std::string log = dir.File("strace.log");
    const BatchRun run = RunShell(
        // A sanitizer build's leak check cannot run under a tracer.
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -o " + Quoted(log) +
        " -e trace=openat,fsync,fdatasync,rename,renameat,renameat2 "
        "\"$B\" label " +
        Quoted(set) + " --from " + Quoted(labels));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(TempDir::Read(set), LabelledSet(3, 50, "x"));

    // Each call of interest, in the order made: what it was and the descriptor it concerns.
    std::string scratchFd, folderFd;
    std::vector<std::string> calls;
    std::istringstream lines(TempDir::Read(log));
    const std::regex opened(R"re(openat\(AT_FDCWD, "([^"]*)", ([^)]*)\) = (\d+))re");
    const std::regex synced(R"re(f(data)?sync\((\d+)\) += 0)re");
    const std::regex renamed(R"re(rename(at2?)?\(.*"([^"]*)", .*"([^"]*)".*\) = 0)re");
    const std::string scratchStart = dir.File(".set.img.");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, opened)) {
            if (m[1].str().rfind(scratchStart, 0) == 0 &&
                m[2].str().find("O_CREAT") != std::string::npos)
                scratchFd = m[3];
            else if (m[2].str().find("O_DIRECTORY") != std::string::npos &&
                     fs::path(m[1].str()) == fs::path(dir.Path().string() + "/"))
                folderFd = m[3];
        } else if (std::regex_search(line, m, synced)) {
            if (m[2] == scratchFd)
                calls.push_back("sync new file");
            else if (m[2] == folderFd)
                calls.push_back("sync folder");
        } else if (std::regex_search(line, m, renamed)) {
            if (m[2].str().rfind(scratchStart, 0) == 0 && m[3] == set)
                calls.push_back("rename");
        }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"sync new file", "rename", "sync folder"}))
        << TempDir::Read(log);
}

// A file with a second hard link is written in place, so that both names see the new bytes;
// where the write cannot finish, both names keep the old bytes and nothing is left beside.
// A file with one name on a disk with no inode left for the file beside is an error too,
// never a write in place.
TEST(ReplaceWritesTest, AFullDiskOrASizeLimitTakesNoOldBytes) {
    TempDir dir;
    // Under a file size limit below the set's size: the shorter set goes over the old bytes
    // until the limit stops it, and they are written back.
    {
        const std::string old = LabelledSet(16, 50, "an old label of some length, image ");
        ASSERT_GT(old.size(), 30u * 1024);
        const std::string set = dir.Write("set.img", old);
        const std::string shorter = dir.Write("shorter.txt", LabelLines(16, ""));
        fs::create_hard_link(set, dir.File("backup.img"));
        const BatchRun run = RunShell("ulimit -f 30; exec \"$B\" label " + Quoted(set) +
                                      " --from " + Quoted(shorter));
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "morvex-batch: " + set +
                               ": I/O error 27; it is written in place, as it has other hard "
                               "links; its old bytes were written back\n");
        EXPECT_EQ(TempDir::Read(set), old);
        EXPECT_EQ(Inode(set), Inode(dir.File("backup.img")));
        EXPECT_EQ(Names(dir.Path()),
                  (std::vector<std::string>{"backup.img", "set.img", "shorter.txt"}));
    }

    // A hundred small images whose labels grow by a page and more.
    const std::string old = LabelledSet(100, 10, "o");
    const std::string longLabel(60, 'n');
    ASSERT_GT(Pages(LabelledSet(100, 10, longLabel).size()), Pages(old.size()));
    const std::string longer = dir.Write("longer.txt", LabelLines(100, longLabel));
    const std::string shorter = dir.Write("shorter.txt", LabelLines(100, ""));
    SmallDisk disk(256 * 1024);
    if (!disk.Active())
        GTEST_SKIP() << disk.Why();
    const std::string set = disk.Write("set.img", old);
    fs::create_hard_link(set, disk.File("backup.img"));
    disk.Fill();
    BatchRun run = RunBatch({"label", set, "--from", longer});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + set +
                           ": Disk full; it is written in place, as it has other hard links; the "
                           "room for the new bytes was not there, so nothing was changed\n");
    EXPECT_EQ(TempDir::Read(set), old);
    EXPECT_EQ(TempDir::Read(disk.File("backup.img")), old);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"backup.img", "set.img"}));
    // Shorter labels fit in the room the file has: both names take them.
    run = RunBatch({"label", set, "--from", shorter});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(disk.File("backup.img")), LabelledSet(100, 10, ""));
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"backup.img", "set.img"}));

    // No inode left: the file beside cannot be made, the set with one name stays as it is.
    SmallDisk few(1024 * 1024, 16);
    if (!few.Active())
        GTEST_SKIP() << few.Why();
    const std::string single = few.Write("single.img", old);
    const std::string linked = few.Write("linked.img", old);
    fs::create_hard_link(linked, few.File("backup.img"));
    few.FillInodes();
    run = RunBatch({"label", single, "--from", longer});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + single + ": Disk full\n");
    EXPECT_EQ(TempDir::Read(single), old);
    // With a second name it is written in place, its old bytes held in memory meanwhile.
    run = RunBatch({"label", linked, "--from", longer});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(few.File("backup.img")), LabelledSet(100, 10, longLabel));
    EXPECT_EQ(few.Names(), (std::vector<std::string>{"backup.img", "linked.img", "single.img"}));
}

// A set in a folder that takes no new file (its user may write the set, not the folder) is
// written in place, its old bytes held in memory, and written back when the write fails.
TEST(ReplaceWritesTest, ASetInAFolderThatTakesNoNewFileIsWrittenInPlace) {
    if (::geteuid() != 0 || !HaveTool("setpriv"))
        GTEST_SKIP() << "running as another user needs root and setpriv";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string old = LabelledSet(16, 50, "an old label of some length, image ");
    const std::string set = dir.Write("set.img", old);
    ASSERT_EQ(::chown(set.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string shorter = dir.Write("shorter.txt", LabelLines(16, ""));
    ASSERT_EQ(::chmod(shorter.c_str(), 0644), 0);
    const ino_t inode = Inode(set);
    const std::string asNobody = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                                 " --regid=" + std::to_string(nobody->pw_gid) +
                                 " --clear-groups \"$B\" label " + Quoted(set) + " --from " +
                                 Quoted(shorter);

    BatchRun run = RunShell("ulimit -f 30; exec " + asNobody);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + set +
                           ": I/O error 27; it is written in place, as its folder takes no new "
                           "file; its old bytes were written back\n");
    EXPECT_EQ(TempDir::Read(set), old);

    run = RunShell("exec " + asNobody);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(set), LabelledSet(16, 50, ""));
    EXPECT_EQ(Inode(set), inode);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"set.img", "shorter.txt"}));
}

// A write that the file size limit cuts short in the middle of its last buffer, so that no
// later write fails: only the short count tells, and the old set stays as it was.
TEST(ReplaceWritesTest, AWriteCutShortKeepsTheOldSet) {
    TempDir dir;
    const std::string set = dir.Write("kept.img", "old set\r\n");
    const std::string twelve = LabelledSet(12, 50, "");
    // The program writes through a buffer of 8 KiB: the last write starts at 24 KiB.
    ASSERT_GT(twelve.size(), 30u * 1024);
    ASSERT_LE(twelve.size(), 32u * 1024);
    const std::string source = dir.Write("source.img", twelve);
    ASSERT_EQ(RunBatch({"export", source, dir.File("pictures"), "--scale", "1"}).exitCode, 0);
    std::string import = "\"$B\" import --rows 50 --cols 50";
    for (const std::string& name : Names(dir.File("pictures")))
        import += std::string(" ") + Quoted(dir.File("pictures/" + name));
    ASSERT_EQ(RunShell(import).out, twelve);
    const std::string script = "ulimit -f 30; exec " + import;
    const BatchRun run = RunShell(script + " -o " + Quoted(set));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + set + ": I/O error 27\n");
    EXPECT_EQ(TempDir::Read(set), "old set\r\n");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"kept.img", "pictures", "source.img"}));
}

// In a sticky folder that anyone may write, such as /tmp, a link is followed only where its
// owner is the folder's owner or the user who writes: another user's link to one of our files
// would otherwise have that file replaced.
TEST(ReplaceWritesTest, ALinkPlantedInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    TempDir dir;
    const std::string picture = dir.Write("p.pbm", "P1\n1 1\n1\n");
    const std::string mine = dir.Write("mine.img", "my set\r\n");
    const struct {
        const char* what;
        uid_t folderOwner, linkOwner;
        bool followed;
    } cases[] = {
        {"another user's link in my folder", 0, nobody->pw_uid, false},
        {"the folder owner's link", nobody->pw_uid, nobody->pw_uid, true},
        {"my own link in another user's folder", nobody->pw_uid, 0, true},
    };
    for (const auto& c : cases) {
        const std::string folder = dir.File("shared");
        fs::remove_all(folder);
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, 0), 0);
        const std::string link = folder + "/out.img";
        fs::create_symlink(mine, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);
        dir.Write("mine.img", "my set\r\n");

        const BatchRun run =
            RunBatch({"import", "--rows", "1", "--cols", "1", picture, "-o", link});
        if (c.followed) {
            EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
            EXPECT_EQ(TempDir::Read(mine), "1 1 1\r\n\r\n0\r\n") << c.what;
        } else {
            EXPECT_EQ(run.exitCode, 1) << c.what;
            EXPECT_EQ(run.err, "morvex-batch: " + link +
                                   ": File access denied; a symbolic link in a sticky folder that "
                                   "anyone may write, owned by neither the folder's owner nor you "
                                   "(user " +
                                   std::to_string(nobody->pw_uid) + "), is not followed\n")
                << c.what;
            EXPECT_EQ(TempDir::Read(mine), "my set\r\n") << c.what;
        }
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    }
}

// export --force writes its pictures into DIR and nowhere else: a link or a second hard link
// in DIR to a file outside it, or a pipe, gives way to the new picture, and the file outside
// keeps its bytes.
TEST(ReplaceWritesTest, ExportReplacesALinkInItsFolderNotWhatItNames) {
    TempDir dir;
    const std::string set = dir.Write("four.img", LabelledSet(4, 50, ""));
    const std::string outside = dir.Write("outside.txt", "keep me");
    const std::string linked = dir.Write("linked.txt", "keep me too");
    const std::string folder = dir.File("pictures");
    fs::create_directory(folder);
    fs::create_symlink(outside, folder + "/1.png");
    fs::create_hard_link(linked, folder + "/2.png");
    fs::create_symlink(dir.File("nowhere.txt"), folder + "/3.png");
    ASSERT_EQ(::mkfifo((folder + "/4.png").c_str(), 0644), 0);  // nobody reads it

    const BatchRun run = RunBatch({"export", set, folder, "--force"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(outside), "keep me");
    EXPECT_EQ(TempDir::Read(linked), "keep me too");
    EXPECT_FALSE(fs::exists(dir.File("nowhere.txt")));
    for (const char* name : {"1.png", "2.png", "3.png", "4.png"}) {
        const std::string picture = folder + "/" + name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(picture))) << name;
        EXPECT_EQ(TempDir::Read(picture).substr(1, 3), "PNG") << name;
        EXPECT_EQ(fs::hard_link_count(picture), 1u) << name;
    }
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"1.png", "2.png", "3.png", "4.png"}));
}

// A folder that may be written but not listed could hold anything, older pictures among
// them: export writes into it only with --force.
TEST(ReplaceWritesTest, ExportIntoAFolderItCannotListNeedsForce) {
    if (::geteuid() != 0 || !HaveTool("setpriv"))
        GTEST_SKIP() << "running as another user needs root and setpriv";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string set = dir.Write("three.img", LabelledSet(3, 50, ""));
    ASSERT_EQ(::chmod(set.c_str(), 0644), 0);
    const std::string folder = dir.File("pictures");
    fs::create_directory(folder);
    const std::string older = dir.Write("pictures/1.png", "an older picture");
    ASSERT_EQ(::chown(older.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0733), 0);  // others: write and search, no read

    const std::string asNobody = "exec setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                                 " --regid=" + std::to_string(nobody->pw_gid) +
                                 " --clear-groups \"$B\" export " + Quoted(set) + " " +
                                 Quoted(folder);
    BatchRun run = RunShell(asNobody);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + folder +
                           ": the folder cannot be listed (File access denied), so it may hold "
                           "files; give --force to write into it\n");
    EXPECT_EQ(TempDir::Read(older), "an older picture");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"1.png"});

    run = RunShell(asNobody + " --force");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(older).substr(1, 3), "PNG");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"1.png", "2.png", "3.png"}));
}

// A set shared with another user by an ACL, and carrying user attributes, keeps both when
// label replaces it.
TEST(ReplaceWritesTest, AReplacedSetKeepsItsAccessListAndAttributes) {
    if (!HaveTool("setfacl") || !HaveTool("getfacl") || !HaveTool("setfattr") ||
        !HaveTool("getfattr"))
        GTEST_SKIP() << "the acl and attr tools are missing";
    TempDir dir;
    const std::string set = dir.Write("set.img", LabelledSet(3, 50, ""));
    const std::string labels = dir.Write("labels.txt", LabelLines(3, "x"));
    if (RunShell("setfacl -m u:nobody:rw,g:nogroup:r " + Quoted(set) + " && setfattr -n " +
                 "user.origin -v scanner " + Quoted(set))
            .exitCode != 0)
        GTEST_SKIP() << "the file system takes no ACL or user attributes here";
    const std::string show = "getfacl -cp " + Quoted(set) + " && getfattr -d --absolute-names " +
                             Quoted(set) + " | sed 1d";
    const std::string before = RunShell(show).out;
    ASSERT_NE(before.find("user:nobody:rw-"), std::string::npos) << before;
    ASSERT_NE(before.find("user.origin=\"scanner\""), std::string::npos) << before;
    const ino_t inode = Inode(set);

    const BatchRun run = RunBatch({"label", set, "--from", labels});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(set), LabelledSet(3, 50, "x"));
    EXPECT_NE(Inode(set), inode) << "written in place rather than replaced";
    EXPECT_EQ(RunShell(show).out, before);
}

}  // namespace
