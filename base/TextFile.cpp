#include "base/TextFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

#include "base/Errors.h"

namespace {

// How often a read or write that waits tells the progress, in milliseconds.
constexpr int kWaitStepMs = 50;
// Symbolic links followed in a row, as many as the system follows.
constexpr int kMaxLinks = 40;

// Every open is non-blocking: a named pipe would otherwise hold the open until its other end
// is opened, which may never happen. Reads and writes block as usual afterwards.
int OpenOrThrow(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw InOutError::FromErrno(errno, path);
    return fd;
}

void BlockingOrThrow(int fd, const std::string& path) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int err = errno;
        ::close(fd);
        throw InOutError::FromErrno(err, path);
    }
}

// The name the symbolic link name points to, taken from the link's folder where it is
// relative; none when name is no link.
std::optional<std::string> LinkTarget(const std::string& name) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(name.c_str(), target, sizeof target);
    if (n <= 0 || std::size_t(n) == sizeof target)
        return std::nullopt;
    std::string next(target, std::size_t(n));
    if (next[0] != '/') {
        const auto slash = name.find_last_of('/');
        if (slash != std::string::npos)
            next = name.substr(0, slash + 1) + next;
    }
    return next;
}

// O_EXCL refuses every symbolic link, also one that points nowhere, where creating the file
// through the link is what the user asked for. Such a link is followed by hand to the name it
// ends at, which is then created exclusively in its turn: a file that has appeared there
// meanwhile is still refused.
int CreateExclusive(const std::string& path) {
    std::string name = path;
    for (int links = 0;;) {
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EEXIST)
            throw InOutError::FromErrno(err, name);
        std::optional<std::string> next = LinkTarget(name);
        if (!next)
            throw InOutError::FromErrno(EEXIST, name);
        if (++links > kMaxLinks)
            throw InOutError::FromErrno(ELOOP, name);
        name = std::move(*next);
    }
}

// Closes fd and reports a failure; a close interrupted by a signal has still closed the file.
void CloseOrThrow(int fd, const std::string& path) {
    if (::close(fd) != 0 && errno != EINTR)
        throw InOutError::FromErrno(errno, path);
}

}  // namespace

// ---- TextReader ----------------------------------------------------------------------------

TextReader::TextReader(const std::string& path, TFileProgress progress)
    : fd_(OpenOrThrow(path, O_RDONLY)), path_(path), progress_(std::move(progress)) {
    // A device is no text file, and one without an end (/dev/zero) would keep a reader that
    // skips blanks going for ever.
    struct stat st {};
    const bool known = ::fstat(fd_, &st) == 0;
    if (known && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
        throw InOutError(InOutError::kAccessDenied);
    }
    // The file stays non-blocking: whatever makes a read wait (a pipe's writer that sends
    // nothing, a /proc file such as /proc/kmsg that waits for news) is waited for in Refill in
    // steps, so that the progress is told and the read can be cancelled. A plain file reads
    // the same either way.
}

TextReader::~TextReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

char TextReader::Refill() {
    while (!ended_) {
        const ssize_t n = ::read(fd_, buf_, kBufSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Nothing to read yet. Without a progress callback there is nobody to
                // answer, so the wait is as long as the file takes.
                pollfd wait{fd_, POLLIN, 0};
                ::poll(&wait, 1, progress_ ? kWaitStepMs : -1);
                if (progress_)
                    progress_(total_);
                continue;
            }
            throw InOutError::FromErrno(errno, path_);
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        total_ += len_;
        if (progress_ && n > 0)
            progress_(total_);
        if (n == 0) {
            ended_ = true;
            break;
        }
        // The text stops at the first byte 26; nothing after it is ever read.
        if (const void* mark = std::memchr(buf_, kEndMark, len_)) {
            len_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buf_);
            ended_ = true;
        }
        if (len_ > 0)
            return buf_[0];
    }
    return kEndMark;
}

void TextReader::Read(char* out, std::size_t n) {
    while (n > 0) {
        if (pos_ == len_ && Refill() == kEndMark) {
            std::memset(out, kEndMark, n);
            return;
        }
        const std::size_t take = std::min(n, len_ - pos_);
        std::memcpy(out, buf_ + pos_, take);
        pos_ += take;
        out += take;
        n -= take;
    }
}

