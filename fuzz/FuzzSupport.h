#pragma once
// What the fuzz targets share: a scratch file of their own, writing an input into it, and a
// check that stops the run on the spot (libFuzzer saves the input that got there).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// A scratch file made once per run, memory-backed when the machine has /dev/shm.
inline const std::string& FuzzTempPath() {
    static const std::string path = [] {
        const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string templ = std::string(folder) + "/morvex-fuzz-XXXXXX";
        const int fd = ::mkstemp(templ.data());
        if (fd < 0)
            std::abort();
        ::close(fd);
        return templ;
    }();
    return path;
}

inline void Check(bool ok) {
    if (!ok)
        std::abort();
}

// Writes exactly size bytes to path, creating or emptying it first.
inline void WriteFile(const std::string& path, const uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Check(fd >= 0);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        Check(n > 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}
