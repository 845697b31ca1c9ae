#pragma once
// Text files as the program reads and writes them: single-byte characters, a line ends at a
// CR (an LF right after it belongs to that line end, a lone LF is an ordinary character), and
// a byte 26 ends the text. Every failure is thrown as InOutError; files are closed on every
// path by the destructors.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

constexpr char kEndMark = 26;
constexpr char kCR = 13;
constexpr char kLF = 10;

// Told the number of bytes read or written so far, once per buffer that went to or came from
// the file. It may throw to end the operation there (a progress window's Cancel does).
using TFileProgress = std::function<void(uint64_t bytes)>;

// Reads a file through a buffer of its own. A device (character or block) is refused as
// "File access denied": it is no text file, and some never end. A named pipe is opened without
// waiting for a writer: with one it reads what the writer sends, without one it reads as an
// empty file. While a read waits (a pipe's writer that sends nothing, a file such as
// /proc/kmsg that blocks until there is news), the progress callback is told the same count
// now and then, so that a read that waits can be cancelled too.
class TextReader {
public:
    explicit TextReader(const std::string& path, TFileProgress progress = {});
    // Reads bytes from to to of the regular file that file reads, with a buffer of its own and
    // without moving file, as a file of those bytes alone would read (a byte 26 among them
    // still ends the text); file must outlive it.
    TextReader(const TextReader& file, uint64_t from, uint64_t to);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // The next character, not consumed; kEndMark at the end of the text.
    char Peek() { return pos_ < len_ ? buf_[pos_] : Refill(); }
    // The next character, consumed unless it is the end mark.
    char Read() {
        const char ch = Peek();
        if (ch != kEndMark)
            ++pos_;
        return ch;
    }
    // Reads n characters as n calls of Read() would: past the end every one is the end mark.
    void Read(char* out, std::size_t n);
    // Consumes the next n characters and returns them when all are in the buffer already;
    // otherwise consumes nothing and returns nullptr. Lets a caller skip the copy of Read().
    const char* TakeBuffered(std::size_t n) {
        if (len_ - pos_ < n)
            return nullptr;
        const char* run = buf_ + pos_;
        pos_ += n;
        return run;
    }
    // The characters read from the file and not consumed yet, without the end mark; Consume(n)
    // consumes the first n of them. For callers that scan the buffer themselves.
    std::string_view Buffered() const { return {buf_ + pos_, len_ - pos_}; }
    void Consume(std::size_t n) { pos_ += n; }
    // Consumes up to and including the next CR, and an LF directly after it; stops at the end.
    void SkipLine() {
        // Most lines end right where the caller stopped reading them.
        if (len_ - pos_ >= 2 && buf_[pos_] == kCR && buf_[pos_ + 1] == kLF) {
            pos_ += 2;
            return;
        }
        SkipLineSlow();
    }
    // Reads one header number: blanks and control characters before it are skipped, then a run
    // of at most 32 characters above code 32 is taken. The end of the text gives 0. The run
    // gives its number as NumberOfRun does.
    std::optional<int32_t> ReadInteger();
    // Closes the file now and reports a failure; the destructor closes silently.
    void Close();

    // The byte of the file the reader has consumed the text up to.
    uint64_t Position() const { return bufAt_ + pos_; }
    // Whether a reader of part of a file found the file ending before the part did.
    bool Cut() const { return cut_; }
    // Up to n of the file's bytes from byte at on, as they are (a byte 26 among them too), for
    // a caller that copies the file rather than reading its text; fewer only where the file
    // ends. For a regular file, which the reader's own reading does not move.
    std::size_t ReadBytesAt(char* out, std::size_t n, uint64_t at) const;
    // Whether the text ended at a byte 26 rather than at the end of the file, once Peek has
    // given the end mark.
    bool EndedAtMark() const { return marked_; }
    // The bytes that follow the byte 26 the text ended at, to the end of the file, handed to
    // take a buffer at a time: for a caller that tells what the text leaves out. For a reader
    // of a whole file whose text has ended at a byte 26.
    void ReadPastMark(const std::function<void(std::string_view)>& take);
    // The size of the file when it is a regular file that nothing has been read from yet, for
    // callers that read its parts side by side.
    std::optional<uint64_t> RegularSize() const;

private:
    static constexpr std::size_t kMaxNumberRun = 32;

    char Refill();
    void SkipLineSlow();
    // Skips blanks and control characters; false when the text ends first.
    bool SkipBlanks();
    // Consumes the characters above code 32 that follow, at most kMaxNumberRun of them.
    std::string_view TakeNumberRun(char (&run)[kMaxNumberRun]);

