#include "imgsets/ImgLabels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "imgsets/ImgReader.h"

namespace {

constexpr uint64_t kNoLine = UINT64_MAX;
// One more label than a set can have images: enough to tell that a file fits no set.
constexpr std::size_t kMaxLabelLines = 65536;

bool Blank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

class NoSeparatorLine : public MorvexError {
public:
    explicit NoSeparatorLine(uint32_t n)
        : MorvexError("the file ends before the separator line of image " + std::to_string(n) +
                      ", which cannot take a label") {}
};

// Reads up to n bytes at offset at; fewer only at the end of the file.
std::size_t ReadAt(int fd, char* buf, std::size_t n, uint64_t at, const std::string& name) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, buf + done, n - done, off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw InOutError::FromErrno(errno, name);
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

// The text of a set file a buffer at a time, up to its size or its first byte 26, with the
// offset of every byte: the reader's walk, without keeping what it passes.
class TTextWalk {
public:
    TTextWalk(int fd, uint64_t size, const std::string& name) : fd_(fd), size_(size), name_(name) {}

    bool AtEnd() { return pos_ == len_ && !Fill(); }
    // The next byte; only where the text has not ended.
    char Peek() const { return buf_[pos_]; }
    void Next() { ++pos_; }
    uint64_t Offset() const { return base_ + pos_; }
    // To the next CR, not past it, or to the end of the text.
    void ToLineEnd() {
        while (!AtEnd()) {
            if (const void* cr = std::memchr(buf_ + pos_, kCR, len_ - pos_)) {
                pos_ = std::size_t(static_cast<const char*>(cr) - buf_);
                return;
            }
            pos_ = len_;
        }
    }
    // Past the next CR and an LF right after it.
    void SkipLine() {
        ToLineEnd();
        if (AtEnd())
            return;
        Next();
        if (!AtEnd() && Peek() == kLF)
            Next();
    }
    void Skip(uint64_t n) {
        while (n > 0 && !AtEnd()) {
            const std::size_t take = std::size_t(std::min<uint64_t>(n, len_ - pos_));
            pos_ += take;
            n -= take;
        }
    }

private:
    bool Fill() {
        if (ended_)
            return false;
        base_ += len_;
        pos_ = len_ = 0;
        const std::size_t want = std::size_t(std::min<uint64_t>(sizeof buf_, size_ - base_));
        len_ = want == 0 ? 0 : ReadAt(fd_, buf_, want, base_, name_);
        ended_ = len_ < want || base_ + len_ == size_;
        // The text stops at the first byte 26.
        if (const void* mark = std::memchr(buf_, kEndMark, len_)) {
            len_ = std::size_t(static_cast<const char*>(mark) - buf_);
            ended_ = true;
        }
        return len_ > 0;
    }

    int fd_;
    uint64_t size_;
    const std::string& name_;
    char buf_[65536];
    uint64_t base_ = 0;  // the offset of buf_[0]
    std::size_t pos_ = 0, len_ = 0;
    bool ended_ = false;
};

// The lines of a label file as they come, a byte at a time.
class TLabelLines {
public:
    explicit TLabelLines(TLabelFile& file) : file_(file) {}

    void Take(char ch) {
        if (ch == kLF && afterCR_) {  // the LF of a CR LF
            afterCR_ = false;
            return;
        }
        afterCR_ = ch == kCR;
        if (ch == kCR || ch == kLF) {
            EndLine();
            return;
        }
        open_ = true;
        const auto code = static_cast<unsigned char>(ch);
        if ((code < 32 && ch != '\t') || code == 127)
            throw MorvexError("line " + std::to_string(line_) + ": byte " + std::to_string(code) +
                              " is a control character, which a label cannot hold");
        if (ch == ' ' || ch == '\t') {
            // Blanks after the text so far belong to the label only if more text follows.
            if (!label_.empty()) {
                ++blanks_;
                tab_ |= ch == '\t';
            }
            return;
        }
        if (tab_)
            throw MorvexError("line " + std::to_string(line_) +
                              ": a tab inside a label, which holds blanks only");
        if (label_.size() + blanks_ + 1 > kMaxLabelBytes)
            throw MorvexError("line " + std::to_string(line_) + ": a label is at most " +
                              std::to_string(kMaxLabelBytes) + " bytes");
        label_.append(blanks_, ' ');
        blanks_ = 0;
        label_ += ch;
    }
    // The end of the text: a last line without its line end is a line too.
    void Finish() {
        if (open_)
            EndLine();
    }

private:
    void EndLine() {
        ++file_.Lines;
        if (file_.Labels.size() < kMaxLabelLines)
            file_.Labels.push_back(label_);
        label_.clear();
        blanks_ = 0;
        open_ = tab_ = false;
        ++line_;
    }

    TLabelFile& file_;
    std::string label_;
    uint64_t blanks_ = 0;  // blanks since the label's last byte, all spaces unless tab_
    uint64_t line_ = 1;
    bool afterCR_ = false, open_ = false, tab_ = false;
};

}  // namespace

std::string_view TrimLabel(std::string_view text) {
    while (!text.empty() && Blank(text.front()) && text.front() != kEndMark)
        text.remove_prefix(1);
    while (!text.empty() && Blank(text.back()) && text.back() != kEndMark)
        text.remove_suffix(1);
    return text;
}

const char* LabelFault(std::string_view label) {
    if (label.size() > kMaxLabelBytes)
        return "a label is at most 64 bytes";
    for (const char c : label)
        if (c == kCR || c == kLF || c == kEndMark)
            return "a label holds no CR, LF or byte 26";
    return nullptr;
}

