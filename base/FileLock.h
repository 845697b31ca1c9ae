#pragma once
// The lock that the writers of image set files take, so that one never writes over what
// another has just added: morvex-batch label reads a set and renames a relabelled copy over
// it, and an image the drawing window's Append added in between would be in the old file
// only, gone. Each writer holds the set's lock from its read to its write.
//
// The lock is flock(2)'s: advisory, on the whole file, held by the open file it was taken on.
// That makes it independent of every other descriptor this program opens on the same file (a
// POSIX record lock would be dropped when the reader closes its own descriptor), and it is the
// lock the shell's flock(1) takes, so a script can hold the writers back while it edits a set.
// Programs that take no lock are not held back by it; label's look at the file before it
// writes (TFileStamp) catches what they changed meanwhile.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/Errors.h"

// What tells one state of a file from another: which file it is, its size and the time of
// its last change.
struct TFileStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};

    bool operator==(const TFileStamp& other) const {
        return Device == other.Device && Inode == other.Inode && Size == other.Size &&
               Modified.tv_sec == other.Modified.tv_sec &&
               Modified.tv_nsec == other.Modified.tv_nsec;
    }
    static TFileStamp Of(const struct stat& st);
};

// The stamp of the file path names now (links followed); none when it cannot be looked at.
std::optional<TFileStamp> FileStampOf(const std::string& path);

// The lock was held by another program for all of the time a writer waits.
class FileLockedError : public MorvexError {
public:
    explicit FileLockedError(std::chrono::seconds waited);
};

// An exclusive lock on the regular file a path names, released by the destructor.
class TFileLock {
public:
    // How long the writers wait for another one to finish before they give up.
    static constexpr std::chrono::milliseconds kWriterWait{30000};

    // Takes the lock of the file path names. A program that holds it is waited for, at most
    // wait, in steps of some 20 ms; waiting (when given) is called at every step, so that a
    // caller can say that it waits or end the wait by throwing. Throws FileLockedError when
    // the lock is still held after wait. Where path names no regular file (none at all, a
    // pipe, a device), or one this program cannot open, or the file system keeps no locks,
    // nothing is locked and Held() is false: the writer's own open reports what is wrong.
    // A writer that held the lock may have renamed a new file over the path meanwhile; the
    // lock is then taken again, on the file the path names now.
    TFileLock(const std::string& path, std::chrono::milliseconds wait,
              const std::function<void()>& waiting = {});
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // The file as it was when the lock was taken; meaningful where Held().
    const TFileStamp& Stamp() const { return stamp_; }

private:
    int fd_ = -1;
    TFileStamp stamp_;
};
