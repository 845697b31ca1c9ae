#include "batch/LineEnds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "batch/Check.h"
#include "batch/Console.h"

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
    static constexpr std::size_t kBuf = 65536;
    char buf[kBuf];
    char prev = 0;
    bool found = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, kBuf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::size_t len = static_cast<std::size_t>(n);
        const void* mark = std::memchr(buf, kEndMark, len);
        if (mark)
            len = static_cast<std::size_t>(static_cast<const char*>(mark) - buf);
        for (const char* p = buf;
             (p = static_cast<const char*>(std::memchr(p, kLF, len - std::size_t(p - buf)))) !=
             nullptr;
             ++p)
            if ((p == buf ? prev : p[-1]) != kCR) {
                found = true;
                break;
            }
        if (found || mark)
            break;
        if (len > 0)
            prev = buf[len - 1];
    }
    ::close(fd);
    return found;
}

void WarnOfLineEnds(const std::string& file) {
    if (!HoldsLoneLineFeed(file))
        return;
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
