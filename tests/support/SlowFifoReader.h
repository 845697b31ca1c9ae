#pragma once
// The reading end of a named pipe whose reader is slow, as `sleep 60 < pipe` would be: the pipe
// is made, held open for reading and filled to the brim (its buffer shrunk to one page), so that
// a writer's first bytes wait. Nothing is read until Read() is called, which then takes what the
// writers send, up to the moment the last of them closes, and hands back what came after the
// fill.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

class SlowFifoReader {
public:
    explicit SlowFifoReader(std::string path) : path_(std::move(path)) {
        // A writer whose reader has gone must see EPIPE, not end the test program.
        std::signal(SIGPIPE, SIG_IGN);
        if (::mkfifo(path_.c_str(), 0600) != 0)
            return;
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int filler = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader_ < 0 || filler < 0) {
            Close(filler);
            return;
        }
        ::fcntl(filler, F_SETPIPE_SZ, 4096);
        const std::string page(4096, 'x');
        for (ssize_t n; (n = ::write(filler, page.data(), page.size())) > 0;)
            filled_ += std::size_t(n);
        Close(filler);
    }
    ~SlowFifoReader() { Close(reader_); }
    SlowFifoReader(const SlowFifoReader&) = delete;
    SlowFifoReader& operator=(const SlowFifoReader&) = delete;

    // Whether the pipe is there, held open and full.
    bool Ready() const { return reader_ >= 0 && filled_ > 0; }
    const std::string& Path() const { return path_; }

    // Reads until every writer has closed the pipe (or timeoutMs have passed without that) and
    // returns the bytes that came after the fill.
    std::string Read(int timeoutMs = 10000) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[4096];
        while (reader_ >= 0 && std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::read(reader_, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, std::size_t(n));
                continue;
            }
            if (n == 0)
                break;  // every writer has closed, and what they sent has been read
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            pollfd wait{reader_, POLLIN, 0};
            ::poll(&wait, 1, 20);
        }
        return got.size() > filled_ ? got.substr(filled_) : std::string();
    }

private:
    static void Close(int fd) {
        if (fd >= 0)
            ::close(fd);
    }

    std::string path_;
    int reader_ = -1;
    std::size_t filled_ = 0;
};
