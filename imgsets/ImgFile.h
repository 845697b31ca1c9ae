#pragma once
// The image set file: a header "count rows cols", then per image a separator line and one
// line of '0'/'1' characters per row. See the README for the format.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/TextFile.h"
#include "imgsets/ImgSets.h"

// Reads a whole file into the staging bank and commits it as the kind's set. Sets Rows and
// Cols from the header as soon as they are read, except for a header refused as too large for
// the store, which changes neither. Throws InOutError or CapacityError, or whatever progress
// throws; on failure the kind's bank and count are unchanged.
void LoadImgFile(TImgSets& sets, const std::string& fileName, TSetKind kind,
                 const TFileProgress& progress = {});

// Writes img's top-left rows x cols cells as one more image at the end of the file, after an
// empty separator line; creates the file when exists is 0. Writes no header. The image is
// written whole or not at all: a failed append leaves the file as it was. The set's lock
// (base/FileLock.h) is held for the write; another writer that holds it is waited for, at most
// TFileLock::kWriterWait. Throws InOutError, FileLockedError, or whatever progress throws.
void AppendImgFile(const std::string& fileName, uint8_t exists, const TBinImg& img, uint8_t rows,
                   uint8_t cols, const TFileProgress& progress = {});

// The pieces of a whole set file, for writers that make one: the header line "count rows
// cols", and one image as the appender writes it: its separator line (empty unless separator
// is given: an image's label), then its rows. separator must hold no CR, LF or byte 26.
void WriteImgSetHeader(TextWriter& out, uint16_t count, uint8_t rows, uint8_t cols);
void WriteImgRecord(TextWriter& out, const TBinImg& img, uint8_t rows, uint8_t cols,
                    std::string_view separator = {});
