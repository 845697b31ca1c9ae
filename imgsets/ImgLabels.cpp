#include "imgsets/ImgLabels.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "imgsets/ImgReader.h"
#include "imgsets/PackedSet.h"

namespace {

constexpr uint64_t kNoLine = UINT64_MAX;
// One more label than a set can have images: enough to tell that a file fits no set.
constexpr std::size_t kMaxLabelLines = 65536;

class NoSeparatorLine : public MorvexError {
public:
    explicit NoSeparatorLine(uint32_t n)
        : MorvexError("the file ends before the separator line of image " + std::to_string(n) +
                      ", which cannot take a label") {}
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
        if (label_.size() + blanks_ + 1 > kMaxLabel)
            throw MorvexError("line " + std::to_string(line_) + ": a label is at most " +
                              std::to_string(kMaxLabel) + " bytes");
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
    for (std::string_view got; !(got = in.Buffered()).empty() || in.Peek() != kEndMark;) {
        for (const char ch : got)
            lines.Take(ch);
        in.Consume(got.size());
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

// The reader's sink for the places: each separator text runs from where the reader stood
// when the image before it was read (or the header was) to where it stands when the text has
// been read. The cells go to a packed set where one is asked for, and are dropped otherwise.
class TSetSeparators::TPlaces final : public TImgSink {
public:
    TPlaces(TextReader& in, std::vector<Line>& lines, TImgSink* cells)
        : in_(in), lines_(lines), cells_(cells) {}

    void Header(const TImgSetHeader& h) override {
        if (cells_)
            cells_->Header(h);
    }
    void Start(const TImgSetHeader& h) override {
        if (cells_)
            cells_->Start(h);
        lines_.reserve(h.Count16());
        begin_ = in_.Position();
    }
    void Separator(uint16_t n, std::string_view label, uint64_t length) override {
        if (cells_)
            cells_->Separator(n, label, length);
        // A text that ends where it began at the end of the text: the line is not there.
        const uint64_t end = in_.Position();
        lines_.push_back(end == begin_ && in_.Peek() == kEndMark ? Line{kNoLine, kNoLine}
                                                                 : Line{begin_, end});
    }
    TBinImg& Cells(uint16_t n) override { return cells_ ? cells_->Cells(n) : grid_; }
    void Read(uint16_t n) override {
        if (cells_)
            cells_->Read(n);
        begin_ = in_.Position();
    }
    void Finish(const TImgSetHeader& h) override {
        if (cells_)
            cells_->Finish(h);
    }

private:
    TextReader& in_;
    std::vector<Line>& lines_;
    TImgSink* cells_;
    uint64_t begin_ = 0;
    TBinImg grid_{};
};

TSetSeparators::TSetSeparators(const std::string& fileName) : file_(fileName) {
    TakeSize(file_.RegularSize());
    // The places end where the copy ends: at the size, whatever the file grows by.
    TextReader text(file_, 0, size_);
    TPlaces places(text, lines_, nullptr);
    ReadImgSet(text, places);
}

TSetSeparators::TSetSeparators(const std::string& fileName, TPackedSet& cells) : file_(fileName) {
    const std::optional<uint64_t> size = file_.RegularSize();
    TPackedSet loaded;
    const std::unique_ptr<TImgSink> sink = PackedSetSink(loaded);
    TPlaces places(file_, lines_, sink.get());
    ReadImgSet(file_, places);
    TakeSize(size);
    cells = std::move(loaded);
}

void TSetSeparators::TakeSize(std::optional<uint64_t> size) {
    // The set is rewritten as a whole, and a pipe or a device has no bytes to keep.
    if (!size)
        throw InOutError(InOutError::kAccessDenied);
    size_ = *size;
    // The size is where the copy ends; a file that holds more (/proc/self/pagemap says 0 and
    // gives gigabytes, eight bytes at a time) would be cut there.
    char past[8];
    if (file_.ReadBytesAt(past, sizeof past, size_) != 0)
        throw MorvexError("the file holds more than the " + std::to_string(size_) +
                          " bytes its size says (a file the system makes, as in /proc, or "
                          "one that grows while it is read): no set to label");
}

TSetSeparators::~TSetSeparators() = default;

void TSetSeparators::ReadRange(uint64_t at, uint64_t end, std::string& out) const {
    out.resize(std::size_t(end - at));
    if (file_.ReadBytesAt(out.data(), out.size(), at) != out.size())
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
