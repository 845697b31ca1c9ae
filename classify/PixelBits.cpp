/*
 * Turns pixel bytes into packed bits, then compares packed vectors a word at a time by popcount.
 * The public counting functions only forward to the multiversioned loops, which share one unrolled
 * kernel and differ in how they combine two words. Packing comes first: its return value tells
 * whether counts on the bits also hold for the original bytes.
 */
#include "classify/PixelBits.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "classify/CpuCode.h"

bool PackPixels(const uint8_t* bytes, uint16_t n, TPixelBits& bits) {
    // The loops below only OR bits in, so old contents must go first; words past the last pixel
    // stay zero.
    for (uint64_t& w : bits.Words)
        w = 0;
    if (n > kMaxVecLen)
        n = kMaxVecLen;
    int k = 0;
    uint8_t odd = 0;  // every bit but bit 0 of every byte
#if defined(__SSE2__)
    // Sixteen bytes give sixteen bits at a time; k stays a multiple of 16, so they never
    // straddle two words.
    const __m128i zero = _mm_setzero_si128();
    const __m128i highBits = _mm_set1_epi8(static_cast<char>(0xFE));
    __m128i odds = zero;
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
        odds = _mm_or_si128(odds, _mm_and_si128(v, highBits));
        // The compare marks zero bytes, so the mask is inverted. The inversion also sets the int's
        // upper bits, which must be cut off before widening or they would spill into the cells of
        // later pixels.
        const auto set =
            static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & 0xFFFF);
        bits.Words[CellWord(k)] |= set << CellShift(k);
    }
    // Any nonzero value would do for the failing case, since the end only tests for 0.
    odd = _mm_movemask_epi8(_mm_cmpeq_epi8(odds, zero)) == 0xFFFF ? 0 : 0xFE;
#endif
    // With n = 20 the vector loop takes bytes 0 to 15 and this one 16 to 19; without SSE2 it takes
    // them all.
    for (; k < n; ++k) {
        odd |= bytes[k] & 0xFE;
        bits.Words[CellWord(k)] |= static_cast<uint64_t>(bytes[k] != 0) << CellShift(k);
    }
    // A byte of 2 sets its bit but leaves odd at 2, giving false; the bits are filled in either
    // way.
    return odd == 0;
}

namespace {
// Four sums side by side, so that one count does not wait for the one before it.
template <typename Combine>
inline uint32_t CountBits(const uint64_t* a, const uint64_t* b, int words, Combine combine) {
    uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    int i = 0;
    for (; i + 4 <= words; i += 4) {
        c0 += static_cast<uint32_t>(std::popcount(combine(a[i], b[i])));
        c1 += static_cast<uint32_t>(std::popcount(combine(a[i + 1], b[i + 1])));
        c2 += static_cast<uint32_t>(std::popcount(combine(a[i + 2], b[i + 2])));
        c3 += static_cast<uint32_t>(std::popcount(combine(a[i + 3], b[i + 3])));
    }
    // Ten words make two rounds of four, and the last two are added to c0.
    for (; i < words; ++i)
        c0 += static_cast<uint32_t>(std::popcount(combine(a[i], b[i])));
    return c0 + c1 + c2 + c3;
}

// The multiversioned loops have internal names: callers outside this file see plain
// functions, which compilers agree on, while the ifunc stays here.
MORVEX_POPCOUNT_CLONES
void CountDifferingLoop(const uint64_t* x, const uint64_t* w, std::size_t stride, uint32_t count,
                        int words, uint32_t* out) {
    for (uint32_t n = 0; n < count; ++n, w += stride)
        out[n] = CountBits(x, w, words, [](uint64_t a, uint64_t b) { return a ^ b; });
}

MORVEX_POPCOUNT_CLONES
void CountCommonLoop(const uint64_t* x, const uint64_t* w, std::size_t stride, uint32_t count,
                     int words, uint32_t* out) {
    for (uint32_t n = 0; n < count; ++n, w += stride)
        out[n] = CountBits(x, w, words, [](uint64_t a, uint64_t b) { return a & b; });
}

MORVEX_POPCOUNT_CLONES
uint32_t CountSetLoop(const TPixelBits& x, int words) {
    // The second operand is ignored; x is passed twice just to fit the kernel.
    return CountBits(x.Words, x.Words, words, [](uint64_t a, uint64_t) { return a; });
}

}  // namespace

void CountDifferingBits(const TPixelBits& x, const TPixelBits* w, uint16_t count, uint16_t words,
                        uint32_t* out) {
    // Structs in the array lie kPixelWords apart however few words are counted, so words cannot
    // serve as the stride.
    CountDifferingLoop(x.Words, w->Words, kPixelWords, count, words, out);
}

void CountCommonBits(const TPixelBits& x, const TPixelBits* w, uint16_t count, uint16_t words,
                     uint32_t* out) {
    CountCommonLoop(x.Words, w->Words, kPixelWords, count, words, out);
}

void CountDifferingBits(const uint64_t* x, const uint64_t* w, std::size_t stride, uint32_t count,
                        uint16_t words, uint32_t* out) {
    CountDifferingLoop(x, w, stride, count, words, out);
}

void CountCommonBits(const uint64_t* x, const uint64_t* w, std::size_t stride, uint32_t count,
                     uint16_t words, uint32_t* out) {
    CountCommonLoop(x, w, stride, count, words, out);
}

uint32_t CountSetBits(const TPixelBits& x, uint16_t words) {
    return CountSetLoop(x, words);
}
