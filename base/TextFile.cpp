#include "base/TextFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// Defined with the writer, which reads back what it replaces.
int ReadAt(int fd, char* out, std::size_t len, off_t at, std::size_t* got);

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

// The rule the kernel keeps for folders such as /tmp (fs.protected_symlinks), kept here too as
// links are followed by hand: a symbolic link in a sticky folder that anyone may write is
// followed only where its owner is the folder's or this user. Another user could otherwise
// plant a link there to a file of ours and have it replaced.
void RefusePlantedLink(const std::string& link) {
    struct stat linkStat {};
    if (::lstat(link.c_str(), &linkStat) != 0)
        return;
    const auto slash = link.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : link.substr(0, slash + 1);
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0)
        return;
    const mode_t shared = S_ISVTX | S_IWOTH;
    if ((folderStat.st_mode & shared) == shared && linkStat.st_uid != folderStat.st_uid &&
        linkStat.st_uid != ::geteuid())
        throw InOutError(InOutError::kAccessDenied)
            .WithDetail(
                "a symbolic link in a sticky folder that anyone may write, owned by "
                "neither the folder's owner nor you (user " +
                std::to_string(linkStat.st_uid) + "), is not followed");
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
        RefusePlantedLink(name);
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
    : fd_(OpenOrThrow(path, O_RDONLY)),
      path_(path),
      progress_(std::move(progress)),
      own_(new char[kBufSize]),
      buf_(own_.get()) {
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

TextReader::TextReader(const TextReader& file, uint64_t from, uint64_t to)
    : fd_(file.fd_),
      path_(file.path_),
      part_(true),
      from_(from),
      to_(std::max(from, to)),
      bufAt_(from),
      own_(new char[kBufSize]),
      buf_(own_.get()) {}

std::optional<uint64_t> TextReader::RegularSize() const {
    struct stat st {};
    if (fd_ < 0 || total_ != 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

TextReader::~TextReader() {
    if (fd_ >= 0 && !part_)
        ::close(fd_);
}

char TextReader::Refill() {
    while (!ended_) {
        const uint64_t at = from_ + total_;
        if (part_ && at >= to_) {
            ended_ = true;
            break;
        }
        const ssize_t n = part_ ? ::pread(fd_, buf_, std::min<uint64_t>(kBufSize, to_ - at),
                                          static_cast<off_t>(at))
                                : ::read(fd_, buf_, kBufSize);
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
        bufAt_ = from_ + total_;
        total_ += len_;
        if (progress_ && n > 0)
            progress_(total_);
        if (n == 0) {
            ended_ = true;
            cut_ = part_;
            break;
        }
        // The text stops at the first byte 26; nothing after it is ever read.
        if (const void* mark = std::memchr(buf_, kEndMark, len_)) {
            const std::size_t read = len_;
            len_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buf_);
            ended_ = marked_ = true;
            pastMark_ = read - len_ - 1;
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

std::optional<int32_t> NumberOfRun(std::string_view run) {
    if (!run.empty() && run.front() == '$')
        return ParseHexNumber(run.substr(1));
    return ParseDecimalNumber(run);
}

std::optional<int32_t> TextReader::ReadInteger() {
    if (!SkipBlanks())
        return 0;
    char buf[kMaxNumberRun];
    return NumberOfRun(TakeNumberRun(buf));
}

void TextReader::ReadPastMark(const std::function<void(std::string_view)>& take) {
    if (!marked_)
        return;
    take({buf_ + len_ + 1, pastMark_});
    // The buffer is the text's no more: it stays consumed to its end, so that Peek still
    // gives the end mark.
    pos_ = len_ = pastMark_ = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buf_, kBufSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{fd_, POLLIN, 0};
            ::poll(&wait, 1, -1);
            continue;
        }
        if (n < 0)
            throw InOutError::FromErrno(errno, path_);
        if (n == 0)
            return;
        take({buf_, static_cast<std::size_t>(n)});
    }
}

std::size_t TextReader::ReadBytesAt(char* out, std::size_t n, uint64_t at) const {
    std::size_t got = 0;
    if (const int err = ReadAt(fd_, out, n, static_cast<off_t>(at), &got))
        throw InOutError::FromErrno(err, path_);
    return got;
}

void TextReader::Close() {
    if (part_)
        return;
    const int fd = fd_;
    fd_ = -1;
    CloseOrThrow(fd, path_);
}

// ---- TextWriter ----------------------------------------------------------------------------

namespace {

// The name a chain of symbolic links ends at, which need not exist: replacing a link's file
// writes the file beside that name, not beside the link, and leaves the link a link. A link
// planted by someone else in a folder such as /tmp is refused rather than followed.
std::string FinalName(const std::string& path) {
    std::string name = path;
    for (int links = 0; links < kMaxLinks; ++links) {
        std::optional<std::string> next = LinkTarget(name);
        if (!next)
            return name;
        RefusePlantedLink(name);
        name = std::move(*next);
    }
    return name;
}

// The folder part of path with its slash, "" for a name in the current folder.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A new file beside target, made with O_EXCL under a name nobody uses, with mode as the umask
// leaves it; -1 with *err set when none can be made.
int CreateBeside(const std::string& target, mode_t mode, std::string* scratch, int* err) {
    const std::string folder = FolderOf(target);
    // A leftover of a program stopped mid-write names the file it was for.
    const std::string base = target.substr(folder.size(), 100);
    static std::mt19937_64 random(std::random_device{}() ^ uint64_t(::getpid()));
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    *err = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "." + base + ".";
        for (int i = 0; i < 6; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *scratch = std::move(name);
            return fd;
        }
        *err = errno;
        if (*err != EEXIST && *err != EINTR)
            return -1;
    }
    return -1;
}

// Syncs the folder that holds path, so that a name made or renamed in it lasts through a power
// cut as the file's bytes do. Returns the errno of a failed sync, or 0; a folder this program
// may not open (write and search permission only) or a file system that has no such sync is
// left as it is.
int SyncFolder(const std::string& path) {
    std::string folder = FolderOf(path);
    if (folder.empty())
        folder.assign(1, '.');
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int err = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        err = errno == EINVAL || errno == EROFS ? 0 : errno;
        break;
    }
    ::close(fd);
    return err;
}

// The names of the extended attributes of the file open as fd ("" on a file system without
// them); none where they cannot be read.
std::optional<std::string> AttributeNames(int fd) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? std::optional<std::string>("") : std::nullopt;
        std::string names(std::size_t(size), '\0');
        const ssize_t n = size == 0 ? 0 : ::flistxattr(fd, names.data(), names.size());
        if (n >= 0) {
            names.resize(std::size_t(n));
            return names;
        }
        if (errno != ERANGE)  // ERANGE: more names came meanwhile; ask again
            return std::nullopt;
    }
    return std::nullopt;
}

