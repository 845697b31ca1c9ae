#include "batch/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "batch/ErrorLines.h"
#include "batch/ExitStatus.h"

namespace {

// Set when the caller started the program with its standard output closed.
bool standardOutputClosed = false;
bool standardOutputFailed = false;

}  // namespace

void PrepareProcess() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed descriptor 0, 1 or 2 would be the next file opened, and a set file written as
    // "-o set.img" would then also receive what is printed. /dev/null holds each place; a
    // closed standard output still fails every write to it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            standardOutputClosed = true;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

TextWriter& StandardOutput() {
    // Closed by the caller: every write fails as it would on the closed descriptor.
    static TextWriter out =
        TextWriter::ForDescriptor(standardOutputClosed ? -1 : STDOUT_FILENO, "standard output");
    return out;
}

void StandardOutputFailed(const InOutError& error) {
    standardOutputFailed = true;
    if (error.Code() == EPIPE) {
        // The reader has all it wanted (`| head`): end as a program that does not ignore
        // SIGPIPE would, without a word.
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    ErrLine("standard output", error.what());
    std::_Exit(kExitFailure);
}

void Out(std::string_view bytes) {
    try {
        StandardOutput().Write(bytes);
    } catch (const InOutError& e) {
        StandardOutputFailed(e);
    }
}

void FlushOut() {
    if (standardOutputFailed)
        return;
    try {
        StandardOutput().Flush();
    } catch (const InOutError& e) {
        StandardOutputFailed(e);
    }
}
