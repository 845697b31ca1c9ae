#pragma once
// morvex-batch evaluate: how often the nearest learning image has the test image's label, under
// one measure or under every measure the classification window offers. With a test set each
// test image is classified against the learning set; without one, each learning image against
// all the others (hold-one-out). The best learning image is the window's, by the measure's tie
// rule; its label is the prediction.

#include "batch/Console.h"

// evaluate LEARNING-SET [TEST-SET] [--measure minkowski|hamming|tanimoto] [--order 1|2|3]
// [--moments] [--all] [--csv] [--jobs N] [--quiet]
extern const TSubcommand kEvaluateCommand;
// What evaluate does once its command line has been understood; returns the exit status.
int RunEvaluate(const TSubcommandLine& line);
