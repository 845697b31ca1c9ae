#include "imgsets/ImgLabels.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "imgsets/ImgReader.h"

namespace {

bool Blank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// Every byte of a regular file: the set is rewritten as a whole, and a pipe or a device has
// no bytes to keep.
std::string ReadBytes(const std::string& path) {
    return *ReadFileBytes(path, true, UINT64_MAX);
}

class NoSeparatorLine : public MorvexError {
public:
    explicit NoSeparatorLine(uint32_t n)
        : MorvexError("the file ends before the separator line of image " + std::to_string(n) +
                      ", which cannot take a label") {}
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

TSetSeparators::TSetSeparators(const std::string& fileName) : bytes_(ReadBytes(fileName)) {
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

    // The positions are walked as the reader walks them: the text ends at the first byte 26,
    // a line at a CR with an LF right after it belonging to it.
    const std::size_t end = std::min(bytes_.size(), bytes_.find(kEndMark));
    const char* b = bytes_.data();
    std::size_t pos = 0;
    auto skipLine = [&] {
        const void* cr = pos < end ? std::memchr(b + pos, kCR, end - pos) : nullptr;
        if (cr == nullptr) {
            pos = end;
            return;
        }
        pos = std::size_t(static_cast<const char*>(cr) - b) + 1;
        if (pos < end && b[pos] == kLF)
            ++pos;
    };
    // A header number: blanks before it, then a run of at most 32 bytes above code 32.
    for (int k = 0; k < 3; ++k) {
        while (pos < end && Blank(b[pos]))
            ++pos;
        for (int n = 0; n < 32 && pos < end && !Blank(b[pos]); ++n)
            ++pos;
    }
    skipLine();
    const uint16_t count = header.Count16();
    lines_.reserve(count);
    for (uint32_t i = 1; i <= count; ++i) {
        Line line{std::string::npos, std::string::npos};
        if (pos < end) {
            line.begin = pos;
            const void* cr = std::memchr(b + pos, kCR, end - pos);
            line.end = cr ? std::size_t(static_cast<const char*>(cr) - b) : end;
        }
        lines_.push_back(line);
        skipLine();
        for (int r = 0; r < header.Rows8(); ++r) {
            pos += std::min<std::size_t>(header.Cols8(), end - pos);
            skipLine();
        }
    }
}

std::optional<std::string_view> TSetSeparators::Text(uint16_t n) const {
    const Line& line = lines_[n - 1u];
    if (line.begin == std::string::npos)
        return std::nullopt;
    return std::string_view(bytes_).substr(line.begin, line.end - line.begin);
}

std::string TSetSeparators::Relabelled(const std::vector<std::string>& labels) const {
    if (labels.size() != lines_.size())
        throw std::invalid_argument("one label per image is needed");
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.begin == std::string::npos) {
            if (!labels[i].empty())
                throw NoSeparatorLine(uint32_t(i + 1));
            continue;
        }
        out.append(bytes_, copied, line.begin - copied);
        out += labels[i];
        copied = line.end;
    }
    out.append(bytes_, copied, std::string::npos);
    return out;
}
