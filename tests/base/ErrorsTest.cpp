/*
 * Checks the exact texts of the input/output errors, built from a code or from an errno value, and
 * that DivOrThrow refuses a zero divisor.
 */
#include "base/Errors.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(InOutErrorTest, TextsByCode) {
    // Codes without a text of their own, here 103 and 0, show their number instead.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {103, "I/O error 103"},
        {0, "I/O error 0"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(InOutError(c.code).what(), c.text) << c.code;
    }
}

TEST(InOutErrorTest, ErrnoMapsByMeaning) {
    // ENOENT alone does not settle the text; the path does. A missing file in the existing folder
    // /tmp is "File not found", while a missing folder or an empty path is "Invalid filename".
    const struct {
        int err;
        const char* path;
        const char* text;
    } cases[] = {
        {ENOENT, "/tmp/no-such-file", "File not found"},
        {ENOENT, "/no-such-folder/file.img", "Invalid filename"},
        {ENOENT, "", "Invalid filename"},
        {ENOTDIR, "/etc/passwd/x", "Invalid filename"},
        {ENAMETOOLONG, "x", "Invalid filename"},
        {EMFILE, "x", "Too many open files"},
        {ENFILE, "x", "Too many open files"},
        {EACCES, "x", "File access denied"},
        {EPERM, "x", "File access denied"},
        {EISDIR, "x", "File access denied"},
        {EROFS, "x", "File access denied"},
        {ENOSPC, "x", "Disk full"},
        {EDQUOT, "x", "Disk full"},
        // Linux's EIO is 5; it must not read as the access-denied text of code 5.
        {EIO, "x", "I/O error 5"},
        {EBADF, "x", "I/O error 9"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(InOutError::FromErrno(c.err, c.path).what(), c.text) << c.err << " " << c.path;
    }
}

TEST(DivOrThrowTest, ZeroDivisorThrowsDivisionByZero) {
    EXPECT_EQ(DivOrThrow(160, 16), 10);
    try {
        DivOrThrow(160, 0);
        // Reached only when nothing was thrown; an error of another type passes the catch and
        // fails the test too.
        FAIL() << "no error";
    } catch (const DivByZeroError& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
}
