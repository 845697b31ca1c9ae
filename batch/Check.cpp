#include "batch/Check.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "base/VisibleText.h"
#include "batch/CheckFix.h"
#include "imgsets/ImgSets.h"
#include "imgsets/PackedSet.h"

namespace {

const std::string kSynopsis = "check SET... [--all] [--fix [-o OUT]]";
const std::string kDescription =
    "Reads each image set file by the reader's own rules and prints one line for every place\n"
    "where what the reader makes of it is probably not what was meant: lone LF line ends, a\n"
    "header count above or below the images present, rows shorter or longer than the header\n"
    "says, characters other than 0 and 1, a byte 26 before the end, data after the last image,\n"
    "images of another size. Each line names the file, the line (each CR ends one, as the\n"
    "reader counts; an editor's number beside it where that differs) and what the reader does\n"
    "there. A file without findings gives one line: \"FILE: ok, N images of R x C\". Exit status\n"
    "1 when there is any finding or a file cannot be read. Lines marked \"note:\" are no\n"
    "findings and leave the status 0: more images than the windows open (100), and separator\n"
    "texts too long for a label, which evaluate and report refuse.\n\n"
    "--fix first mends what has one plain mending: line ends become CR LF and the header\n"
    "count the number of images the file holds. Each file is replaced once the mended one is\n"
    "whole (or OUT written), a line says what changed, and the mended file is then checked\n"
    "as above: what is left is reported and not touched.";
constexpr std::size_t kShownFindings = 20;

void DeclareOptions(TOptionParser& p) {
    p.AddOption({"all", "Every finding; without it, the first 20 of each file."});
    p.AddOption({"fix", "Mend line ends and the header count, then check the mended file."});
    p.AddOption({"output", "With --fix and one SET: write the mended file to OUT.", "OUT", "o"});
    p.AddPositional("SET", "The image set files to check.", "SET...");
}

constexpr int kEnd = -1;  // the end of the text: the end of the file, or its first byte 26

struct TPos {
    uint64_t Offset = 0, Line = 1, EditorLine = 1;
};

// A run of consecutive editor lines that look like the rows of one image: each one non-empty
// and without blanks or control characters.
struct TRowRun {
    TPos Start;
    int Rows = 0;
    uint64_t Cols = 0;    // the length of its first line
    bool Uniform = true;  // every line as long as the first
    // EmptyAfter stays false until the line that ends the run has been seen. A line of nothing but
    // blanks counts as empty on both sides.
    bool EmptyBefore = true, EmptyAfter = false;
};

// The file's bytes one at a time, through the reader's own text reader: a byte 26 ends the
// text for good. Counts lines both ways as the bytes go by, and notes the runs of row-like
// lines once asked to, for the findings that look at the file's shape rather than at one read.
class TByteWalk {
public:
    explicit TByteWalk(const std::string& path) : in_(path) {}

    int Peek() {
        const char ch = in_.Peek();
        if (ch == kEndMark) {
            if (in_.EndedAtMark()) {
                markAt_ = here_;
                marked_ = true;
            }
            return kEnd;
        }
        return static_cast<unsigned char>(ch);
    }
    // Consumes the byte Peek() gave, which must not be the end.
    void Take() {
        const int b = static_cast<unsigned char>(in_.Read());
        ++here_.Offset;
        if (b == kCR) {
            ++here_.Line;
            ++here_.EditorLine;
            EndEditorLine();
        } else if (b == kLF) {
            if (prev_ != kCR) {
                ++here_.EditorLine;
                EndEditorLine();
            } else {
                line_.Start = here_;  // the LF belongs to the line end before it
            }
        } else {
            line_.Length++;
            line_.Blank &= b <= 32;
            line_.RowLike &= b > 32;
        }
        prev_ = b;
    }
    TPos Here() const { return here_; }
    int Prev() const { return prev_; }

