#include "batch/LineEnds.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Errors.h"
#include "base/TextFile.h"
#include "batch/Check.h"
#include "batch/Console.h"

namespace {

// Where buf[0..len) first holds an LF that no CR precedes (prev is the byte before buf[0]), or
// a byte 26, which ends the text; len when neither. Sixteen bytes at a time: a set file is
// mostly rows, and this look must cost little beside the read itself.
std::size_t FirstLoneLineFeedOrMark(const char* buf, std::size_t len, char prev) {
    std::size_t i = 0;
    const auto scalar = [&](std::size_t at) {
        const char before = at == 0 ? prev : buf[at - 1];
        return buf[at] == kEndMark || (buf[at] == kLF && before != kCR);
    };
    if (len > 0 && scalar(0))
        return 0;
    i = 1;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(kLF), cr = _mm_set1_epi8(kCR), mark = _mm_set1_epi8(kEndMark);
    for (; i + 16 <= len; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i - 1));
        const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf));
        const int hits = _mm_movemask_epi8(_mm_or_si128(lone, _mm_cmpeq_epi8(here, mark)));
        if (hits != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    for (; i < len; ++i)
        if (scalar(i))
            return i;
    return len;
}

}  // namespace

bool HoldsLoneLineFeed(const std::string& file) {
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // A pipe or a device is read once only, by the subcommand itself: nothing to look at.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Mapped rather than read: the file is in the page cache for the read that follows, and
    // mapping saves the copy, which would cost as much as the look itself. A window at a time,
    // so that the look takes no more of the address space than that, whatever the file's size
    // (under a memory limit the subcommand's own read needs it).
    constexpr std::size_t kWindow = std::size_t{32} << 20;  // a multiple of any page size
    const auto size = static_cast<std::size_t>(st.st_size);
    bool found = false;
    char prev = 0;
    for (std::size_t start = 0; start < size;) {
        const std::size_t len = std::min(kWindow, size - start);
        void* map = ::mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
                           static_cast<off_t>(start));
        if (map == MAP_FAILED)
            break;
        const char* bytes = static_cast<const char*>(map);
        const std::size_t at = FirstLoneLineFeedOrMark(bytes, len, prev);
        const bool ended = at < len;
        found = ended && bytes[at] == kLF;
        prev = bytes[len - 1];
        ::munmap(map, len);
        if (ended)
            break;
        start += len;
    }
    ::close(fd);
    return found;
}

namespace {

// The warning for a file that holds a lone LF, where check finds one too.
void WarnOfLoneLineFeed(const std::string& file) {
    TCheckReport report;
    try {
        report = CheckImgFile(file);
    } catch (const MorvexError&) {
        return;  // the subcommand's own read says what is wrong with the file
    }
    if (!report.LoneLineFeed)
        return;
    ErrLine("warning: " + FindingLine(file, *report.LoneLineFeed) +
            " (the reader ends lines at a CR only; `" + kProgramName + " check " + file +
            "` shows every place, `check --fix` writes CR LF line ends)");
}

}  // namespace

void WarnOfLineEnds(const std::string& file) {
    if (HoldsLoneLineFeed(file))
        WarnOfLoneLineFeed(file);
}

TLineEndWarning::TLineEndWarning(std::string file) : file_(std::move(file)) {
    // A small file is looked at at once: a thread of its own would cost more than the look,
    // and its stack counts against a memory limit the read may need.
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0 || st.st_size < (off_t{4} << 20)) {
        lone_ = HoldsLoneLineFeed(file_);
        return;
    }
    try {
        look_ = std::thread([this] { lone_ = HoldsLoneLineFeed(file_); });
    } catch (const std::system_error&) {
        lone_ = HoldsLoneLineFeed(file_);  // no thread to be had: look first
    }
}

TLineEndWarning::~TLineEndWarning() {
    if (look_.joinable())
        look_.join();
}

void TLineEndWarning::Warn() {
    if (look_.joinable())
        look_.join();
    if (lone_ && !std::exchange(warned_, true))
        WarnOfLoneLineFeed(file_);
}