// A byte order mark is three bytes at the very start; fewer of them are text.
constexpr std::string_view kOrderMark = "\xEF\xBB\xBF";

TLabelFile ReadLabelFile(const std::string& fileName) {
    TLabelFile file;
    TLabelLines lines(file);
    TextReader in(fileName);
    std::size_t matched = 0;
    while (matched < 3 && in.Peek() == kOrderMark[matched]) {
        in.Read();
        ++matched;
    }
    if (matched < 3)
        for (std::size_t i = 0; i < matched; ++i)
            lines.Take(kOrderMark[i]);
    for (;;) {
        const std::string_view buffered = in.Buffered();
        if (buffered.empty()) {
            if (in.Peek() == kEndMark)
                break;
            continue;
        }
        for (const char ch : buffered)
            lines.Take(ch);
        in.Consume(buffered.size());
    }
    in.Close();
    lines.Finish();
    return file;
}

TLabelFile LabelFileOf(std::string_view text) {
    text = text.substr(0, text.find(kEndMark));
    if (text.substr(0, kOrderMark.size()) == kOrderMark)
        text.remove_prefix(kOrderMark.size());
    TLabelFile file;
    TLabelLines lines(file);
    for (const char ch : text)
        lines.Take(ch);
    lines.Finish();
    return file;
}

TSetSeparators::TSetSeparators(const std::string& fileName) : fileName_(fileName) {
    do {
        fd_ = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        throw InOutError::FromErrno(errno, fileName);
    // The set is rewritten as a whole, and a pipe or a device has no bytes to keep.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw InOutError(InOutError::kAccessDenied);
    }
    size_ = uint64_t(st.st_size);
    try {
        // The size is where the copy ends; a file that holds more (/proc/self/pagemap says 0
        // and gives gigabytes, eight bytes at a time) would be cut there.
        char past[8];
        if (ReadAt(fd_, past, sizeof past, size_, fileName_) != 0)
            throw MorvexError("the file holds more than the " + std::to_string(size_) +
                              " bytes its size says (a file the system makes, as in /proc, or "
                              "one that grows while it is read): no set to label");

        // The header's numbers and their checks are the reader's own.
        TImgSetHeader header;
        {
            TextReader in(fileName);
            header.Count = in.ReadInteger();
            header.Rows = in.ReadInteger();
            header.Cols = in.ReadInteger();
        }
        if (!header.Valid())
            throw InOutError(InOutError::kInvalidNumber);
        if (header.Rows8() > kMaxRows || header.Cols8() > kMaxCols)
            throw CellCapacityError();

        // The places are walked as the reader walks them: the text ends at the first byte 26,
        // a line at a CR with an LF right after it belonging to it.
        TTextWalk walk(fd_, size_, fileName_);
        // A header number: blanks before it, then a run of at most 32 bytes above code 32.
        for (int k = 0; k < 3; ++k) {
            while (!walk.AtEnd() && Blank(walk.Peek()))
                walk.Next();
            for (int n = 0; n < 32 && !walk.AtEnd() && !Blank(walk.Peek()); ++n)
                walk.Next();
        }
        walk.SkipLine();
        const uint16_t count = header.Count16();
        lines_.reserve(count);
        for (uint32_t i = 1; i <= count; ++i) {
            Line line{kNoLine, kNoLine};
            if (!walk.AtEnd()) {
                line.begin = walk.Offset();
                walk.ToLineEnd();
                line.end = walk.Offset();
            }
            lines_.push_back(line);
            walk.SkipLine();
            for (int r = 0; r < header.Rows8(); ++r) {
                walk.Skip(header.Cols8());
                walk.SkipLine();
            }
        }
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

TSetSeparators::~TSetSeparators() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TSetSeparators::ReadRange(uint64_t at, uint64_t end, std::string& out) const {
    out.resize(std::size_t(end - at));
    if (ReadAt(fd_, out.data(), out.size(), at, fileName_) != out.size())
        throw MorvexError("the file was cut short while it was read");
}

std::optional<std::string> TSetSeparators::Text(uint16_t n) const {
    const Line& line = lines_[n - 1u];
    if (line.begin == kNoLine)
        return std::nullopt;
    std::string text;
    ReadRange(line.begin, line.end, text);
    return text;
}

void TSetSeparators::CheckLabels(const std::vector<std::string>& labels) const {
    if (labels.size() != lines_.size())
        throw std::invalid_argument("one label per image is needed");
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].begin == kNoLine && !labels[i].empty())
            throw NoSeparatorLine(uint32_t(i + 1));
}

void TSetSeparators::Relabel(const std::vector<std::string>& labels,
                             const std::function<void(std::string_view)>& write) const {
    CheckLabels(labels);
    std::string piece;
    auto copy = [&](uint64_t from, uint64_t to) {
        constexpr uint64_t kPiece = 1 << 20;
        for (uint64_t at = from; at < to; at += kPiece) {
            ReadRange(at, std::min(to, at + kPiece), piece);
            write(piece);
        }
    };
    uint64_t copied = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.begin == kNoLine)
            continue;
        copy(copied, line.begin);
        write(labels[i]);
        copied = line.end;
    }
    copy(copied, size_);
}

std::string TSetSeparators::Relabelled(const std::vector<std::string>& labels) const {
    std::string out;
    Relabel(labels, [&out](std::string_view bytes) { out += bytes; });
    return out;
}
