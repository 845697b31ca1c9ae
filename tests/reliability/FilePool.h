#pragma once
// The image set files the randomized play opens: valid sets of every size up to the store's
// capacity, odd files the reader takes without an error, malformed ones it refuses, random
// bytes, a folder, names that do not exist, a file nobody may read, and files that would hold
// a careless reader: a pipe without a writer, a link to nowhere, 16 GB of zero bytes. Each entry
// says what opening it may give, so the play checks the outcome and not only that nothing broke.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct PoolFile {
    std::string label;
    std::string path;
    // The error texts opening it may give; empty when it must open without one.
    std::vector<std::string> errors;
    // Opening may also succeed (random bytes: either way is fine).
    bool mayLoad = false;
    // The header the store must hold after a clean open; -1 where not known.
    int count = -1, rows = -1, cols = -1;
    // The exact cells of a clean open, image after image, row by row ('0'/'1'); empty when
    // not known.
    std::string cells;
    // A folder: the open dialog goes into it and never hands it to the program.
    bool folder = false;
    // Read long enough to show its progress window, where the play cancels it: the read then
    // fails with the cancel text and the set stays as it was.
    bool slow = false;
    // A read may wait for ever for news that never comes (/proc/kmsg): the window cancels it,
    // and a shell tool waits as any other would until its user stops it.
    bool waits = false;
};

class FilePool {
public:
    // Builds the pool in folder (which must exist).
    FilePool(const std::string& folder, std::mt19937& rng);
    // Leaves out the file without read permission: the play runs where that bit is ignored.
    void DropUnreadable();

    const std::vector<PoolFile>& Files() const { return files_; }
    const PoolFile& Pick(std::mt19937& rng) const;

private:
    PoolFile& Add(const std::string& label, const std::string& bytes);
    void AddValid(const std::string& label, int count, int rows, int cols, std::mt19937& rng);

    std::string folder_;
    std::vector<PoolFile> files_;
};
