// Appends an image of arbitrary cells and size to a file of arbitrary bytes, then checks the
// whole file: the old bytes up to any byte 26 among their last 128 are kept, and exactly the
// new image's lines follow.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Errors.h"
#include "fuzz/FuzzSupport.h"
#include "imgsets/ImgFile.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        std::abort();
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        bytes.append(buf, std::size_t(n));
    ::close(fd);
    return bytes;
}

}  // namespace

// Input: byte 0 rows, byte 1 cols, byte 2 whether the file exists, then 313 bytes of cell bits
// (2500 cells), then the file's old content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    constexpr std::size_t kBits = (kMaxRows * kMaxCols + 7) / 8;
    if (size < 3 + kBits)
        return -1;
    const uint8_t rows = data[0] % (kMaxRows + 1);
    const uint8_t cols = data[1] % (kMaxCols + 1);
    const bool exists = data[2] & 1;
    TBinImg img{};
    for (int i = 0; i < kMaxRows * kMaxCols; ++i)
        img.Cells[i] = (data[3 + i / 8] >> (i % 8)) & 1;
    const uint8_t* old = data + 3 + kBits;
    const std::size_t oldSize = size - 3 - kBits;

    const std::string& path = FuzzTempPath();
    ::unlink(path.c_str());
    if (exists)
        WriteFile(path, old, oldSize);

    AppendImgFile(path, exists, img, rows, cols);

    std::string expected;
    if (exists) {
        std::size_t keep = oldSize;
        const std::size_t tail = oldSize < 128 ? oldSize : 128;
        if (const void* mark = std::memchr(old + oldSize - tail, 26, tail))
            keep = std::size_t(static_cast<const uint8_t*>(mark) - old);
        expected.assign(reinterpret_cast<const char*>(old), keep);
    }
    expected += "\r\n";
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c)
            expected += img(r, c) ? '1' : '0';
        expected += "\r\n";
    }
    Check(ReadFile(path) == expected);
    return 0;
}