    // Row-like runs are noted from here on; the caller stands at the start of a line.
    void StartShape() {
        shape_ = true;
        line_ = {};
        line_.Start = here_;
    }
    // Reads the text to its end and closes the last run.
    void Finish() {
        while (Peek() != kEnd)
            Take();
        if (line_.Length > 0)
            EndEditorLine();
        if (run_) {
            run_->EmptyAfter = true;
            runs_.push_back(*run_);
            run_.reset();
        }
    }
    const std::vector<TRowRun>& Runs() const { return runs_; }
    // Whether the lines from here on are the reader's separator line, until told otherwise.
    void InSeparator(bool separator) { separator_ = separator; }

    bool Marked() const { return marked_; }
    TPos MarkAt() const { return markAt_; }
    // After Finish on a text ended by a byte 26: how many bytes above code 32 follow it.
    uint64_t DataAfterMark() {
        uint64_t n = 0;
        in_.ReadPastMark([&n](std::string_view bytes) {
            for (const char b : bytes)
                n += static_cast<unsigned char>(b) > 32;
        });
        return n;
    }

private:
    struct TLine {
        TPos Start;
        uint64_t Length = 0;
        bool Blank = true, RowLike = true;
    };

    void EndEditorLine() {
        if (shape_) {
            // A line the reader takes as a separator divides images whatever it holds: a
            // one-hot label ("00000001") looks like a row but is none.
            const bool rowLike = !separator_ && line_.Length > 0 && line_.RowLike;
            if (rowLike && !run_) {
                run_ = TRowRun{line_.Start, 1, line_.Length, true, lastBlank_, false};
            } else if (rowLike) {
                run_->Rows++;
                run_->Uniform &= line_.Length == run_->Cols;
            } else if (run_) {
                run_->EmptyAfter = line_.Blank || separator_;
                runs_.push_back(*run_);
                run_.reset();
            }
            lastBlank_ = line_.Blank || separator_;
        }
        line_ = {};
        line_.Start = here_;
    }

    TextReader in_;
    TPos here_;
    int prev_ = -1;
    bool marked_ = false;
    TPos markAt_;
    bool shape_ = false, lastBlank_ = true, separator_ = false;
    TLine line_;
    std::optional<TRowRun> run_;
    std::vector<TRowRun> runs_;
};

std::string Num(uint64_t n) {
    return std::to_string(n);
}

std::string Plural(uint64_t n, const char* one, const char* many) {
    return Num(n) + " " + (n == 1 ? one : many);
}

// A character the reader takes as a figure cell, named so that it can be found in the file.
std::string CharName(int b) {
    // Expects a byte value from 0 to 255. Control characters other than the tab, and bytes from
    // 127 up, are given by number, as they may not show on a terminal.
    if (b == ' ')
        return "a blank";
    if (b == '\t')
        return "a tab";
    if (b > 32 && b < 127)
        return "'" + std::string(1, char(b)) + "'";
    return "byte " + Num(static_cast<uint64_t>(b));
}

class TChecker {
public:
    TChecker(const std::string& path, std::size_t keep) : in_(path), keep_(keep) {}

    TCheckReport Run() {
        if (ReadHeader())
            ReadImages();
        if (!report_.Refused) {
            ReadOn();
            CheckRest();
            CheckShapes();
        }
        KeepFirst();
        return std::move(report_);
    }

private:
    // What follows the last image, to the end of the text.
    void ReadOn() {
        // After an end inside the images there is nothing left to read, but Finish is still needed
        // to close the open run.
        while (!ended_ && in_.Peek() != kEnd) {
            if (in_.Peek() > 32 && !dataAfter_)
                dataAfter_ = in_.Here();
            in_.Take();
        }
        in_.Finish();
    }

    struct TNumber {
        const char* name;
        TPos at;
        std::string run;
        // No value means that the run is no number. A number missing because the text ended has
        // the value 0 and atEnd set instead.
        std::optional<int32_t> value;
        bool atEnd = false;
    };

