#pragma once
// Arrays of numbers as data people keep them, read into images and written back: NumPy .npy
// files, IDX files (MNIST's and EMNIST's format), CSV rows of one image each, any of them
// compressed with gzip. Plain C++ and zlib, no Qt, so that the readers can be fuzzed on their
// own.
//
// Every reader takes the file's bytes and throws MorvexError with one line saying what is wrong
// (a cut header, a shape that does not match the bytes, NaN, a type it does not take); the
// caller names the file. Nothing is allocated by the size a header claims before the bytes
// behind it are known to be there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgsets/PackedSet.h"

// The formats, told by the first bytes; CSV has no magic and is told by the name.
enum class TArrayFormat { None, Npy, Idx, Gzip };
TArrayFormat ArrayFormatOf(std::string_view firstBytes);
// Whether name ends in ".csv" or ".csv.gz", in any case.
bool HasCsvName(std::string_view name);
// Whether the file at path is one to import as an array: its first bytes are a NumPy, IDX or
// gzip magic, or its name ends in .csv. False for a file that cannot be opened.
bool IsArrayFile(const std::string& path);

// The whole stream of gzip data (members one after the other), at most limit bytes of it.
// Throws for a cut or corrupt stream and for more than limit bytes.
std::string Gunzip(std::string_view bytes, std::size_t limit);

struct TArrayImport {
    int rows = 0, cols = 0;           // 0: taken from the array's shape
    std::optional<double> threshold;  // a cell is figure where its value is above it
    int labelColumn = 0;              // CSV: the column (from 1) holding each row's label
    uint32_t first = 0;               // the first images only; 0: every image
};

struct TArrayImages {
    TPackedSet images;
    // One per image where the file holds labels (a CSV label column), else none.
    std::vector<std::string> labels;
    // Images in the file, before --first took a part.
    uint64_t total = 0;
};

// The images of an array file's bytes (gzip already taken off): .npy or IDX by their magic,
// CSV when csv. Values of 0 and 1 (and bools) are the cells as they are; any other value needs
// a threshold.
TArrayImages ImagesOfArray(std::string_view bytes, bool csv, const TArrayImport& how);

// The labels a .npy (integers or strings, one axis) or IDX label file holds, as text, in order:
// total is their count, and labels holds the first keep of them. False when bytes are neither
// format (a text file of labels, which the caller reads).
bool LabelsOfArray(std::string_view bytes, std::vector<std::string>& labels, uint64_t& total,
                   std::size_t keep = std::size_t(-1));

// Reads the file whole, unpacking gzip: at most kMaxArrayBytes either way.
constexpr std::size_t kMaxArrayBytes = std::size_t{2} << 30;
std::string ReadArrayFileBytes(const std::string& path);

// The set as a NumPy file: uint8, shape (count, rows, cols), C order, 0 and 1.
std::string NpyOfSet(const TPackedSet& set);
