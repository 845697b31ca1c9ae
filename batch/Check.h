#pragma once
// morvex-batch check: what the image set file reader will make of a file, and every place where
// that is probably not what its writer meant (lone LF line ends, a header count that does not
// match the images, rows of another length, characters other than 0 and 1, a byte 26 before
// the end, data after the last image, images of another size). Some remarks are notes rather
// than findings: what only some readers refuse of a file that is otherwise read as meant (more
// images than the windows open, a separator text too long for the label that evaluate and
// report need).
//
// The check walks the file's bytes by the reader's own rules, step for step as the reader takes
// them, so it also knows every cell the reader gets; the tests hold those cells against the
// reader's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/Console.h"

struct TCheckFinding {
    uint64_t Offset = 0;      // the byte the finding is about, for their order
    uint64_t Line = 1;        // as the reader counts lines: each CR ends one
    uint64_t EditorLine = 1;  // as an editor counts them: a CR, an LF or a CR LF ends one
    std::string Text;
    // Information that does not make the file bad: the file is read as meant, but not by every
    // reader.
    bool Note = false;
};

struct TCheckReport {
    // The first findings and notes in the order of the file, as many as were asked to be kept;
    // how many there are in all, and how many of them are notes.
    std::vector<TCheckFinding> Findings;
    uint64_t Total = 0, Notes = 0;
    // morvex-batch's reader refuses the file (a header number that is no number, a header size
    // beyond 50 cells); then Count and Cells are empty. The windows' reader also refuses a
    // count above their 100 images.
    bool Refused = false;
    // What the reader commits: Count images of Rows x Cols cells, image after image, row after
    // row, false background and true figure. A bit a cell: 65 535 images of 50 x 50 cells
    // would take 164 MB as bytes.
    uint16_t Count = 0;
    uint8_t Rows = 0, Cols = 0;
    std::vector<bool> Cells;
    // The images whose separator text, without its blanks, is longer than a label may be.
    std::vector<uint16_t> LongLabels;
    // The first finding of a lone LF, a line end the reader does not split at: the one that
    // the subcommands which read sets warn of.
    std::optional<TCheckFinding> LoneLineFeed;
};

// Checks one file, keeping the first keep findings: a file can hold millions of them, and
// their texts would take more memory than the file. Throws InOutError when the file cannot be
// opened or read.
TCheckReport CheckImgFile(const std::string& fileName, std::size_t keep = SIZE_MAX);

// One line of output for a finding: "FILE: line 3: ...", with the editor's line number beside
// the reader's where the two differ ("FILE: line 2 (line 5 in an editor): ..."); a note's text
// starts with "note: ".
std::string FindingLine(const std::string& fileName, const TCheckFinding& finding);

// check SET...
extern const TSubcommand kCheckCommand;
// What check does once its command line has been understood; returns the exit status.
int RunCheck(const TSubcommandLine& line);
