#pragma once
// The warning of the subcommands that read sets (classify, evaluate, report, label, export)
// about a file whose line ends the reader does not split at: a set typed with LF line ends
// reads as something else entirely (every row runs into the next), and the subcommand's own
// output gives no hint why.

#include <string>
#include <thread>

// Whether the text of file (up to its first byte 26) holds an LF that follows no CR. A quick
// look a buffer at a time; false for a file that cannot be read, whose own read reports why.
bool HoldsLoneLineFeed(const std::string& file);

// Prints one warning line on standard error where check would report a lone LF in file,
// naming the first one and `check`; the exit status stays the caller's. Quick for the files
// of CR LF line ends that nearly every set has: only a file with a lone LF is checked whole.
void WarnOfLineEnds(const std::string& file);

// WarnOfLineEnds with the look at the bytes on a thread of its own, beside the subcommand's
// own read of the file: on a set of 60 000 images the look takes about as long as the read.
class TLineEndWarning {
public:
    explicit TLineEndWarning(std::string file);
    // Waits for the look; warns of nothing.
    ~TLineEndWarning();
    TLineEndWarning(const TLineEndWarning&) = delete;
    TLineEndWarning& operator=(const TLineEndWarning&) = delete;
    // Waits for the look and warns as WarnOfLineEnds does, once.
    void Warn();

private:
    std::string file_;
    bool lone_ = false, warned_ = false;
    std::thread look_;
};