    // What a skip to the end of the line met.
    struct TSkip {
        bool loneLF = false;
        TPos lfAt;
        uint64_t before = 0;  // bytes before the CR, or before a lone LF
        bool dataBefore = false;
        bool toEnd = false;
        uint64_t lastEditorLine = 0;  // the editor line whose end the skip ended at
        // The text before the CR, lone LFs and all, as a separator line gives it: where its
        // label begins and ends by the label's rule.
        uint64_t length = 0, dataFrom = 0, dataTo = 0;
        bool anyData = false;
        // The length of the label the text gives: without the blanks at either end.
        uint64_t LabelLength() const { return anyData ? dataTo - dataFrom : 0; }
    };

    // The findings come mostly but not always in the order of the file: those kept are put
    // in order, a finding before another at the same place staying before it, and only the
    // first keep_ of them stay.
    void KeepFirst() {
        std::stable_sort(
            report_.Findings.begin(), report_.Findings.end(),
            [](const TCheckFinding& a, const TCheckFinding& b) { return a.Offset < b.Offset; });
        if (report_.Findings.size() > keep_)
            report_.Findings.resize(keep_);
    }
    void Keep(TCheckFinding finding) {
        ++report_.Total;
        report_.Notes += finding.Note;
        if (keep_ == 0)
            return;
        report_.Findings.push_back(std::move(finding));
        if (keep_ != SIZE_MAX && report_.Findings.size() >= 2 * keep_)
            KeepFirst();
    }
    void Add(const TPos& at, std::string text) {
        misread_ = true;
        Keep({at.Offset, at.Line, at.EditorLine, std::move(text)});
    }
    void Note(const TPos& at, const std::string& text) {
        Keep({at.Offset, at.Line, at.EditorLine, "note: " + text, true});
    }

    TNumber ReadNumber(const char* name) {
        while (in_.Peek() != kEnd && in_.Peek() <= 32)
            in_.Take();
        TNumber n{name, in_.Here(), {}, {}, false};
        if (in_.Peek() == kEnd) {
            n.value = 0;
            n.atEnd = true;
            return n;
        }
        for (int b; n.run.size() < 32 && (b = in_.Peek()) != kEnd && b > 32; in_.Take())
            n.run += static_cast<char>(b);
        n.value = NumberOfRun(n.run);
        return n;
    }

    TSkip SkipLine() {
        TSkip s;
        for (;;) {
            const int b = in_.Peek();
            if (b == kEnd) {
                s.toEnd = true;
                break;
            }
            if (b == kCR) {
                in_.Take();
                if (in_.Peek() == kLF)
                    in_.Take();
                s.lastEditorLine = in_.Here().EditorLine - 1;
                break;
            }
            if (b == kLF && in_.Prev() != kCR && !s.loneLF) {
                s.loneLF = true;
                s.lfAt = in_.Here();
            }
            if (!s.loneLF) {
                s.before++;
                s.dataBefore |= b > 32;
            }
            if (!LabelBlank(static_cast<char>(b))) {
                if (!s.anyData)
                    s.dataFrom = s.length;
                s.anyData = true;
                s.dataTo = s.length + 1;
            }
            s.length++;
            in_.Take();
        }
        return s;
    }

    // A lone LF met by a skip: the reader's line went on past it.
    void LoneLineFeed(const TSkip& s, const std::string& what, const std::string& next) {
        if (!s.loneLF)
            return;
        std::string text =
            what + " ends in a lone LF, which ends no line: the reader's line runs on";
        if (s.toEnd)
            text += in_.Marked() ? " to the byte 26 that ends the text" : " to the end of the file";
        else
            text += " to the end of line " + Num(s.lastEditorLine) + " in an editor, and " + next +
                    " starts at line " + Num(s.lastEditorLine + 1) + " in an editor";
        Add(s.lfAt, text);
        KeepLoneLineFeed();
    }