void TextReader::SkipLineSlow() {
    for (;;) {
        // Scan the buffer for the CR in one go rather than a character at a time.
        const char* start = buf_ + pos_;
        if (const void* cr = std::memchr(start, kCR, len_ - pos_)) {
            pos_ = static_cast<std::size_t>(static_cast<const char*>(cr) - buf_) + 1;
            if (Peek() == kLF)
                ++pos_;
            return;
        }
        pos_ = len_;
        if (Refill() == kEndMark)
            return;
    }
}

bool TextReader::SkipBlanks() {
    // The buffer never holds a byte 26 (Refill cuts the text there), so the blanks are
    // skipped a buffer at a time: a file of nothing but blanks is read at the speed of the disk.
    for (;;) {
        while (pos_ < len_ && static_cast<unsigned char>(buf_[pos_]) <= 32)
            ++pos_;
        if (pos_ < len_)
            return true;
        if (Refill() == kEndMark)
            return false;
    }
}

std::string_view TextReader::TakeNumberRun(char (&run)[kMaxNumberRun]) {
    std::size_t n = 0;
    while (n < kMaxNumberRun) {
        const char ch = Peek();
        if (static_cast<unsigned char>(ch) <= 32)
            break;
        run[n++] = ch;
        ++pos_;
    }
    return {run, n};
}

