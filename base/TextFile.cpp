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

#include "base/Errors.h"

namespace {

constexpr int kWaitStepMs = 50;  // how often a read that waits for a pipe's writer reports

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

// O_EXCL refuses every symbolic link, also one that points nowhere, where creating the file
// through the link is what the user asked for. Such a link is followed by hand to the name it
// ends at, which is then created exclusively in its turn: a file that has appeared there
// meanwhile is still refused.
int CreateExclusive(const std::string& path) {
    constexpr int kMaxLinks = 40;  // as many as the system follows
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
        char target[PATH_MAX];
        const ssize_t n = ::readlink(name.c_str(), target, sizeof target);
        if (n <= 0 || std::size_t(n) == sizeof target)
            throw InOutError::FromErrno(EEXIST, name);
        if (++links > kMaxLinks)
            throw InOutError::FromErrno(ELOOP, name);
        std::string next(target, std::size_t(n));
        if (next[0] != '/') {
            const auto slash = name.find_last_of('/');
            if (slash != std::string::npos)
                next = name.substr(0, slash + 1) + next;
        }
        name = std::move(next);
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
    // A pipe stays non-blocking: Refill waits for its writer in steps, so that a writer that
    // sends nothing keeps the progress told and the read can be cancelled.
    if (known && S_ISREG(st.st_mode))
        BlockingOrThrow(fd_, path_);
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
                // A writer is there but has sent nothing yet. Without a progress callback
                // there is nobody to answer, so the wait is as long as the writer takes.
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

TextWriter::TextWriter(const std::string& path, Mode mode, TFileProgress progress)
    : path_(path), progress_(std::move(progress)) {
    // A named pipe opened for writing without blocking is refused (ENXIO) when nobody reads it.
    switch (mode) {
        case Mode::Rewrite:
            fd_ = OpenOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC);
            break;
        // The caller has just seen that no such file exists; O_EXCL makes sure that a file
        // appearing in between is reported rather than emptied.
        case Mode::CreateNew:
            fd_ = CreateExclusive(path);
            break;
        case Mode::Append: {
            fd_ = OpenOrThrow(path, O_RDWR);
            struct stat st {};
            if (::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode)) {
                // Opened for reading too, a pipe would count this program as its reader and
                // swallow what it is given when nobody else reads it.
                ::close(fd_);
                fd_ = -1;
                fd_ = OpenOrThrow(path, O_WRONLY);
            }
            break;
        }
    }
    BlockingOrThrow(fd_, path_);
    if (mode == Mode::Append) {
        // A constructor that throws runs no destructor: the file is closed here.
        try {
            CutAtEndMark();
        } catch (...) {
            ::close(fd_);
            throw;
        }
    }
}

TextWriter::~TextWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TextWriter::CutAtEndMark() {
    // A pipe or a terminal has no end to look at and nothing to cut: the lines just go out.
    if (::lseek(fd_, 0, SEEK_CUR) < 0 && errno == ESPIPE)
        return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw InOutError::FromErrno(errno, path_);
    const off_t size = st.st_size;
    const off_t tailLen = std::min<off_t>(size, 128);
    char tail[128];
    off_t got = 0;
    while (got < tailLen) {
        const ssize_t n =
            ::pread(fd_, tail + got, static_cast<std::size_t>(tailLen - got), size - tailLen + got);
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
        const off_t at = size - tailLen + (static_cast<const char*>(mark) - tail);
        if (::ftruncate(fd_, at) != 0)
            throw InOutError::FromErrno(errno, path_);
    }
    if (::lseek(fd_, 0, SEEK_END) < 0)
        throw InOutError::FromErrno(errno, path_);
}

void TextWriter::Write(std::string_view text) {
    while (!text.empty()) {
        if (len_ == kBufSize)
            Flush();
        const std::size_t n = std::min(text.size(), kBufSize - len_);
        std::memcpy(buf_ + len_, text.data(), n);
        len_ += n;
        text.remove_prefix(n);
    }
}

void TextWriter::Flush() {
    std::size_t done = 0;
    while (done < len_) {
        const ssize_t n = ::write(fd_, buf_ + done, len_ - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Keep what could not be written out of any later attempt.
            len_ = 0;
            throw InOutError::FromErrno(errno, path_);
        }
        done += static_cast<std::size_t>(n);
    }
    len_ = 0;
    total_ += done;
    if (progress_ && done > 0)
        progress_(total_);
}

void TextWriter::Close() {
    Flush();
    const int fd = fd_;
    fd_ = -1;
    CloseOrThrow(fd, path_);
}
