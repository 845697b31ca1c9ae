// The set writers' lock: a holder is waited for, at most as long as asked; a file renamed over
// the path while the lock was waited for is locked in its place; and where there is no
// regular file to lock, nothing is locked and nothing is waited for.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/FileLock.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::milliseconds;

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

TEST(FileLockTest, AHolderIsWaitedForAtMostTheTimeAsked) {
    TempDir dir;
    const std::string set = dir.Write("set.img", "1 1 1\r\n\r\n1\r\n");
    const TFileLock holder(set, milliseconds(0));
    ASSERT_TRUE(holder.Held());
    int steps = 0;
    try {
        const TFileLock waiter(set, milliseconds(100), [&] { ++steps; });
        FAIL() << "the lock was taken twice";
    } catch (const FileLockedError& e) {
        EXPECT_STREQ(e.what(), "File locked by another program (waited 0 seconds)");
    }
    EXPECT_GE(steps, 2);
    // The caller ends the wait by throwing, and the file is not locked by it afterwards.
    EXPECT_THROW(TFileLock(set, milliseconds(10000), [] { throw std::runtime_error("cancel"); }),
                 std::runtime_error);
}

// The holder replaces the file by renaming a new one over it and lets go: the waiter must
// lock the new file, which the path names now, not the old one nobody reads any more.
TEST(FileLockTest, AFileRenamedOverThePathMeanwhileIsTheOneLocked) {
    TempDir dir;
    const std::string set = dir.Write("set.img", "old");
    const std::string copy = dir.Write(".set.img.new", "new");
    std::optional<TFileLock> holder(std::in_place, set, milliseconds(0));
    const TFileLock waiter(set, milliseconds(10000), [&] {
        if (holder) {
            ASSERT_EQ(std::rename(copy.c_str(), set.c_str()), 0);
            holder.reset();
        }
    });
    ASSERT_TRUE(waiter.Held());
    EXPECT_EQ(waiter.Stamp().Inode, InodeOf(set));
    EXPECT_EQ(waiter.Stamp().Size, 3);
    // And it holds it: another writer is kept out of the new file.
    EXPECT_THROW(TFileLock(set, milliseconds(0)), FileLockedError);
}

TEST(FileLockTest, WhatIsNoRegularFileIsNotLocked) {
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {dir.File("missing.img"), fifo, std::string("/dev/null"), dir.Path().string()}) {
        SCOPED_TRACE(path);
        int steps = 0;
        const TFileLock lock(path, milliseconds(10000), [&] { ++steps; });
        EXPECT_FALSE(lock.Held());
        EXPECT_EQ(steps, 0);
    }
}

TEST(FileLockTest, TheStampTellsAChangedFile) {
    TempDir dir;
    const std::string set = dir.Write("set.img", "1 1 1\r\n");
    const TFileLock lock(set, milliseconds(0));
    ASSERT_TRUE(lock.Held());
    EXPECT_EQ(FileStampOf(set), lock.Stamp());
    dir.Write("other.img", "1 1 1\r\n");
    ASSERT_EQ(std::rename(dir.File("other.img").c_str(), set.c_str()), 0);
    EXPECT_NE(FileStampOf(set), lock.Stamp());
    EXPECT_FALSE(FileStampOf(dir.File("missing.img")).has_value());
}

}  // namespace
