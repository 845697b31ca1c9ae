#pragma once
// morvex-batch label: sets the labels of the images of an existing set file (the text of each
// image's separator line) from a text file of one label a line, leaving every other byte of the
// set as it is.

#include "batch/Console.h"

// label SET --from FILE
extern const TSubcommand kLabelCommand;
// What label does once its command line has been understood; returns the exit status.
int RunLabel(const TSubcommandLine& line);
