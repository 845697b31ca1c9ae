#pragma once
// The warning of the subcommands that read sets (classify, evaluate, report, label, export)
// about a file whose line ends the reader does not split at: a set typed with LF line ends
// reads as something else entirely (every row runs into the next), and the subcommand's own
// output gives no hint why.

#include <string>

// Whether the text of file (up to its first byte 26) holds an LF that follows no CR. A quick
// look a buffer at a time; false for a file that cannot be read, whose own read reports why.
bool HoldsLoneLineFeed(const std::string& file);

// Prints one warning line on standard error where check would report a lone LF in file,
// naming the first one and `check`; the exit status stays the caller's. Quick for the files
// of CR LF line ends that nearly every set has: only a file with a lone LF is checked whole.
void WarnOfLineEnds(const std::string& file);