    // The finding just added, where it is the first lone LF of the file.
    void KeepLoneLineFeed() {
        const TCheckFinding& added = report_.Findings.back();
        if (!report_.LoneLineFeed || added.Offset < report_.LoneLineFeed->Offset)
            report_.LoneLineFeed = added;
    }

    // Names what the reader reads after the given row, with image and row counted from 1. After
    // row 8 of 8 that is the separator line of the next image, or the rest of the file if there is
    // none.
    std::string Next(int image, int row) const {
        if (row < rows_)
            return "row " + Num(static_cast<uint64_t>(row + 1)) + " of image " +
                   Num(static_cast<uint64_t>(image));
        if (image < count_)
            return "the separator line of image " + Num(static_cast<uint64_t>(image + 1));
        return "what follows the last image";
    }

    // Reads the header; false when the reader refuses the file there.
    bool ReadHeader() {
        TNumber numbers[3] = {ReadNumber("image count"), ReadNumber("row count"),
                              ReadNumber("column count")};
        for (const TNumber& n : numbers) {
            if (!n.atEnd)
                continue;
            std::string text = in_.Marked() ? "a byte 26 ends the text" : "the file ends";
            if (&n == &numbers[0])
                text += " before the header: the reader takes its three numbers as 0";
            else
                text += std::string(" before the header's ") + n.name +
                        ": the reader takes the missing numbers as 0";
            Add(n.at, text);
            endedByMark_ = in_.Marked();
            break;
        }
        // A file that the drawing window's Append made has no header: its first line is empty
        // and its first row is taken for the count.
        const TNumber& first = numbers[0];
        if (!first.atEnd && first.at.EditorLine > 1 &&
            first.run.find_first_not_of("01") == std::string::npos)
            Add(first.at, "the header's image count is read from '" + first.run +
                              "', a row of cells: the file has no header line (the drawing "
                              "window's Append writes none); put one in front of it");
        bool valid = true;
        for (const TNumber& n : numbers)
            if (!n.value) {
                Add(n.at, std::string("the header's ") + n.name + " '" + n.run +
                              "' is no number: the reader refuses the file (\"" +
                              InOutError(InOutError::kInvalidNumber).what() + "\")");
                valid = false;
            }
        if (!valid) {
            report_.Refused = true;
            return false;
        }
        const int32_t n = *numbers[0].value, r = *numbers[1].value, c = *numbers[2].value;
        count_ = static_cast<uint16_t>(n);
        rows_ = static_cast<uint8_t>(r);
        cols_ = static_cast<uint8_t>(c);
        const auto truncated = [&](const TNumber& number, int32_t kept, const char* bits) {
            if (*number.value != kept)
                Add(number.at, std::string("the header's ") + number.name + " " + number.run +
                                   " is taken as " + std::to_string(kept) +
                                   " (the reader keeps its low " + bits + " bits)");
        };
        truncated(numbers[0], count_, "16");
        truncated(numbers[1], rows_, "8");
        truncated(numbers[2], cols_, "8");
        if (rows_ > kMaxRows || cols_ > kMaxCols) {
            Add(numbers[2].at, "the header asks for " + Plural(count_, "image", "images") + " of " +
                                   Num(rows_) + " x " + Num(cols_) +
                                   " cells: the reader refuses the file (\"" +
                                   CapacityError().what() + "\")");
            report_.Refused = true;
            return false;
        }
        // morvex-batch reads every image the count can say; only the windows stop at 100.
        if (count_ > kMaxImages)
            Note(numbers[0].at, "the windows open at most " + Num(kMaxImages) +
                                    " images, not this file's " + Num(count_));
        if (count_ == 0)
            Add(numbers[0].at,
                "the header counts no images: the reader gives an empty set, which the main "
                "window does not show (\"Scrollbar property out of range\")");
        report_.Count = count_;
        report_.Rows = rows_;
        report_.Cols = cols_;
        report_.Cells.assign(std::size_t{count_} * rows_ * cols_, true);

        const TSkip s = SkipLine();
        LoneLineFeed(s, "the header line", count_ ? "image 1" : "what follows the header");
        in_.StartShape();
        return true;
    }

