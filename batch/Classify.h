#pragma once
// morvex-batch classify: every test image of a set against the learning set, with the
// classification window's lines and best-image rules.

#include <QString>
#include <QStringList>

// classify LEARNING-SET TEST-SET [--measure minkowski|hamming|tanimoto] [--order 1|2|3]
// [--moments] [--test N] [--table | --csv]; args start with the subcommand's name. Returns the
// exit code.
int RunClassify(const QStringList& args);
QString ClassifyHelp();
