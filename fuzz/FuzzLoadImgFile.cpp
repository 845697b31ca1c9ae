// Feeds arbitrary bytes to the image set reader through a file, as a user's file would reach
// it, and checks the store afterwards. AddressSanitizer watches every access; guard bytes
// around the store catch writes that stay inside the heap block but outside the store.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "fuzz/FuzzSupport.h"
#include "imgsets/ImgFile.h"

namespace {

constexpr std::size_t kGuard = 4096;

struct Guarded {
    uint8_t before[kGuard];
    TImgSets sets;
    uint8_t after[kGuard];
};

bool AllBytes(const uint8_t* p, std::size_t n, uint8_t value) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != value)
            return false;
    return true;
}

// Every cell in use (images 1 to count, the shared size) holds 0 or 1.
bool CellsAreBinary(const TImgSets& sets, TSetKind kind) {
    for (int n = 1; n <= sets.Count(kind); ++n)
        for (int r = 1; r <= sets.Rows; ++r)
            for (int c = 1; c <= sets.Cols; ++c)
                if (sets.Bank(kind)[n](r, c) > 1)
                    return false;
    return true;
}

// The reading rules a character at a time, without the loader's fast paths: after a clean
// read the set holds exactly these cells.
bool CellsAsReadOneByOne(const std::string& path, const TImgSets& sets, TSetKind kind) {
    TextReader in(path);
    for (int k = 0; k < 3; ++k)
        (void)in.ReadInteger();
    in.SkipLine();
    for (int n = 1; n <= sets.Count(kind); ++n) {
        in.SkipLine();
        for (int r = 1; r <= sets.Rows; ++r) {
            for (int c = 1; c <= sets.Cols; ++c)
                if (sets.Bank(kind)[n](r, c) != (in.Read() == '0' ? 0 : 1))
                    return false;
            in.SkipLine();
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& path = FuzzTempPath();
    WriteFile(path, data, size);

    // One store for the whole run, so every input is read over what the earlier ones left,
    // as in the program.
    static Guarded* g = new Guarded;
    static TImgBank* bankBefore = new TImgBank;
    std::memset(g->before, 0xA5, kGuard);
    std::memset(g->after, 0x5A, kGuard);
    std::memcpy(bankBefore, &g->sets.TSBank, sizeof(TImgBank));
    const uint16_t countBefore = g->sets.TSCount;
    bool failed = false;
    try {
        LoadImgFile(g->sets, path, TS);
    } catch (const MorvexError&) {
        failed = true;
    }
    Check(AllBytes(g->before, kGuard, 0xA5));
    Check(AllBytes(g->after, kGuard, 0x5A));
    Check(g->sets.LSCount <= kMaxImages && g->sets.TSCount <= kMaxImages);
    Check(g->sets.Rows <= kMaxRows && g->sets.Cols <= kMaxCols);
    // A failed read leaves the set's bank and count as they were.
    Check(!failed || g->sets.TSCount == countBefore);
    Check(!failed || std::memcmp(bankBefore, &g->sets.TSBank, sizeof(TImgBank)) == 0);
    // The reader sets no flag: that is the window's business.
    Check(g->sets.LSLoaded == 0 && g->sets.TSLoaded == 0 && g->sets.SetsChanged == 0);
    Check(CellsAreBinary(g->sets, TS));
    Check(failed || CellsAsReadOneByOne(path, g->sets, TS));
    return 0;
}