// The access control list is an extended attribute of its own name.
constexpr char kAccessList[] = "system.posix_acl_access";

// Gives the file open as to the access control list and the user.* attributes of the file
// open as from, and takes from it a list it inherited from its folder where from has none, so
// that whoever could read or write the old file can the new one, and no one else. False where
// one of them cannot be read or given. Other attributes belong to the system (security
// labels, capabilities) and are not the user's to carry over.
bool CopyAttributes(int from, int to) {
    const std::optional<std::string> names = AttributeNames(from);
    if (!names)
        return false;
    bool hasList = false;
    for (std::size_t at = 0; at < names->size();) {
        const std::string name(names->c_str() + at);
        at += name.size() + 1;
        if (name.rfind("user.", 0) != 0 && name != kAccessList)
            continue;
        hasList = hasList || name == kAccessList;
        std::string value;
        for (;;) {
            const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
            if (size < 0)
                return false;
            value.resize(std::size_t(size));
            const ssize_t n =
                size == 0 ? 0 : ::fgetxattr(from, name.c_str(), value.data(), value.size());
            if (n >= 0) {
                value.resize(std::size_t(n));
                break;
            }
            if (errno != ERANGE)
                return false;
        }
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return hasList || ::fremovexattr(to, kAccessList) == 0 || errno == ENODATA || errno == ENOTSUP;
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

// Writes len bytes of data at offset at of a file; the errno of a failure, or 0, and in *done
// (where given) how many went to the file. A write that takes only some of the bytes is
// followed by one for the rest, which then gives the reason.
int WriteAt(int fd, const char* data, std::size_t len, off_t at, std::size_t* done = nullptr) {
    std::size_t ignored = 0;
    std::size_t& count = done ? *done : ignored;
    count = 0;
    while (count < len) {
        const ssize_t n = ::pwrite(fd, data + count, len - count, at + off_t(count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        count += std::size_t(n);
    }
    return 0;
}

// Reads up to len bytes at offset at into out, fewer where the file ends first; *got tells how
// many. The errno of a failure, or 0.
int ReadAt(int fd, char* out, std::size_t len, off_t at, std::size_t* got) {
    *got = 0;
    while (*got < len) {
        const ssize_t n = ::pread(fd, out + *got, len - *got, at + off_t(*got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        *got += std::size_t(n);
    }
    return 0;
}

// Copies the first size bytes of the file open as from to the same places of the file open as
// to; the errno of a failure, or 0.
int CopyBytes(int from, int to, off_t size) {
    std::string buf(std::size_t(1) << 20, '\0');
    for (off_t at = 0; at < size;) {
        std::size_t got = 0;
        const std::size_t want = std::size_t(std::min<off_t>(size - at, off_t(buf.size())));
        if (const int err = ReadAt(from, buf.data(), want, at, &got))
            return err;
        if (got == 0)
            return 0;
        if (const int err = WriteAt(to, buf.data(), got, at))
            return err;
        at += off_t(got);
    }
    return 0;
}

// Takes the room for a file of size bytes that has oldSize now, before any byte is written;
// the errno of a failure, after which the file has its old size again, or 0. A file system
// that cannot reserve room (EOPNOTSUPP) gives 0: its caller writes the bytes past the old end
// first, which takes the room all the same.
int Reserve(int fd, off_t oldSize, off_t size) {
    int r;
    do {
        r = ::fallocate(fd, 0, 0, size);
    } while (r != 0 && errno == EINTR);
    if (r == 0 || errno == EOPNOTSUPP || errno == ENOSYS)
        return 0;
    const int err = errno;
    // Whatever room the attempt took is given back.
    while (::ftruncate(fd, oldSize) != 0 && errno == EINTR) {
    }
    return err;
}

// Why a regular file is written where it is rather than replaced, as the error texts say it.
constexpr char kWhyHardLinks[] = "it has other hard links";
constexpr char kWhyFolder[] = "its folder takes no new file";
constexpr char kWhyOwner[] = "a new file cannot be given its owner";
constexpr char kWhyAttributes[] = "a new file cannot be given its access list or attributes";

}  // namespace

TextWriter::TextWriter(const std::string& path, Mode mode, TFileProgress progress)
    : path_(path), progress_(std::move(progress)), buf_(std::make_unique<char[]>(kBufSize)) {
    // A named pipe opened for writing without blocking is refused (ENXIO) when nobody reads it.
    switch (mode) {
        case Mode::Replace:
            OpenReplacing(FinalName(path), false);
            break;
        case Mode::ReplaceEntry:
            OpenReplacing(path, true);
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
      inPlaceWhy_(std::exchange(other.inPlaceWhy_, nullptr)),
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
// a record is not written, a file CreateNew made is removed again, a file to be written in
// place is not touched.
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

void TextWriter::OpenReplacing(const std::string& target, bool entry) {
    // The file as it is, opened for writing: the same refusals as writing it in place would
    // meet (a folder, no write permission, a pipe nobody reads), and nothing created yet.
    struct stat st {};
    int fd = -1;
    bool isNew = false;
    if (entry) {
        // The name itself is replaced, whatever it names but a folder: a link, a pipe or a
        // device is never written through.
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno != ENOENT)
                throw InOutError::FromErrno(errno, path_);
            isNew = true;
        } else if (S_ISDIR(st.st_mode)) {
            throw InOutError::FromErrno(EISDIR, path_);
        } else if (!S_ISREG(st.st_mode)) {
            isNew = true;
        }
    }
    if (!isNew) {
        do {
            fd = ::open(target.c_str(),
                        O_WRONLY | O_NONBLOCK | O_CLOEXEC | (entry ? O_NOFOLLOW : 0));
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != ENOENT)
            throw InOutError::FromErrno(errno, path_);
        if (fd >= 0 && ::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            throw InOutError::FromErrno(err, path_);
        }
        isNew = fd < 0;
    }
    // A pipe or a device is written where it is: a new file would leave it behind.
    if (!isNew && !S_ISREG(st.st_mode)) {
        fd_ = fd;
        return;
    }
    // A file with other names is written where it is, so that they see the new bytes (a
    // replaced name in a folder is that name only).
    const char* why = !isNew && !entry && st.st_nlink > 1 ? kWhyHardLinks : nullptr;
    int scratchFd = -1;
    if (!why) {
        int err = 0;
        scratchFd = CreateBeside(target, 0666, &scratch_, &err);
        // A folder that takes no new file but whose file may be written; any other reason (no
        // room, no free inode, an input/output error) is an error that leaves the file as it is.
        if (scratchFd < 0) {
            if (isNew || (err != EACCES && err != EPERM && err != EROFS)) {
                if (fd >= 0)
                    ::close(fd);
                throw InOutError::FromErrno(err, target);
            }
            why = kWhyFolder;
        }
    }
    if (scratchFd >= 0 && !isNew) {
        // The new file is the old one to everyone who uses it: the same permissions, access
        // list and attributes, and the same owner where this program may give it; where it may
        // not, it writes in place.
        const bool owned = st.st_uid == ::geteuid() && st.st_gid == ::getegid();
        if ((!owned && ::fchown(scratchFd, st.st_uid, st.st_gid) != 0) ||
            ::fchmod(scratchFd, st.st_mode & 07777) != 0)
            why = kWhyOwner;
        else if (!CopyAttributes(fd, scratchFd))
            why = kWhyAttributes;
        if (why) {
            ::close(scratchFd);
            ::unlink(scratch_.c_str());
            scratch_.clear();
            scratchFd = -1;
        }
    }
    if (fd >= 0)
        ::close(fd);
    target_ = target;
    if (scratchFd >= 0) {
        fd_ = scratchFd;
        return;
    }
    // In place, with read access to keep the old bytes until the new ones are whole.
    try {
        fd_ = OpenOrThrow(target, O_RDWR | (entry ? O_NOFOLLOW : 0));
    } catch (const InOutError& e) {
        throw e.WithDetail(std::string("it must be written in place, as ") + why +
                           ", and cannot be read to keep its old bytes; nothing was changed");
    }
    inPlaceWhy_ = why;
}

void TextWriter::Write(std::string_view text) {
    if (record_ || inPlaceWhy_) {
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
    if (record_ || inPlaceWhy_ || len_ == 0)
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

// A regular file that keeps its name and inode is written so that no failure takes its old
// bytes. The new content has been kept in memory; the old bytes are first copied to a file
// beside it, synced, or, where no file can be made there (or the copy would take the room the
// new bytes need), held in memory too. The room for the new size is then taken (fallocate), so that
// a full disk or a file size limit fails before an old byte is overwritten; on a file system that
// cannot reserve room, the bytes past the old end are written first, which takes the room the
// same way. Should the write still fail, the old bytes are written back; where that fails
// too, the copy beside stays, and the error names it.
void TextWriter::WriteInPlace() {
    const std::string why = std::string("it is written in place, as ") + inPlaceWhy_ + "; ";
    const std::string& text = recordText_;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw InOutError::FromErrno(errno, path_);
    const off_t oldSize = st.st_size;
    const off_t newSize = off_t(text.size());

    std::string copyName, held;
    int err = 0;
    int copyFd = CreateBeside(target_, 0600, &copyName, &err);
    auto dropCopy = [&] {
        if (copyFd < 0)
            return;
        ::close(copyFd);
        ::unlink(copyName.c_str());
        copyFd = -1;
    };
    if (copyFd >= 0) {
        err = CopyBytes(fd_, copyFd, oldSize);
        if (err == 0 && ::fsync(copyFd) != 0)
            err = errno;
        if (err == 0)
            err = SyncFolder(target_);
        if (err != 0)
            dropCopy();
    }
    auto hold = [&] {
        held.resize(std::size_t(oldSize));
        std::size_t got = 0;
        if (const int readErr = ReadAt(fd_, held.data(), held.size(), 0, &got)) {
            dropCopy();
            throw InOutError::FromErrno(readErr, path_)
                .WithDetail(why + "its old bytes could not be read, so nothing was changed");
        }
        held.resize(got);
    };
    if (copyFd < 0)
        hold();

    if (newSize > oldSize) {
        err = Reserve(fd_, oldSize, newSize);
        // The copy beside may have taken the room the new bytes need: it gives the room back,
        // and the old bytes are held in memory instead.
        if ((err == ENOSPC || err == EDQUOT) && copyFd >= 0) {
            hold();
            dropCopy();
            err = Reserve(fd_, oldSize, newSize);
        }
        if (err != 0) {
            dropCopy();
            throw InOutError::FromErrno(err, path_)
                .WithDetail(why +
                            "the room for the new bytes was not there, so nothing was changed");
        }
    }
    const std::size_t common = std::size_t(std::min(oldSize, newSize));
    std::size_t over = 0;  // old bytes written over so far
    bool cut = false;      // the old bytes past the new end are gone
    err = newSize > oldSize ? WriteAt(fd_, text.data() + common, text.size() - common, oldSize) : 0;
    if (err == 0)
        err = WriteAt(fd_, text.data(), common, 0, &over);
    if (err == 0 && newSize < oldSize)
        err = ::ftruncate(fd_, newSize) == 0 ? (cut = true, 0) : errno;
    if (err == 0 && ::fsync(fd_) != 0)
        err = errno;
    if (err == 0) {
        dropCopy();
        total_ = text.size();
        if (progress_ && total_ > 0)
            progress_(total_);
        return;
    }

    // Cut first, so that the bytes past the old end give back their room; then only the old
    // bytes that were written over go back (under a file size limit no more could).
    const std::size_t lost = cut ? std::size_t(oldSize) : over;
    int back = ::ftruncate(fd_, oldSize) == 0 ? 0 : errno;
    if (back == 0 && copyFd >= 0)
        back = CopyBytes(copyFd, fd_, off_t(lost));
    else if (back == 0)
        back = WriteAt(fd_, held.data(), std::min(lost, held.size()), 0);
    if (back == 0 && ::fsync(fd_) != 0)
        back = errno;
    if (back == 0) {
        dropCopy();
        throw InOutError::FromErrno(err, path_).WithDetail(why + "its old bytes were written back");
    }
    if (copyFd >= 0) {
        ::close(copyFd);
        throw InOutError::FromErrno(err, path_)
            .WithDetail(why + "its old bytes are kept in " + copyName);
    }
    throw InOutError::FromErrno(err, path_)
        .WithDetail(why + "its old bytes could not be written back");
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
        else if (inPlaceWhy_)
            WriteInPlace();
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
            // The rename lasts only once the folder is on the disk too.
            if (const int err = SyncFolder(target_))
                throw InOutError::FromErrno(err, path_);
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
