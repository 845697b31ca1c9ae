#pragma once
// The writing end of a named pipe, as `cat set.img > pipe` in a shell would be: it waits in
// open() for a reader, sends its bytes, then closes. The constructor returns only once the
// writer is waiting in open(), so a reader that opens the pipe afterwards finds a writer there.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

class FifoWriter {
public:
    FifoWriter(std::string path, std::string bytes)
        : path_(std::move(path)), bytes_(std::move(bytes)) {
        // A reader that stops early must end the write with EPIPE, not end the test program.
        std::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this] {
            tid_ = static_cast<long>(::syscall(SYS_gettid));
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            opened_ = true;
            if (fd < 0)
                return;
            std::size_t done = 0;
            while (done < bytes_.size()) {
                const ssize_t n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
                if (n <= 0)
                    break;
                done += std::size_t(n);
            }
            sent_ = done;
            ::close(fd);
        });
        // The thread's current system call, as the kernel shows it: the number comes first.
        const std::string waitingInOpen = std::to_string(SYS_openat) + " ";
        for (int tries = 0; tries < 5000 && !opened_; ++tries) {
            if (tid_ != 0) {
                std::ifstream in("/proc/self/task/" + std::to_string(tid_.load()) + "/syscall");
                std::string call;
                std::getline(in, call);
                if (call.rfind(waitingInOpen, 0) == 0)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A writer still waiting for a reader is let go by one that opens and closes at once.
    ~FifoWriter() {
        const int fd = opened_ ? -1 : ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (thread_.joinable())
            thread_.join();
        if (fd >= 0)
            ::close(fd);
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    // Waits until the writer has sent what it could and closed; returns the bytes sent.
    std::size_t Finish() {
        if (thread_.joinable())
            thread_.join();
        return sent_;
    }

private:
    std::string path_;
    std::string bytes_;
    std::atomic<long> tid_{0};
    std::atomic<bool> opened_{false};
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};