    void ReadImages() {
        std::size_t cell = 0;
        for (int i = 1; i <= count_; ++i) {
            const TPos separatorAt = in_.Here();
            // While the reading is in step (no finding yet), the reader's separator lines are
            // where the writer's are; past a finding they may fall on rows.
            in_.InSeparator(!misread_);
            const TSkip separator = SkipLine();
            in_.InSeparator(false);
            // The windows ignore the separator line; to morvex-batch its text is the label.
            if (separator.LabelLength() > kMaxLabel) {
                const std::string image = "image " + Num(uint64_t(i));
                Note(separatorAt, "the separator line of " + image + " holds " +
                                      Num(separator.LabelLength()) + " bytes, more than the " +
                                      Num(kMaxLabel) +
                                      " of a label: evaluate and report, which need labels, "
                                      "refuse the set; classify and export read it, " +
                                      image + " without a label");
                report_.LongLabels.push_back(uint16_t(i));
            }
            // The texts are made only where there is a finding: a set may hold 65 535 images.
            if (separator.loneLF)
                LoneLineFeed(separator, "the separator line of image " + Num(uint64_t(i)),
                             rows_ ? "row 1 of image " + Num(uint64_t(i)) : Next(i, rows_));
            for (int r = 1; r <= rows_; ++r) {
                const TPos rowAt = in_.Here();
                int shortBy = 0, lfAt = 0;
                std::vector<std::pair<int, int>> others;  // column, character
                for (int c = 1; c <= cols_; ++c, ++cell) {
                    const int b = in_.Peek();
                    if (b == kEnd) {
                        if (!ended_)
                            EndedIn(i, r, c, in_.Here());
                        continue;  // every cell from here on is figure
                    }
                    const bool loneLF = b == kLF && in_.Prev() != kCR;
                    in_.Take();
                    report_.Cells[cell] = b != '0';
                    // After a CR or a lone LF the cells come from the next line; the finding
                    // for the line end says so.
                    if (shortBy || lfAt)
                        continue;
                    if (b == kCR)
                        shortBy = cols_ - c + 1;
                    else if (loneLF)
                        lfAt = c;
                    else if (b != '0' && b != '1')
                        others.emplace_back(c, b);
                }
                RowFindings(i, r, rowAt, shortBy, lfAt, others);
                if (ended_)
                    continue;
                const TSkip rest = SkipLine();
                if (!shortBy && !lfAt && rest.dataBefore)
                    Add(rowAt, "row " + Num(uint64_t(r)) + " of image " + Num(uint64_t(i)) +
                                   " is " + Num(cols_ + rest.before) + " characters long, not " +
                                   Num(cols_) + ": the reader ignores the " + Num(rest.before) +
                                   " after column " + Num(cols_));
                if (rest.loneLF)
                    LoneLineFeed(rest,
                                 (shortBy ? "the line after row " : "row ") + Num(uint64_t(r)) +
                                     " of image " + Num(uint64_t(i)),
                                 Next(i, r));
            }
        }
        imagesEnd_ = in_.Here();
    }

