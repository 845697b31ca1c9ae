#pragma once
// The whole-table searches: many test images against every learning image, only the best of
// each kept, on integer counts. The learning images are laid out for them once: word w of
// images 8k to 8k + 7 (from 0) side by side, so that one 512-bit register (or two 256-bit ones)
// holds that word of eight images, and their figure counts likewise; the lanes past the last
// image are 0 and never chosen.
//
// Each search is written three times, for AVX-512, for AVX2 and for any x86-64 (the portable
// code, which the other two are tested against); the first two are picked when the processor
// has them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/NoFill.h"
#include "classify/MeasureTable.h"
#include "classify/PixelBits.h"

// The learning images laid out for the searches.
struct TPixelLanes {
    uint32_t Count = 0;  // learning images
    uint16_t Words = 0;  // words an image takes
    TWords Bits;
    std::vector<uint64_t> SetCounts;
    uint32_t Blocks() const { return (Count + 7) / 8; }
};
// Lays out count images that lie stride words apart from w on, with their figure counts.
void MakePixelLanes(const uint64_t* w, std::size_t stride, uint32_t count, uint16_t words,
                    const uint32_t* setCounts, TPixelLanes& lanes);

// Which code the searches run: the widest the processor has (AVX-512 with its popcount of
// eight words at once, else AVX2 with its counts of bytes by table), the AVX2 code even where
// AVX-512 is there (the portable one where AVX2 is not), or the one every x86-64 runs. All
// give the same results.
enum class TSearchCode : uint8_t { Widest, Avx2, Portable };
// Whether the processor has AVX-512 with its popcount and its byte-wide masks, and AVX2.
bool WideSearchAvailable();
bool Avx2SearchAvailable();
// The code the searches run for code on this processor: "AVX-512", "AVX2" or "portable".
const char* SearchCodeName(TSearchCode code);

// skip, when given, holds one learning image (from 0) per test image that its search passes
// over as if the set did not hold it, or kNoSkip for none: a hold-one-out, where the test
// image is that learning image itself. A test image that is left no learning image gets index
// kNoSkip.
constexpr uint32_t kNoSkip = UINT32_MAX;

// For test images x, x + xStride, ... (testCount of them, lanes.Words words each): the first
// learning image (from 0) with the fewest cells that differ from it, and that number. Nothing
// is written when lanes has no image.
void FewestDiffering(const uint64_t* x, std::size_t xStride, uint32_t testCount,
                     const TPixelLanes& lanes, uint32_t* bestIndex, uint32_t* bestCount,
                     TSearchCode code = TSearchCode::Widest, const uint32_t* skip = nullptr);
// For the same test images with testSet[t] figure cells: the last learning image with the
// largest share both / (testSet + learnSet - both) of common figure cells, and its both. The
// shares are compared exactly, as fractions: a * d >= c * b. Each test image with no figure
// cell needs learning images that all have one (no 0 / 0).
void MostCommonShare(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                     uint32_t testCount, const TPixelLanes& lanes, uint32_t* bestIndex,
                     uint32_t* bestBoth, TSearchCode code = TSearchCode::Widest,
                     const uint32_t* skip = nullptr);

// The k nearest of one test image on the counts, as the searches above keep them: Best in the
// window's order (fewest differing first, of equal counts the first image; or largest share
// first, of equal shares the last image), at most k; Tied the learning images past them with
// the k-th's count or share, in no particular order. For the fewest differing, Count is the
// number of differing cells and Either 0; for the shares, Count is both and Either either.
struct TNearKey {
    uint32_t Count = 0, Either = 0, Index = 0;
};
// Tied is kept up to kMaxTiedKept images: a set of many equal images ties each test image with
// thousands, and a piece of test images would hold them all at once. Past that TiedCut is set
// and Tied is no longer whole; the caller finds such a test image's ties on its own.
constexpr std::size_t kMaxTiedKept = 4096;
struct TNearKeys {
    std::vector<TNearKey> Best, Tied;
    bool TiedCut = false;
};

// For each of the test images as FewestDiffering and MostCommonShare take them: its k nearest
// (k from 1) and the images tied with the k-th, in the same pass over the learning images: a
// test of each block of eight against the k-th so far (at least as near passes, so that the
// ties are seen), and those that pass taken one by one in order, on each of the three codes. A
// test image left with no learning image gets an empty Best.
void NearestDiffering(const uint64_t* x, std::size_t xStride, uint32_t testCount,
                      const TPixelLanes& lanes, uint16_t k, TNearKeys* out,
                      TSearchCode code = TSearchCode::Widest, const uint32_t* skip = nullptr);
void NearestShares(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                   uint32_t testCount, const TPixelLanes& lanes, uint16_t k, TNearKeys* out,
                   TSearchCode code = TSearchCode::Widest, const uint32_t* skip = nullptr);

// What a measure's row reaches through its count kind: the count of one test image against
// learning images one by one, the best of many test images over the whole table, and their k
// nearest, each as above for that kind. testSet (the test images' figure cells) is read by the
// searches that need it and may be nullptr for the others.
struct TCountSearch {
    TBitCount Counts;
    void (*Count)(const uint64_t* x, const uint64_t* w, std::size_t stride, uint32_t count,
                  uint16_t words, uint32_t* out);
    void (*Best)(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                 uint32_t testCount, const TPixelLanes& lanes, uint32_t* bestIndex,
                 uint32_t* bestCount, TSearchCode code, const uint32_t* skip);
    void (*Nearest)(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                    uint32_t testCount, const TPixelLanes& lanes, uint16_t k, TNearKeys* out,
                    TSearchCode code, const uint32_t* skip);
    // The searches cannot hold a test image of no figure cell against a learning image of
    // none (a share 0 / 0): such a test image is left to the result lines, which fault there.
    bool BlankPairsLeftToLines;
};
const TCountSearch& CountSearch(TBitCount counts);
