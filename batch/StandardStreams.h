#pragma once
// The process and its standard output, made ready first thing in main() and written through one
// buffer.

#include <string_view>

// Makes the program's signals and standard streams ready, first thing in main(): a write that
// fails (a full disk, a file size limit, a pipe whose reader has gone) is an error to report,
// not a killed process, and a standard output that the caller closed is never taken over by a
// file the program opens.
void PrepareProcess();

// Writes bytes to standard output exactly as given (CR LF stays CR LF). A write that fails
// ends the program: one error line and exit status 1, or, when the reader has closed the pipe,
// quietly, as the standard tools end.
void Out(std::string_view bytes);
// Writes what Out has buffered, with the same ending when that fails.
void FlushOut();
// The writer behind Out, for routines that write a whole file to standard output.
class TextWriter;
TextWriter& StandardOutput();
// Ends the program for a write to standard output that failed with error.
[[noreturn]] void StandardOutputFailed(const class InOutError& error);
