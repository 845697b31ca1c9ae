#pragma once
// The program's exit codes and its name, as its error lines begin.

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file that could not be read or written, a failed image
constexpr int kExitUsage = 2;    // a command line the program does not understand

constexpr const char* kProgramName = "morvex-batch";
