#pragma once
// The picture program, morvex-batch-pictures: import and export need Qt's image formats, and
// run there, so that the commands that only read and write set files never load
// them. morvex-batch starts it in its own place for a picture subcommand's line it would run.

#include <string>

// The picture program beside this one: where the installed layout and the build tree both put
// it, relative to this program's own file.
std::string PictureProgramPath();
// Runs the picture program in this process's place, with argv as it is. Returns only when it
// could not be started, or may not be (see TrustedProgram.h): then the error has been printed,
// and the exit status is kExitFailure.
int ExecPictureProgram(char* argv[]);
