#pragma once
// morvex-batch label: sets the labels of the images of an existing set file (the text of each
// image's separator line) from a text file of one label a line, leaving every other byte of the
// set as it is.

#include <string>
#include <string_view>
#include <vector>

#include "batch/Console.h"

// The labels of a text file, one a line: a line ends at an LF, a CR LF or a CR (as an editor
// shows them), a last line without an end counts, and a byte 26 ends the text as in every
// text file the program reads. Each label is taken without its leading and trailing blanks.
// Throws InOutError when the file cannot be read.
std::vector<std::string> ReadLabelLines(const std::string& fileName);
// The same labels of text already read (up to a byte 26, where one ends it).
std::vector<std::string> LabelLinesOf(std::string_view text);

// label SET --from FILE
extern const Subcommand kLabelCommand;