    static constexpr std::size_t kBufSize = 131072;
    int fd_ = -1;
    std::string path_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool ended_ = false;        // end of file or a byte 26 seen: nothing more is read
    bool marked_ = false;       // a byte 26 seen, at buf_[len_]
    std::size_t pastMark_ = 0;  // the bytes after it in the buffer
    uint64_t total_ = 0;        // bytes read from the file so far
    TFileProgress progress_;
    bool part_ = false;  // reads from_ to to_ with pread
    bool cut_ = false;
    uint64_t from_ = 0, to_ = 0;
    uint64_t bufAt_ = 0;           // the byte of the file the buffer begins at
    std::unique_ptr<char[]> own_;  // the buffer
    char* buf_;
};

// The number a header number's run gives: a decimal number in the signed 32-bit range with an
// optional sign, or "$" and hexadecimal digits fitting 32 bits (taken as a two's-complement
// pattern). Anything else gives no value.
std::optional<int32_t> NumberOfRun(std::string_view run);

// Writes a file so that a write that fails leaves no file damaged: a replaced file keeps its
// old bytes until the new ones are whole, an appended record is all there or not at all. A
// named pipe that nobody reads is refused at once rather than waited for; one whose reader is
// slow is waited for in steps that tell the progress callback, so that the wait can be
// cancelled.
class TextWriter {
public:
    enum class Mode {
        Replace,  // the new content replaces the file's once it is whole: it is written to a
                  // file beside it, synced, renamed over it and the folder synced (permissions,
                  // owner, access list and user.* attributes kept, links followed to the file
                  // they name, but not a link planted in a sticky folder such as /tmp by
                  // someone else). A pipe or a device is written where it is. So is a file
                  // with other hard links, in a folder that takes no new file (EACCES, EPERM,
                  // EROFS), or whose owner, access list or attributes a new file cannot be
                  // given: its old bytes are kept in a file beside it (or in memory where none
                  // can be made) and the room for the new size taken, before the new bytes
                  // go over the old; a failure puts the old bytes back. Any other failure to
                  // make the file beside (no room, no inode left) leaves the file untouched.
        ReplaceEntry,  // as Replace, but the name itself is replaced: a symbolic link, a
                       // pipe, a device or a file with other hard links there gives way to the
                       // new file, which never goes to what they name
        CreateNew,     // create a file that must not exist yet; a symbolic link that points
                       // nowhere creates the file it points to
        Append,        // add to an existing file, first cutting it at a byte 26 found among its
                       // last 128 bytes (where the file can seek: a pipe has no end to look at)
    };
    // CreateNew and Append keep what is written in memory and write it with one call on a
    // descriptor opened for appending when Close is called, so that two programs appending to
    // one file never overwrite each other's record; a record that fails is cut off again (and
    // a cut byte 26 put back), and a file that CreateNew made is removed.
    TextWriter(const std::string& path, Mode mode, TFileProgress progress = {});
    // An open descriptor the writer does not own, such as standard output, written through
    // the same buffer under name; Close flushes it and leaves it open.
    static TextWriter ForDescriptor(int fd, std::string name);
    ~TextWriter();
    TextWriter(TextWriter&& other) noexcept;
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    TextWriter& operator=(TextWriter&&) = delete;

    void Write(std::string_view text);
    void WriteLine(std::string_view text) {
        Write(text);
        Write("\r\n");
    }
    // Writes what is buffered and reports any failure, but keeps the file open.
    void Flush();
    // Finishes the file and reports any failure: writes what is buffered, puts a replacing
    // file in place, writes an appended record. A writer destroyed without Close leaves the
    // file as it was before (a replacing file is removed, a record is never written).
    void Close();

private:
    TextWriter() = default;
    void OpenReplacing(const std::string& target, bool entry);
    void WriteInPlace();
    void WriteRecord();
    void CutBack(std::size_t written, off_t cutAt, const std::string& cutTail) noexcept;
    void Discard() noexcept;

    static constexpr std::size_t kBufSize = 8192;
    int fd_ = -1;
    bool ownsFd_ = true;                // false for standard output, which is never closed here
    std::string path_;                  // the name the user gave, for error texts
    std::string target_;                // Replace through a file beside it: the file to replace
    std::string scratch_;               //   and the file beside it that takes the new content
    const char* inPlaceWhy_ = nullptr;  // Replace in place of a regular file: why, for errors;
                                        // the content is kept in recordText_ until Close
    bool record_ = false;               // CreateNew, Append: one record, written by Close
    bool created_ = false;              // CreateNew made the file, which a failed record removes
    std::string recordText_;            // the record so far
    std::size_t len_ = 0;
    uint64_t total_ = 0;  // bytes written to the file so far
    TFileProgress progress_;
    std::unique_ptr<char[]> buf_;
};

// Every byte of a file as it is, no text rules applied, for files that are no text (pictures)
// or are kept byte for byte. A device or a folder is refused as "File access denied", and so is
// a named pipe where onlyRegular is set; a pipe is opened without waiting for a writer (without
// one it reads as empty), then its writer is waited for. Nothing for a file of more than limit
// bytes, which is not read further.
std::optional<std::string> ReadFileBytes(const std::string& path, bool onlyRegular, uint64_t limit);
