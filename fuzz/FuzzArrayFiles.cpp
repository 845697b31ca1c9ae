// Feeds arbitrary bytes to the array readers of import: NumPy, IDX, CSV, gzip and the label
// files. A bad file must end in MorvexError (one line of text), never a crash, a hang or an
// allocation the bytes do not pay for. Images that are read must fit a set file, and the .npy
// of them must read back as the same cells.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "batch/ArrayFiles.h"
#include "fuzz/FuzzSupport.h"
#include "imgsets/ImgSets.h"
#include "imgsets/PackedSet.h"

namespace {

// What gzip may unpack to here: enough for any input of libFuzzer's sizes to be read whole.
constexpr std::size_t kUnpackLimit = std::size_t{64} << 20;

bool SameCells(const TPackedSet& a, const TPackedSet& b) {
    if (a.Count() != b.Count() || a.Rows() != b.Rows() || a.Cols() != b.Cols())
        return false;
    const std::size_t words = std::size_t(a.Count()) * a.Words();
    return words == 0 || std::memcmp(a.Bits(1), b.Bits(1), words * sizeof(uint64_t)) == 0;
}

// The import options, from the input's last byte, so that the magic at its start stays free.
TArrayImport OptionsOf(uint8_t b) {
    TArrayImport how;
    if (b & 1)
        how.threshold = (b & 2) ? 0.5 : 127;
    const int sizes[] = {0, 1, 2, 4};
    how.rows = sizes[b >> 2 & 3];
    how.cols = (b & 16) ? 2 : 0;
    how.labelColumn = (b & 32) ? 1 : 0;
    how.first = (b & 64) ? 3 : 0;
    return how;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string unpacked;
    try {
        if (ArrayFormatOf(bytes) == TArrayFormat::Gzip) {
            unpacked = Gunzip(bytes, kUnpackLimit);
            Check(unpacked.size() <= kUnpackLimit);
            bytes = unpacked;
        }
    } catch (const MorvexError&) {
        return 0;
    }
    const uint8_t last = size ? data[size - 1] : 0;
    const TArrayImport how = OptionsOf(last);
    try {
        const TArrayImages read = ImagesOfArray(bytes, (last & 128) != 0, how);
        const TPackedSet& set = read.images;
        Check(set.Rows() >= 1 && set.Rows() <= kMaxRows && set.Cols() >= 1 &&
              set.Cols() <= kMaxCols);
        Check(read.total >= set.Count());
        Check(how.first == 0 || set.Count() <= how.first);
        Check(read.labels.empty() || read.labels.size() == set.Count());
        // The .npy of the images reads back as the same cells.
        const TArrayImages back = ImagesOfArray(NpyOfSet(set), false, {});
        Check(SameCells(back.images, set));
    } catch (const MorvexError&) {
    }
    try {
        std::vector<std::string> labels;
        uint64_t total = 0;
        if (LabelsOfArray(bytes, labels, total, 65535)) {
            Check(labels.size() == std::min<uint64_t>(total, 65535));
            for (const std::string& label : labels)
                Check(label.size() <= bytes.size());
        }
    } catch (const MorvexError&) {
    }
    return 0;
}
