#pragma once
// The program's error family. Every error carries the exact text the user sees in the error
// box (the box adds the full stop). Library code throws these; only the application's event
// dispatcher catches them.

#include <stdexcept>
#include <string>
#include <utility>

class MorvexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed file operation. Code is the program's file error code (2 file not found,
// 3 invalid filename, 4 too many open files, 5 access denied, 100 read beyond end of file,
// 101 disk full, 106 invalid numeric input, any other number as it came from the system).
class InOutError : public MorvexError {
public:
    explicit InOutError(int code);
    int Code() const { return code_; }

    // The user's text for a file error code.
    static std::string TextFor(int code);
    // Maps an errno value of a failed open, read, write or close on path to the program's
    // file error. Linux numbers differ from the codes above, so the mapping goes by meaning.
    static InOutError FromErrno(int err, const std::string& path);

    // What a line of morvex-batch may add to the text (which stays the window's): why a link
    // was not followed, what a write that failed kept of the old bytes. Empty for most errors.
    const std::string& Detail() const { return detail_; }
    InOutError WithDetail(std::string detail) const {
        InOutError e = *this;
        e.detail_ = std::move(detail);
        return e;
    }

    static constexpr int kFileNotFound = 2;
    static constexpr int kPathNotFound = 3;
    static constexpr int kTooManyOpenFiles = 4;
    static constexpr int kAccessDenied = 5;
    static constexpr int kReadBeyondEnd = 100;
    static constexpr int kDiskFull = 101;
    static constexpr int kInvalidNumber = 106;

private:
    InOutError(int code, const std::string& text) : MorvexError(text), code_(code) {}
    int code_;
    std::string detail_;
};

// Floating-point faults. The program never lets the hardware trap: the code tests the
// condition (0/0, x/0) and throws the matching error.
class FloatError : public MorvexError {
public:
    using MorvexError::MorvexError;
};
class InvalidFloatOpError : public FloatError {
public:
    InvalidFloatOpError() : FloatError("Invalid floating point operation") {}
};
class FloatDivByZeroError : public FloatError {
public:
    FloatDivByZeroError() : FloatError("Floating point division by zero") {}
};

// An integer division by zero, e.g. a cell size computed for 0 rows or columns.
class DivByZeroError : public MorvexError {
public:
    DivByZeroError() : MorvexError("Division by zero") {}
};

// A scroll bar given a maximum below its minimum (or a minimum above its maximum).
class ScrollBarRangeError : public MorvexError {
public:
    ScrollBarRangeError() : MorvexError("Scrollbar property out of range") {}
};

// An image set file whose header asks for more than the store holds.
class CapacityError : public MorvexError {
public:
    CapacityError();
};

// The user stopped a long read or write in its progress window. A cancelled read is a failed
// read: the caller keeps what it had.
class CancelError : public MorvexError {
public:
    enum class Operation { Read, Write };
    explicit CancelError(Operation op)
        : MorvexError(op == Operation::Read ? "Reading cancelled" : "Writing cancelled") {}
};

// Integer division that reports a zero divisor the way the user is told about it.
inline int DivOrThrow(int dividend, int divisor) {
    if (divisor == 0)
        throw DivByZeroError();
    return dividend / divisor;
}
