#pragma once
// Labels of images: the text of an image's separator line, without leading and trailing blanks.
// The reader of the cells ignores that line, so a labelled set reads as the same images.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/TextFile.h"
#include "imgsets/LabelRule.h"

class TPackedSet;

// The labels of a text file, one a line: a line ends at an LF, a CR LF or a CR (as an editor
// shows them), a last line without an end counts, and a byte 26 ends the text as in every text
// file the program reads. A UTF-8 byte order mark at the start, which editors on Windows put
// there, is no part of the first label. Each label is taken without its leading and trailing
// blanks and tabs.
struct TLabelFile {
    // The first labels, at most one more than the images a set can hold (65 535): a longer
    // file fits no set, and is only counted on.
    std::vector<std::string> Labels;
    uint64_t Lines = 0;
};
// Reads the file a buffer at a time, keeping no more of a line than a label can use. Throws
// InOutError when the file cannot be read, and MorvexError ("line 3: ...") for a line whose
// label is too long or holds a control character (a tab among them: a label is one word or
// a few separated by blanks, and a tab in one most likely comes from a table given for a
// list).
TLabelFile ReadLabelFile(const std::string& fileName);
// The same labels of text already read (up to a byte 26, where one ends it).
TLabelFile LabelFileOf(std::string_view text);

// An image set file with the place of every image's separator line, as the reader's own walk
// finds it (a sink of ReadImgSet): the header line and the rows are where the reader takes
// them, whatever their quirks (short rows, LF-only line ends, a byte 26, data after the last
// image). Only the places are kept: the file stays open, and its bytes are read again where
// they are needed, so a set of any size takes no more memory than its count of images asks for.
class TSetSeparators {
public:
    // Opens fileName and reads it. Throws InOutError (a failed read, a file that is no regular
    // file, "Invalid numeric input"), CellCapacityError for more than 50 rows or columns, or
    // MorvexError for a file that holds more than the size the system gives for it (a file the
    // system makes, such as those in /proc, or one that grows while it is read).
    explicit TSetSeparators(const std::string& fileName);
    // The same places, and the set's images and labels put in cells as LoadPackedSet reads
    // them, in one reading of the file: what the reader refuses is thrown first, as
    // LoadPackedSet throws it, and only then what makes a file no set to rewrite.
    TSetSeparators(const std::string& fileName, TPackedSet& cells);
    ~TSetSeparators();
    TSetSeparators(const TSetSeparators&) = delete;
    TSetSeparators& operator=(const TSetSeparators&) = delete;

    uint16_t Count() const { return static_cast<uint16_t>(lines_.size()); }
    // The text of image n's separator line (from 1), up to its CR; none when the file's text
    // ends before that line starts.
    std::optional<std::string> Text(uint16_t n) const;
    // Throws MorvexError when a label that is not empty is given to an image whose separator
    // line the file does not hold. labels holds Count() labels.
    void CheckLabels(const std::vector<std::string>& labels) const;
    // The file's bytes with image n's separator text replaced by labels[n - 1], each a label
    // without a LabelFault, handed to write a piece at a time; every other byte (the header
    // line, the rows, the line ends, a byte 26 and whatever follows it) is copied as it is.
    // Throws what CheckLabels throws before anything is written, and InOutError when the file
    // cannot be read.
    void Relabel(const std::vector<std::string>& labels,
                 const std::function<void(std::string_view)>& write) const;
    // Relabel's bytes as one text.
    std::string Relabelled(const std::vector<std::string>& labels) const;

private:
    struct Line {
        uint64_t begin, end;  // the text; begin == UINT64_MAX: no such line in the file
    };
    class TPlaces;
    // The file's size, for a file the set can be rewritten from: a regular file that holds no
    // more than that.
    void TakeSize(std::optional<uint64_t> size);
    // Reads the bytes from at up to end into out.
    void ReadRange(uint64_t at, uint64_t end, std::string& out) const;

    TextReader file_;
    uint64_t size_ = 0;
    std::vector<Line> lines_;
};