namespace {

std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

// "$" and at least one hexadecimal digit; the 32 bits are a two's-complement pattern.
std::optional<int32_t> ParseHexNumber(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        const std::optional<int> digit = HexDigit(c);
        if (!digit)
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(*digit);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// An optional sign and at least one decimal digit, in the signed 32-bit range.
std::optional<int32_t> ParseDecimalNumber(std::string_view run) {
    const bool negative = !run.empty() && run.front() == '-';
    if (!run.empty() && (run.front() == '+' || run.front() == '-'))
        run.remove_prefix(1);
    if (run.empty())
        return std::nullopt;
    // The magnitude may reach 2^31, which only a negative number can take.
    constexpr int64_t kMaxMagnitude = int64_t{1} << 31;
    int64_t value = 0;
    for (const char c : run) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > kMaxMagnitude)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

std::optional<int32_t> TextReader::ReadInteger() {
    if (!SkipBlanks())
        return 0;
    char buf[kMaxNumberRun];
    const std::string_view run = TakeNumberRun(buf);
    if (run.front() == '$')
        return ParseHexNumber(run.substr(1));
    return ParseDecimalNumber(run);
}

void TextReader::Close() {
    const int fd = fd_;
    fd_ = -1;
    CloseOrThrow(fd, path_);
}

// ---- TextWriter ----------------------------------------------------------------------------

namespace {

// The name a chain of symbolic links ends at, which need not exist: replacing a link's file
// writes the file beside that name, not beside the link, and leaves the link a link.
std::string FinalName(const std::string& path) {
    std::string name = path;
    for (int links = 0; links < kMaxLinks; ++links) {
        std::optional<std::string> next = LinkTarget(name);
        if (!next)
            return name;
        name = std::move(*next);
    }
    return name;
}

// A new file beside target, made with O_EXCL under a name nobody uses, with the permissions a
// new file gets (the umask applies); -1 when the folder takes no new file.
int CreateBeside(const std::string& target, std::string* scratch) {
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    // A leftover of a program stopped mid-write names the file it was for.
    const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1, 100);
    static std::mt19937_64 random(std::random_device{}() ^ uint64_t(::getpid()));
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "." + base + ".";
        for (int i = 0; i < 6; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *scratch = std::move(name);
            return fd;
        }
        if (errno != EEXIST && errno != EINTR)
            return -1;
    }
    return -1;
}

bool IsPipe(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Writes all of data, in as few calls as the system allows. A descriptor left non-blocking (a
// pipe) is waited for in steps, each told to progress so that a slow reader can be cancelled.
// Returns the bytes written and sets *err to the errno of a failure, or 0.
std::size_t WriteAll(int fd, const char* data, std::size_t len, uint64_t before,
                     const TFileProgress& progress, int* err) {
    std::size_t done = 0;
    *err = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, data + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd wait{fd, POLLOUT, 0};
                ::poll(&wait, 1, progress ? kWaitStepMs : -1);
                if (progress)
                    progress(before + done);  // may throw: the caller cleans up
                continue;
            }
            *err = errno;
            return done;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

TextWriter::TextWriter(const std::string& path, Mode mode, TFileProgress progress)
    : path_(path), progress_(std::move(progress)), buf_(std::make_unique<char[]>(kBufSize)) {
    // A named pipe opened for writing without blocking is refused (ENXIO) when nobody reads it.
    switch (mode) {
        case Mode::Replace:
            OpenReplacing(FinalName(path));
            break;
        // The caller has just seen that no such file exists; O_EXCL makes sure that a file
        // appearing in between is reported rather than emptied.
        case Mode::CreateNew:
            fd_ = CreateExclusive(path);
            record_ = created_ = true;
            target_ = FinalName(path);
            break;
        case Mode::Append: {
            // O_APPEND puts every write at the end as the file is then, whoever else appends.
            // Read access is for the look at the file's last bytes.
            fd_ = OpenOrThrow(path, O_RDWR | O_APPEND);
            if (IsPipe(fd_)) {
                // Opened for reading too, a pipe would count this program as its reader and
                // swallow what it is given when nobody else reads it.
                ::close(fd_);
                fd_ = -1;
                fd_ = OpenOrThrow(path, O_WRONLY | O_APPEND);
            }
            record_ = true;
            break;
        }
    }
    // A pipe stays non-blocking, so that a reader that takes nothing keeps the progress told.
    if (!IsPipe(fd_))
        BlockingOrThrow(fd_, path_);
}

TextWriter TextWriter::ForDescriptor(int fd, std::string name) {
    TextWriter out;
    out.fd_ = fd;
    out.ownsFd_ = false;
    out.path_ = std::move(name);
    out.buf_ = std::make_unique<char[]>(kBufSize);
    return out;
}

TextWriter::TextWriter(TextWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ownsFd_(other.ownsFd_),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      scratch_(std::move(other.scratch_)),
      record_(other.record_),
      created_(other.created_),
      recordText_(std::move(other.recordText_)),
      len_(std::exchange(other.len_, 0)),
      total_(other.total_),
      progress_(std::move(other.progress_)),
      buf_(std::move(other.buf_)) {}

TextWriter::~TextWriter() {
    Discard();
}

// A writer that did not get to Close leaves everything as it was: the file beside is removed,
// a record is not written, a file CreateNew made is removed again.
void TextWriter::Discard() noexcept {
    if (fd_ >= 0 && ownsFd_)
        ::close(fd_);
    fd_ = -1;
    if (!scratch_.empty())
        ::unlink(scratch_.c_str());
    scratch_.clear();
    if (created_)
        ::unlink(target_.c_str());
    created_ = false;
}

void TextWriter::OpenReplacing(const std::string& target) {
    // The file as it is, opened for writing: the same refusals as writing it in place would
    // meet (a folder, no write permission, a pipe nobody reads), and nothing created yet.
    int fd;
    do {
        fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != ENOENT)
        throw InOutError::FromErrno(errno, path_);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw InOutError::FromErrno(err, path_);
    }
    const bool isNew = fd < 0;
    const bool replaceable = isNew || (S_ISREG(st.st_mode) && st.st_nlink == 1);
    int scratchFd = replaceable ? CreateBeside(target, &scratch_) : -1;
    if (scratchFd >= 0 && !isNew) {
        // The new file is the old one to everyone who uses it: the same permissions, and the
        // same owner where this program may give it; where it may not, it writes in place.
        const bool owned = st.st_uid == ::geteuid() && st.st_gid == ::getegid();
        if ((!owned && ::fchown(scratchFd, st.st_uid, st.st_gid) != 0) ||
            ::fchmod(scratchFd, st.st_mode & 07777) != 0) {
            ::close(scratchFd);
            ::unlink(scratch_.c_str());
            scratch_.clear();
            scratchFd = -1;
        }
    }
    if (scratchFd >= 0) {
        if (fd >= 0)
            ::close(fd);
        fd_ = scratchFd;
        target_ = target;
        return;
    }
    // In place, as a pipe, a device or a file in a folder that takes no new file must be.
    if (isNew) {
        fd_ = OpenOrThrow(target, O_WRONLY | O_CREAT | O_TRUNC);
        return;
    }
    fd_ = fd;
    if (S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        throw InOutError::FromErrno(err, path_);
    }
}

void TextWriter::Write(std::string_view text) {
    if (record_) {
        recordText_.append(text);
        return;
    }
    while (!text.empty()) {
        if (len_ == kBufSize)
            Flush();
        const std::size_t n = std::min(text.size(), kBufSize - len_);
        std::memcpy(buf_.get() + len_, text.data(), n);
        len_ += n;
        text.remove_prefix(n);
    }
}

void TextWriter::Flush() {
    if (record_ || len_ == 0)
        return;
    int err = 0;
    const std::size_t done = WriteAll(fd_, buf_.get(), len_, total_, progress_, &err);
    // Keep what could not be written out of any later attempt.
    len_ = 0;
    total_ += done;
    if (err != 0)
        throw InOutError::FromErrno(err, path_);
    if (progress_ && done > 0)
        progress_(total_);
}

// The record goes out in one write call at the end of the file as it is then. Should it fail,
// the file is cut back to where the record began, as long as nobody has appended after it, and
// a byte 26 cut off before it is put back.
void TextWriter::WriteRecord() {
    const bool seekable = !(::lseek(fd_, 0, SEEK_CUR) < 0 && errno == ESPIPE);
    std::string cutTail;  // the bytes from a byte 26 to the end, cut off before the record
    off_t cutAt = -1;
    if (seekable) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            throw InOutError::FromErrno(errno, path_);
        const off_t size = st.st_size;
        const off_t tailLen = std::min<off_t>(size, 128);
        char tail[128];
        off_t got = 0;
        while (got < tailLen) {
            const ssize_t n = ::pread(fd_, tail + got, static_cast<std::size_t>(tailLen - got),
                                      size - tailLen + got);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw InOutError::FromErrno(errno, path_);
            }
            if (n == 0)
                break;  // the file shrank meanwhile: look at what is there
            got += n;
        }
        if (const void* mark = std::memchr(tail, kEndMark, static_cast<std::size_t>(got))) {
            const auto from = static_cast<std::size_t>(static_cast<const char*>(mark) - tail);
            cutAt = size - tailLen + off_t(from);
            cutTail.assign(tail + from, static_cast<std::size_t>(got) - from);
            if (::ftruncate(fd_, cutAt) != 0)
                throw InOutError::FromErrno(errno, path_);
        }
    }
    int err = 0;
    const std::size_t done =
        WriteAll(fd_, recordText_.data(), recordText_.size(), 0, progress_, &err);
    total_ = done;
    if (err == 0) {
        if (progress_ && done > 0)
            progress_(total_);
        return;
    }
    if (seekable)
        CutBack(done, cutAt, cutTail);
    throw InOutError::FromErrno(err, path_);
}

// After a record that failed: whatever of it reached the file is cut off, and a byte 26 cut
// before it is put back, as long as nobody has appended after it (their bytes stay).
void TextWriter::CutBack(std::size_t written, off_t cutAt, const std::string& cutTail) noexcept {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return;
    off_t end = st.st_size;
    if (written > 0) {
        // With O_APPEND the offset stands at the end of what this write put there.
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at != st.st_size)
            return;
        end = at - off_t(written);
        if (::ftruncate(fd_, end) != 0)
            return;
    }
    if (end == cutAt && !cutTail.empty()) {
        int ignored = 0;
        WriteAll(fd_, cutTail.data(), cutTail.size(), 0, {}, &ignored);
    }
}

