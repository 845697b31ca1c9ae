#pragma once
// What the subcommands share: exit codes, raw output, error lines and the parsing of their
// command lines, each in a file of its own.
//
// Arguments stay the bytes the shell passed: a file name that is no valid text in the user's
// locale still reaches the file it names and is printed back exactly as typed.

#include "batch/ErrorLines.h"
#include "batch/ExitStatus.h"
#include "batch/OptionParser.h"
#include "batch/StandardStreams.h"
#include "batch/SubcommandLine.h"
