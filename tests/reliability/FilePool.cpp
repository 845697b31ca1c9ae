#include "tests/reliability/FilePool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/Errors.h"
#include "imgsets/ImgSets.h"
#include "tests/reliability/ProgramTexts.h"
#include "tests/support/FileTexts.h"

namespace {

std::string Text(const MorvexError& e) {
    return e.what();
}

}  // namespace

PoolFile& FilePool::Add(const std::string& label, const std::string& bytes) {
    PoolFile f;
    f.label = label;
    f.path = folder_ + "/" + label;
    std::ofstream(f.path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    files_.push_back(f);
    return files_.back();
}

void FilePool::AddValid(const std::string& label, int count, int rows, int cols,
                        std::mt19937& rng) {
    std::bernoulli_distribution figure(0.4);
    std::string cells;
    const std::string bytes = SetFileText(count, rows, cols, [&](int, int, int) {
        cells += figure(rng) ? '1' : '0';
        return cells.back() == '1';
    });
    PoolFile& f = Add(label, bytes);
    f.count = count;
    f.rows = rows;
    f.cols = cols;
    f.cells = cells;
}

FilePool::FilePool(const std::string& folder, std::mt19937& rng) : folder_(folder) {
    const std::string div0 = Text(DivByZeroError()), range = Text(ScrollBarRangeError()),
                      capacity = Text(CapacityError()),
                      invalid = Text(InOutError(InOutError::kInvalidNumber));

    // Valid sets, from one cell to the store's capacity, and the examples a user starts with.
    AddValid("one-cell.img", 1, 1, 1, rng);
    AddValid("capacity.img", 100, 50, 50, rng);
    AddValid("wide.img", 3, 1, 50, rng);
    AddValid("tall.img", 2, 50, 1, rng);
    // Typed into the dialog as one name: read as several, they would open other files.
    AddValid("a \"quoted\" set.img", 2, 3, 4, rng);
    AddValid("one\"quote.img", 1, 2, 2, rng);
    for (int i = 1; i <= 4; ++i) {
        std::uniform_int_distribution<int> n(1, 100), size(1, 50);
        AddValid("random-" + std::to_string(i) + ".img", n(rng), size(rng), size(rng), rng);
    }
    for (const auto& entry : std::filesystem::directory_iterator(MORVEX_EXAMPLES)) {
        // The examples' README is no set.
        if (entry.path().extension() != ".img")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        PoolFile& f = Add("example-" + entry.path().filename().string(), bytes);
        // A real data set of more images than the window holds, made for the shell program.
        if (std::atoi(bytes.c_str()) > kMaxImages)
            f.errors = {capacity};
    }

    // Odd files the reader takes as they come, with the cells that reading gives.
    auto odd = [&](const std::string& label, const std::string& bytes, int count, int rows,
                   int cols, const std::string& cells) {
        PoolFile& f = Add(label, bytes);
        f.count = count;
        f.rows = rows;
        f.cols = cols;
        f.cells = cells;
    };
    odd("short-rows.img", "1 3 4\r\n\r\n01\r\n1111\r\n0000\r\n0110\r\n", 1, 3, 4,
        "0111"
        "0000"
        "0110");
    odd("long-rows.img", "1 2 3\r\n\r\n0110abc\r\n0011111\r\n", 1, 2, 3, "011001");
    odd("end-mark-inside.img",
        std::string("2 2 2\r\n\r\n01\r\n0\x1a"
                    "0\r\n\r\n00\r\n00\r\n"),
        2, 2, 2,
        "0101"
        "1111");
    odd("end-mark-at-end.img", std::string("1 1 2\r\n\r\n00\r\n\x1a"), 1, 1, 2, "00");
    odd("lf-only.img", "2 2 3\n\n010\n101\n\n000\n111\n", 2, 2, 3, std::string(12, '1'));
    odd("cr-only.img", "2 2 2\r\r01\r10\r\r11\r00\r", 2, 2, 2,
        "0110"
        "1100");
    odd("header-on-three-lines.img", "1\r\n2\r\n2\r\n\r\n10\r\n01\r\n", 1, 2, 2, "1001");
    odd("header-signs-and-hex.img", "$2 +1 3 and a word\r\nfirst\r\n010\r\nsecond\r\n101\r\n", 2, 1,
        3,
        "010"
        "101");
    odd("ends-early.img", "4 2 2\r\n\r\n01\r\n10\r\n", 4, 2, 2, "0110" + std::string(12, '1'));
    odd("rows-266.img", "1 266 2\r\n\r\n" + std::string(10, '0') + "\r\n01\r\n01\r\n", 1, 10, 2,
        "000101" + std::string(14, '1'));
    odd("blank-cells.img", "1 1 4\r\n\r\n0 0\t\r\n", 1, 1, 4, "0101");
    // Separator lines longer than the reader's buffer of 128 KiB: a text too long for a label,
    // and a label between long runs of blanks. The reader keeps no more of them than a label.
    odd("long-separators.img",
        "2 2 2\r\n" + std::string(150000, 'x') + "\r\n01\r\n10\r\n" + std::string(140000, ' ') +
            "seven" + std::string(140000, '\0') + "\r\n11\r\n00\r\n",
        2, 2, 2,
        "0110"
        "1100");

    // Files the reader takes but whose set cannot be shown: its count or size is 0.
    auto shown = [&](const std::string& label, const std::string& bytes, int count, int rows,
                     int cols, std::vector<std::string> errors) {
        PoolFile& f = Add(label, bytes);
        f.count = count;
        f.rows = rows;
        f.cols = cols;
        f.errors = std::move(errors);
    };
    // The first of the two checks to run depends on whether the set choice changed.
    shown("empty.img", "", 0, 0, 0, {div0, range});
    shown("no-images.img", "0 5 5\r\n", 0, 5, 5, {range});
    shown("count-65536.img", "65536 2 2\r\n\r\n00\r\n00\r\n", 0, 2, 2, {range});
    shown("zero-rows.img", "3 0 4\r\n\r\n\r\n\r\n", 3, 0, 4, {div0});
    // The smallest such header, 7 bytes: one image of no cell at all.
    shown("no-cells.img", "1 0 0\r\n", 1, 0, 0, {div0});
    shown("zero-cols.img", "2 4 0\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", 2, 4, 0, {div0});

    // Files the reader refuses: the store keeps the set it had.
    auto refused = [&](const std::string& label, const std::string& bytes,
                       const std::string& error) { Add(label, bytes).errors = {error}; };
    refused("count-101.img", "101 1 1\r\n", capacity);
    refused("count-minus-1.img", "-1 2 2\r\n", capacity);
    refused("rows-51.img", "1 51 2\r\n", capacity);
    refused("cols-307.img", "1 2 307\r\n", capacity);
    refused("count-letter.img", "x 3 4\r\n\r\n0000\r\n", invalid);
    refused("sign-alone.img", "+ 1 1\r\n", invalid);
    refused("dollar-alone.img", "1 $ 1\r\n", invalid);
    refused("sign-before-dollar.img", "1 1 -$1\r\n", invalid);
    refused("rows-2147483648.img", "1 2147483648 1\r\n", invalid);
    refused("cols-hex-33-bits.img", "1 1 $100000000\r\n", invalid);
    refused("forty-digits.img", std::string(40, '1') + " 1 1\r\n", invalid);
    // Names that lead to no file, each with the error it gives.
    const auto missing = [this](const std::string& label, const std::string& name,
                                const std::string& error) {
        PoolFile f;
        f.label = label;
        f.path = folder_ + "/" + name;
        f.errors = {error};
        files_.push_back(f);
        return f.path;
    };
    missing("missing.img", "missing.img", Text(InOutError(InOutError::kFileNotFound)));
    missing("missing-folder/set.img", "missing-folder/set.img",
            Text(InOutError(InOutError::kPathNotFound)));
    missing("inside-a-file.img", "one-cell.img/set.img",
            Text(InOutError(InOutError::kPathNotFound)));
    // A link to itself: the system's own code for too many levels of links.
    const std::string loop =
        missing("link-loop.img", "link-loop.img", "I/O error " + std::to_string(ELOOP));
    std::filesystem::create_symlink(loop, loop);
    {
        PoolFile& f = Add("unreadable.img", "1 1 1\r\n\r\n1\r\n");
        f.errors = {Text(InOutError(InOutError::kAccessDenied))};
        ::chmod(f.path.c_str(), 0);
    }
    PoolFile dir;
    dir.label = "a-folder.img";
    dir.path = folder_ + "/a-folder.img";
    dir.folder = true;
    std::filesystem::create_directory(dir.path);
    files_.push_back(dir);
    // A folder of 100 000 files, which the dialog must list without holding the program.
    dir.label = "folder-of-100000.img";
    dir.path = folder_ + "/folder-of-100000.img";
    std::filesystem::create_directory(dir.path);
    for (int i = 1; i <= 100000; ++i) {
        const std::string name = dir.path + "/" + std::to_string(i) + ".img";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot make " + name);
        ::close(fd);
    }
    files_.push_back(dir);
    // A name that is no valid UTF-8, as old file systems and archives have them: the dialog
    // must hand the program the very bytes of the name.
    AddValid("caf\xe9.img", 2, 3, 4, rng);

    // Random bytes, plain or behind a header that fits: either way nothing may break.
    std::uniform_int_distribution<int> byte(0, 255), length(0, 4000);
    for (int i = 1; i <= 6; ++i) {
        std::string bytes(std::size_t(length(rng)), '\0');
        // Half of them drawn from the characters that matter to the reader.
        const std::string parts = "01 \r\n\x1a$+-9aF";
        for (char& ch : bytes)
            ch = i % 2 ? char(byte(rng)) : parts[std::size_t(byte(rng)) % parts.size()];
        PoolFile& f = Add("random-bytes-" + std::to_string(i) + ".img", bytes);
        f.mayLoad = true;
        f.errors = AllProgramErrorTexts();
    }
    for (int i = 1; i <= 3; ++i) {
        std::uniform_int_distribution<int> n(1, 100), size(1, 50);
        const int count = n(rng), rows = size(rng), cols = size(rng);
        std::string bytes = SetFileHeader(count, rows, cols);
        for (int k = length(rng); k > 0; --k)
            bytes += char(byte(rng));
        PoolFile& f = Add("header-then-random-" + std::to_string(i) + ".img", bytes);
        f.count = count;
        f.rows = rows;
        f.cols = cols;
    }
    // Files that would hold a reader that waits or reads without end.
    {
        const std::string pipe = folder_ + "/pipe-without-writer.img";
        if (::mkfifo(pipe.c_str(), 0666) != 0)
            throw std::runtime_error("cannot make " + pipe);
        // Nobody writes to it: it reads as an empty file.
        PoolFile f;
        f.label = "pipe-without-writer.img";
        f.path = pipe;
        f.count = f.rows = f.cols = 0;
        f.errors = {div0, range};
        files_.push_back(f);

        f = PoolFile();
        f.label = "link-to-nowhere.img";
        f.path = folder_ + "/link-to-nowhere.img";
        std::filesystem::create_symlink("no-such-target.img", f.path);
        f.errors = {Text(InOutError(InOutError::kFileNotFound))};
        files_.push_back(f);

        // Zero bytes are blanks to the header reader: it skips 16 GB of them before it finds
        // the set at the end, unless the read is cancelled first.
        const std::string set = "1 1 1\r\n\r\n0\r\n";
        f = PoolFile();
        f.label = "sparse-16-gb.img";
        f.path = folder_ + "/sparse-16-gb.img";
        {
            std::ofstream out(f.path, std::ios::binary);
            out.seekp((std::streamoff{16} << 30) - std::streamoff(set.size()));
            out << set;
        }
        f.count = f.rows = f.cols = 1;
        f.cells = "0";
        f.slow = true;
        files_.push_back(f);

        // Only root may read it; it hands out the kernel's messages (no set file) and then
        // waits for the next one, where the play cancels the read.
        if (::access("/proc/kmsg", F_OK) == 0) {
            f = PoolFile();
            f.label = "proc-kmsg";
            f.path = "/proc/kmsg";
            f.errors = {Text(InOutError(InOutError::kAccessDenied)),
                        Text(InOutError(InOutError::kInvalidNumber))};
            f.slow = f.waits = true;
            files_.push_back(f);
        }
    }
}

void FilePool::DropUnreadable() {
    std::erase_if(files_, [](const PoolFile& f) { return f.label == "unreadable.img"; });
}

const PoolFile& FilePool::Pick(std::mt19937& rng) const {
    return files_[std::uniform_int_distribution<std::size_t>(0, files_.size() - 1)(rng)];
}
