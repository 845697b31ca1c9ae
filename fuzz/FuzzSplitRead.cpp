// Feeds arbitrary bytes to the side-by-side reading of a set file and to the plain reading of
// the same file: the first byte says how many threads (2 to 9) and how short a part is, the
// rest is the file. Both must give the same cells, labels and first too long label, or the
// same error.

#include <cstdint>
#include <string>

#include "base/Errors.h"
#include "fuzz/FuzzSupport.h"
#include "imgsets/PackedSet.h"

namespace {

std::string Load(TPackedSet& set, const std::string& path, unsigned threads) {
    try {
        if (threads == 1)
            LoadPackedSet(set, path);
        else
            LoadPackedSet(set, path, threads, 0);
    } catch (const MorvexError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const unsigned threads = 2 + data[0] % 8;
    const std::string& path = FuzzTempPath();
    WriteFile(path, data + 1, size - 1);

    TPackedSet plain, split;
    const std::string plainError = Load(plain, path, 1);
    const std::string splitError = Load(split, path, threads);
    Check(plainError == splitError);
    if (!plainError.empty())
        return 0;
    Check(plain.Count() == split.Count() && plain.Rows() == split.Rows() &&
          plain.Cols() == split.Cols() && plain.LongLabel() == split.LongLabel());
    for (uint32_t n = 1; n <= plain.Count(); ++n) {
        const auto n16 = static_cast<uint16_t>(n);
        Check(plain.Label(n16) == split.Label(n16));
        for (std::size_t w = 0; w < plain.Words(); ++w)
            Check(plain.Bits(n16)[w] == split.Bits(n16)[w]);
    }
    return 0;
}