    void RowFindings(int i, int r, const TPos& at, int shortBy, int lfAt,
                     const std::vector<std::pair<int, int>>& others) {
        if (others.empty() && !shortBy && !lfAt)
            return;
        const std::string row = "row " + Num(uint64_t(r)) + " of image " + Num(uint64_t(i));
        if (!others.empty()) {
            std::string list;
            for (std::size_t k = 0; k < others.size() && k < 3; ++k)
                list += (k ? ", " : "") + CharName(others[k].second) + " at column " +
                        Num(uint64_t(others[k].first));
            if (others.size() > 3)
                list += " and " + Num(others.size() - 3) + " more";
            Add(at, row + ": " + list + (others.size() == 1 ? " is" : " are") +
                        " no 0 or 1: the reader takes " + (others.size() == 1 ? "it" : "them") +
                        " as" + (others.size() == 1 ? " a figure cell" : " figure cells"));
        }
        if (shortBy)
            Add(at, row + " is " + Num(uint64_t(cols_ - shortBy)) + " characters long, not " +
                        Num(cols_) +
                        ": the reader takes its line end and the next line's start as its last " +
                        Plural(uint64_t(shortBy), "cell", "cells") +
                        " (figure but for a '0') and skips the rest of that next line; every later "
                        "row is read one line further down");
        if (lfAt) {
            Add(at, row + " ends after " + Num(uint64_t(lfAt - 1)) +
                        " characters in a lone LF, which ends no line: the reader takes the LF and "
                        "the next line's start as its last " +
                        Plural(uint64_t(cols_ - lfAt + 1), "cell", "cells") +
                        " (figure but for a '0')");
            KeepLoneLineFeed();
        }
    }

    // The text ended before cell (r, c) of image i: that cell and every later one reads as
    // figure.
    void EndedIn(int i, int r, int c, const TPos& at) {
        // Set at the first cell that is missing, so the end is reported once although the loops in
        // ReadImages go on to the last cell.
        ended_ = true;
        std::string rest;
        // No cell of image i was read, so i - 1 images are complete. With 5 in the header and the
        // end met at the start of image 3, the text says that 2 of 5 are there and that images 3
        // to 5 read as all figure.
        if (r == 1 && c == 1)
            rest = "the file holds " + Plural(uint64_t(i - 1), "image", "images") + " of the " +
                   Num(count_) + " the header promises: " +
                   (i == count_ ? "image " + Num(uint64_t(i)) + " reads"
                                : "images " + Num(uint64_t(i)) + " to " + Num(count_) + " read") +
                   " as all figure";
        else
            rest = "the header promises " + Plural(count_, "image", "images") +
                   ", the text ends in row " + Num(uint64_t(r)) + " of image " + Num(uint64_t(i)) +
                   ": its remaining cells" +
                   (i < count_ ? std::string(" and every cell of the images after it") : "") +
                   " read as figure";
        if (in_.Marked()) {
            // The mark is now part of this finding; the flag keeps CheckRest from reporting it
            // again.
            endedByMark_ = true;
            rest = "a byte 26 ends the text here, and the reader reads nothing after it; " + rest;
        }
        Add(at, rest);
    }

    void CheckRest() {
        const std::vector<TRowRun>& runs = in_.Runs();
        if (!ended_) {
            // The runs of row-like lines that begin after the last image the header counts.
            int more = 0;
            bool sameSize = true;
            std::optional<TPos> first;
            for (const TRowRun& run : runs)
                if (run.Start.Offset >= imagesEnd_.Offset) {
                    more++;
                    // A larger count is suggested only when each extra run has the header's size
                    // throughout. With a count of 3 and two such runs the finding names 5.
                    sameSize &= run.Uniform && run.Rows == rows_ && run.Cols == cols_;
                    if (!first)
                        first = run.Start;
                }
            if (more)
                Add(*first, Plural(uint64_t(more), "more image", "more images") +
                                " after the last one the header counts: the reader ignores " +
                                (more == 1 ? "it" : "them") +
                                (sameSize ? "; with the count " + Num(count_ + more) +
                                                " in the header it reads " +
                                                (more == 1 ? "it" : "them") + " too"
                                          : ""));
            else if (dataAfter_)
                Add(*dataAfter_, "data after the last image: the reader ignores it");
        }
        if (in_.Marked() && !endedByMark_) {
            const TPos at = in_.MarkAt();
            // A byte 26 with nothing above code 32 after it, as at the usual end of a text, gives
            // no finding.
            const uint64_t after = in_.DataAfterMark();
            if (after)
                Add(at, "a byte 26 ends the text here: the reader reads none of the " +
                            Plural(after, "character", "characters") + " after it");
        }
    }

