#pragma once
// Every subcommand of morvex-batch in one table, read by both programs and by the overall help.
// Subcommands.cpp is built into each program on its own: a row's body is there only in the
// program that runs it, so morvex-batch names no Qt code, and the picture program holds only
// the rows of its own subcommands.

#include <span>
#include <string>
#include <vector>

#include "batch/Console.h"

// The program that runs a subcommand: morvex-batch itself, or the picture program beside it
// (PictureProgram.h), which reads and writes pictures with Qt.
enum class TProgram { Batch, Pictures };

// One subcommand: its command line (name, help and options), its line in the overall help, the
// program that runs it and, in that program, what it does once its line has been understood.
struct TSubcommandRow {
    const TSubcommand& Command;
    const char* Summary;
    TProgram Program;
    int (*Run)(const TSubcommandLine& line);  // null in the other program
};

// The rows in the order the overall help lists them.
std::span<const TSubcommandRow> Subcommands();

// The row of the subcommand args name (its first argument); null when there is none.
const TSubcommandRow* FindSubcommand(const std::vector<std::string>& args);

// The overall help's list: "Subcommands:" and a line for each, its name and summary.
std::string SubcommandList();
