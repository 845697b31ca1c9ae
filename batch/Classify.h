#pragma once
// morvex-batch classify: every test image of a set against the learning set, with the
// classification window's lines and best-image rules.

#include "batch/Console.h"

// classify LEARNING-SET TEST-SET [--measure minkowski|hamming|tanimoto] [--order 1|2|3]
// [--moments] [--test N] [--table | --csv]
extern const Subcommand kClassifyCommand;