    // Runs of rows that stand as an image of their own, between empty lines, at a size other
    // than the header's: an image appended at another size, read at the header's.
    void CheckShapes() {
        // Needs empty lines on both sides and rows of equal length, so stray text and ragged rows
        // are not taken for an image. With 8 x 8 in the header, a separate block of 10 lines of 12
        // characters is reported as 10 x 12.
        for (const TRowRun& run : in_.Runs())
            if (run.Uniform && run.EmptyBefore && run.EmptyAfter &&
                (run.Rows != rows_ || run.Cols != cols_))
                Add(run.Start, "an image of " + Num(uint64_t(run.Rows)) + " x " + Num(run.Cols) +
                                   " cells begins here, not " + Num(rows_) + " x " + Num(cols_) +
                                   " as the header says: the reader reads it at " + Num(rows_) +
                                   " x " + Num(cols_) + ", and what follows out of step");
    }

    TByteWalk in_;
    std::size_t keep_;
    TCheckReport report_;
    uint16_t count_ = 0;
    uint8_t rows_ = 0, cols_ = 0;
    bool ended_ = false, endedByMark_ = false;
    bool misread_ = false;  // a finding, no note, has been made
    TPos imagesEnd_;
    std::optional<TPos> dataAfter_;
};

int Check(const TSubcommandLine& line) {
    std::vector<std::string> files = line.Parser().Positional();
    if (files.empty())
        return line.UsageError("SET is needed");
    const bool all = line.Parser().IsSet("all");
    int code = kExitOk;
    if (line.Parser().IsSet("output") && !line.Parser().IsSet("fix"))
        return line.UsageError("-o OUT goes with --fix");
    if (line.Parser().IsSet("fix")) {
        code = FixSetFiles(line, files);
        if (code == kExitUsage)
            return code;
    }
    for (const std::string& file : files) {
        TCheckReport report;
        if (!FileStepDone(file, "checking it",
                          [&] { report = CheckImgFile(file, all ? SIZE_MAX : kShownFindings); })) {
            code = kExitFailure;
            continue;
        }
        const auto isNote = [](const TCheckFinding& f) { return f.Note; };
        // Notes alone leave the file ok: it is read as meant, and the notes say which readers
        // refuse it all the same.
        if (report.Notes == report.Total) {
            Out(file + (report.Count > kMaxImages ? ": ok for morvex-batch, " : ": ok, ") +
                Plural(report.Count, "image", "images") + " of " + Num(report.Rows) + " x " +
                Num(report.Cols) + "\n");
        } else {
            code = kExitFailure;
        }
        for (const TCheckFinding& finding : report.Findings)
            Out(FindingLine(file, finding) + "\n");
        const uint64_t shown = report.Findings.size();
        if (shown < report.Total) {
            const auto shownNotes = static_cast<uint64_t>(
                std::count_if(report.Findings.begin(), report.Findings.end(), isNote));
            const uint64_t notes = report.Notes - shownNotes;
            const uint64_t findings = report.Total - shown - notes;
            std::string rest;
            if (findings)
                rest = Plural(findings, "more finding", "more findings");
            if (notes)
                rest += (findings ? " and " : "") + Plural(notes, "more note", "more notes");
            Out(file + ": " + rest + " (--all shows every one)\n");
        }
    }
    return code;
}

}  // namespace

TCheckReport CheckImgFile(const std::string& fileName, std::size_t keep) {
    return TChecker(fileName, keep).Run();
}

std::string FindingLine(const std::string& fileName, const TCheckFinding& finding) {
    std::string line = fileName + ": line " + Num(finding.Line);
    if (finding.EditorLine != finding.Line)
        line += " (line " + Num(finding.EditorLine) + " in an editor)";
    // A finding may quote the file's bytes (a header number that is none).
    return line + ": " + VisibleText(finding.Text);
}

const TSubcommand kCheckCommand{"check", kSynopsis, kDescription, DeclareOptions};

int RunCheck(const TSubcommandLine& line) {
    return Check(line);
}