void TextWriter::Close() {
    try {
        if (record_)
            WriteRecord();
        else
            Flush();
        if (!ownsFd_)
            return;
        // The new content must be on the disk before it takes the old one's name.
        if (!scratch_.empty() && ::fsync(fd_) != 0)
            throw InOutError::FromErrno(errno, path_);
        const int fd = fd_;
        fd_ = -1;
        CloseOrThrow(fd, path_);
        if (!scratch_.empty()) {
            if (::rename(scratch_.c_str(), target_.c_str()) != 0)
                throw InOutError::FromErrno(errno, path_);
            scratch_.clear();
        }
        created_ = false;
    } catch (...) {
        Discard();
        throw;
    }
}

// ---- whole files --------------------------------------------------------------------------

std::optional<std::string> ReadFileBytes(const std::string& path, bool onlyRegular,
                                         uint64_t limit) {
    const int fd = OpenOrThrow(path, O_RDONLY);
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    const bool refused =
        onlyRegular ? !known || !S_ISREG(st.st_mode)
                    : known && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode));
    if (refused) {
        ::close(fd);
        throw InOutError(InOutError::kAccessDenied);
    }
    if (known && S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    // The open was the only step that had to stay unblocked; a pipe's writer is waited for.
    BlockingOrThrow(fd, path);
    std::string bytes;
    char buf[65536];
    for (;;) {
        // A file that grows past the limit (or an endless sparse one) would only exhaust the
        // memory.
        if (bytes.size() > limit) {
            ::close(fd);
            return std::nullopt;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            throw InOutError::FromErrno(err, path);
        }
        if (n == 0)
            break;
        bytes.append(buf, std::size_t(n));
    }
    ::close(fd);
    return bytes;
}
