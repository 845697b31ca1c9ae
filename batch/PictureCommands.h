#pragma once
// The subcommands that read or write pictures: import, export and report. Their command lines
// are known here, so that the help and the usage errors need nothing but this program; what
// they do needs Qt's image formats, and runs in a program of its own, morvex-batch-pictures,
// which the commands that only read and write set files never start.

#include <string>

#include "batch/Console.h"

// import --rows R --cols C [--threshold T] [--invert] [--label L] IMAGE|FOLDER... [-o SET]
extern const Subcommand kImportCommand;
// export SET DIR [--scale K] [--force]
extern const Subcommand kExportCommand;
// report LEARNING-SET [TEST-SET] [measure options] -o PAGE.html [--limit N] [--jobs N]
// [--quiet]
extern const Subcommand kReportCommand;

// The picture program beside this one: where the installed layout and the build tree both put
// it, relative to this program's own file.
std::string PictureProgramPath();
// Runs the picture program in this process's place, with argv as it is. Returns only when it
// could not be started, or may not be (see TrustedProgram.h): then the error has been printed,
// and the exit status is kExitFailure.
int ExecPictureProgram(char* argv[]);
