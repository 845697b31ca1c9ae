#pragma once
// Labels of images: the text of an image's separator line, without leading and trailing blanks.
// The reader of the cells ignores that line, so a labelled set reads as the same images.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kMaxLabelBytes = 64;

// text without the bytes of code 32 or below (blanks, tabs, other control characters) at its
// start and end: the label a separator line holding text gives.
std::string_view TrimLabel(std::string_view text);
// Why label (trimmed) cannot be stored in a separator line, or nullptr when it can: at most 64
// bytes, and no CR, LF or byte 26, which would end the line or the file.
const char* LabelFault(std::string_view label);

// An image set file as bytes, with the place of every image's separator line found by the
// reader's rules: the header line and the rows are where the reader takes them, whatever their
// quirks (short rows, LF-only line ends, a byte 26, data after the last image).
class TSetSeparators {
public:
    // Reads fileName whole. Throws InOutError (a failed read, a file that is no regular file,
    // "Invalid numeric input"), or CellCapacityError for more than 50 rows or columns.
    explicit TSetSeparators(const std::string& fileName);

    uint16_t Count() const { return static_cast<uint16_t>(lines_.size()); }
    // The text of image n's separator line (from 1), up to its CR; none when the file's text
    // ends before that line starts.
    std::optional<std::string_view> Text(uint16_t n) const;
    // The file's bytes with image n's separator text replaced by labels[n - 1], each a label
    // without a LabelFault; every other byte (the header line, the rows, the line ends, a byte
    // 26 and whatever follows it) is copied as it is. labels holds Count() labels. Throws
    // MorvexError when a label that is not empty is given to an image whose separator line the
    // file does not hold.
    std::string Relabelled(const std::vector<std::string>& labels) const;

private:
    struct Line {
        std::size_t begin, end;  // the text; begin == npos: no such line in the file
    };
    std::string bytes_;
    std::vector<Line> lines_;
};
