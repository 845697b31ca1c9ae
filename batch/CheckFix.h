#pragma once
// check --fix: the set file its writer meant, for the two traps that have one plain mending:
// line ends the reader does not split at (an editor's LF, an old Mac's lone CR) become CR LF,
// and a header count that disagrees with the images the file holds becomes their number.
// Everything else check finds is a matter of what the writer meant, and is left to them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/Console.h"

struct TSetFix {
    std::string Text;  // the mended file
    uint64_t LoneLineFeeds = 0, LoneCarriageReturns = 0;
    // The header count as it stood and as it is written, where it changed.
    std::optional<std::pair<std::string, uint32_t>> Count;
    // Why a count that disagrees is left: the lines after the header are no whole images.
    std::string CountLeft;
    bool Changed() const { return LoneLineFeeds || LoneCarriageReturns || Count; }
};

// The mending of a set file's bytes. The text after a byte 26 is kept as it is: the reader
// never sees it. The count is set to the images present where every line after the header
// (the empty ones at the end aside) is one separator line or one row of an image.
TSetFix FixedSet(std::string_view bytes);

// One line saying what fix changed in file, written to output: "FILE: wrote OUT: 3 lone LF
// line ends made CR LF, the header count 2 made 3".
std::string FixSummary(const std::string& file, const std::string& output, const TSetFix& fix);

// check --fix [-o OUT]: mends each file of files (in place, or into OUT for one file) and
// puts in files the names to check afterwards. Returns the exit status so far.
int FixSetFiles(const TSubcommandLine& line, std::vector<std::string>& files);
