#pragma once
// morvex-batch classify: every test image of a set against the learning set, with the
// classification window's lines and best-image rules. The steps it shares with evaluate and
// report are in ClassifyingSteps.h.

#include "batch/ClassifyingSteps.h"
#include "batch/Console.h"

// classify LEARNING-SET TEST-SET [--measure minkowski|hamming|tanimoto] [--order 1|2|3]
// [--moments] [--k N] [--ties order|vote] [--test N] [--table | --csv] [--jobs N] [--quiet]
extern const TSubcommand kClassifyCommand;
// What classify does once its command line has been understood; returns the exit status.
int RunClassify(const TSubcommandLine& line);
