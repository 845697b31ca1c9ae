#include "base/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kWaitStep{20};

// The regular file path names, opened for nothing but its lock; -1 where there is none. A
// file this program may write but not read is opened for writing, which changes nothing.
int OpenForLock(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // Non-blocking: a pipe put in the file's place in between is not waited for.
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES) {
        do {
            fd = ::open(path.c_str(), O_WRONLY | kFlags);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

TFileStamp TFileStamp::Of(const struct stat& st) {
    TFileStamp stamp;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.Modified = st.st_mtim;
    return stamp;
}

std::optional<TFileStamp> FileStampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return TFileStamp::Of(st);
}

FileLockedError::FileLockedError(std::chrono::seconds waited)
    : MorvexError("File locked by another program (waited " + std::to_string(waited.count()) +
                  " seconds)") {}

TFileLock::TFileLock(const std::string& path, std::chrono::milliseconds wait,
                     const std::function<void()>& waiting) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const int fd = OpenForLock(path);
        if (fd < 0)
            return;
        try {
            for (;;) {
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                    break;
                if (errno == EINTR)
                    continue;
                if (errno != EWOULDBLOCK) {
                    // A file system that keeps no locks: the writers go on without.
                    ::close(fd);
                    return;
                }
                if (std::chrono::steady_clock::now() >= deadline)
                    throw FileLockedError(std::chrono::duration_cast<std::chrono::seconds>(wait));
                if (waiting)
                    waiting();
                std::this_thread::sleep_for(kWaitStep);
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        struct stat locked {
        }, named{};
        if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 &&
            SameFile(locked, named)) {
            fd_ = fd;
            stamp_ = TFileStamp::Of(locked);
            return;
        }
        // The file locked is no longer the one the path names: the holder replaced it.
        ::close(fd);
    }
}

TFileLock::~TFileLock() {
    if (fd_ >= 0)
        ::close(fd_);
}
