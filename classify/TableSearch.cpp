#include "classify/TableSearch.h"

#include <algorithm>
#include <bit>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "classify/BestRule.h"
#include "classify/CpuCode.h"

void MakePixelLanes(const uint64_t* w, std::size_t stride, uint32_t count, uint16_t words,
                    const uint32_t* setCounts, TPixelLanes& lanes) {
    lanes.Count = count;
    lanes.Words = words;
    lanes.Bits.assign(std::size_t{lanes.Blocks()} * words * 8, 0);
    lanes.SetCounts.assign(std::size_t{lanes.Blocks()} * 8, 0);
    for (uint32_t n = 0; n < count; ++n, w += stride) {
        uint64_t* block = lanes.Bits.data() + std::size_t{n / 8} * words * 8 + n % 8;
        for (uint16_t i = 0; i < words; ++i)
            block[std::size_t{i} * 8] = w[i];
        lanes.SetCounts[n] = setCounts[n];
    }
}

namespace {

// Test images are taken this many at a time, and the learning images in tiles of about this
// many bytes: a tile stays in the L2 cache while every test image of the chunk passes over it.
constexpr uint32_t kTestChunk = 256;
constexpr std::size_t kTileBytes = 256 * 1024;

uint32_t TileBlocks(uint16_t words) {
    return std::max<uint32_t>(1, static_cast<uint32_t>(kTileBytes / (std::size_t{words} * 64)));
}

// The lanes of block k that hold images (all eight but in the last block).
unsigned LaneMask(const TPixelLanes& lanes, uint32_t k) {
    const uint32_t left = lanes.Count - k * 8;
    return left >= 8 ? 0xFFu : (1u << left) - 1;
}

// The lanes of block k the search may take for a test image that leaves out learning image
// left (kNoSkip: none).
inline unsigned SkipMask(uint32_t left, uint32_t k) {
    return left / 8 == k ? ~(1u << left % 8) & 0xFFu : 0xFFu;
}

// Whether both / either replaces the best so far, bestBoth / bestEither, for the last largest:
// compared as cross products, exact in 64 bits, every count being at most 2500.
inline bool ShareAtLeast(uint64_t both, uint64_t either, uint64_t bestBoth, uint64_t bestEither) {
    return Better(TBestRule::LastLargest, both * bestEither, bestBoth * either);
}

// The bits of the eight images of a block combined with x, counted: word i of all eight, then
// word i + 1, so that eight counts run side by side.
template <typename Combine>
inline void BlockCounts(const uint64_t* block, const uint64_t* x, uint16_t words, uint32_t* c,
                        Combine combine) {
    uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0;
    for (uint16_t i = 0; i < words; ++i, block += 8) {
        const uint64_t xi = x[i];
        c0 += static_cast<uint64_t>(std::popcount(combine(block[0], xi)));
        c1 += static_cast<uint64_t>(std::popcount(combine(block[1], xi)));
        c2 += static_cast<uint64_t>(std::popcount(combine(block[2], xi)));
        c3 += static_cast<uint64_t>(std::popcount(combine(block[3], xi)));
        c4 += static_cast<uint64_t>(std::popcount(combine(block[4], xi)));
        c5 += static_cast<uint64_t>(std::popcount(combine(block[5], xi)));
        c6 += static_cast<uint64_t>(std::popcount(combine(block[6], xi)));
        c7 += static_cast<uint64_t>(std::popcount(combine(block[7], xi)));
    }
    const uint64_t all[8] = {c0, c1, c2, c3, c4, c5, c6, c7};
    for (int j = 0; j < 8; ++j)
        c[j] = static_cast<uint32_t>(all[j]);
}

// The portable searches: one learning image after another, in order, each held against the
// best so far by the best rule (Better): the fewest differing keep the first of equal counts,
// the largest shares the last. The vector codes follow the same rule lane by lane, with its
// strict "less" (cmplt) and its "greater or equal" (cmpge), and join the lanes so that the
// image the portable code keeps wins.
MORVEX_POPCOUNT_CLONES
void FewestDifferingPortable(const uint64_t* x, std::size_t xStride, uint32_t testCount,
                             const TPixelLanes& lanes, uint32_t* bestIndex, uint32_t* bestCount,
                             const uint32_t* skip) {
    const uint16_t words = lanes.Words;
    const uint32_t tile = TileBlocks(words);
    for (uint32_t t = 0; t < testCount; ++t) {
        bestIndex[t] = kNoSkip;
        bestCount[t] = UINT32_MAX;
    }
    for (uint32_t k0 = 0; k0 < lanes.Blocks(); k0 += tile) {
        const uint32_t k1 = std::min(lanes.Blocks(), k0 + tile);
        for (uint32_t t = 0; t < testCount; ++t) {
            const uint64_t* xt = x + t * xStride;
            const uint32_t left = skip ? skip[t] : kNoSkip;
            uint32_t bi = bestIndex[t], bc = bestCount[t];
            for (uint32_t k = k0; k < k1; ++k) {
                const uint64_t* block = lanes.Bits.data() + std::size_t{k} * words * 8;
                uint32_t c[8];
                BlockCounts(block, xt, words, c, [](uint64_t a, uint64_t b) { return a ^ b; });
                const unsigned mask = LaneMask(lanes, k) & SkipMask(left, k);
                for (uint32_t j = 0; j < 8; ++j)
                    if ((mask >> j & 1) && Better(TBestRule::FirstSmallest, c[j], bc)) {
                        bc = c[j];
                        bi = k * 8 + j;
                    }
            }
            bestIndex[t] = bi;
            bestCount[t] = bc;
        }
    }
}

MORVEX_POPCOUNT_CLONES
void MostCommonPortable(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                        uint32_t testCount, const TPixelLanes& lanes, uint32_t* bestIndex,
                        uint32_t* bestBoth, const uint32_t* skip) {
    const uint16_t words = lanes.Words;
    const uint32_t tile = TileBlocks(words);
    std::vector<uint32_t> bestEither(testCount, 1);  // the best so far starts at 0 / 1
    for (uint32_t t = 0; t < testCount; ++t) {
        bestIndex[t] = kNoSkip;
        bestBoth[t] = 0;
    }
    for (uint32_t k0 = 0; k0 < lanes.Blocks(); k0 += tile) {
        const uint32_t k1 = std::min(lanes.Blocks(), k0 + tile);
        for (uint32_t t = 0; t < testCount; ++t) {
            const uint64_t* xt = x + t * xStride;
            const uint32_t left = skip ? skip[t] : kNoSkip;
            uint32_t bi = bestIndex[t], bb = bestBoth[t], be = bestEither[t];
            for (uint32_t k = k0; k < k1; ++k) {
                const uint64_t* block = lanes.Bits.data() + std::size_t{k} * words * 8;
                uint32_t c[8];
                BlockCounts(block, xt, words, c, [](uint64_t a, uint64_t b) { return a & b; });
                const unsigned mask = LaneMask(lanes, k) & SkipMask(left, k);
                for (uint32_t j = 0; j < 8; ++j) {
                    const auto either =
                        static_cast<uint32_t>(testSet[t] + lanes.SetCounts[k * 8 + j] - c[j]);
                    if ((mask >> j & 1) && ShareAtLeast(c[j], either, bb, be)) {
                        bb = c[j];
                        be = either;
                        bi = k * 8 + j;
                    }
                }
            }
            bestIndex[t] = bi;
            bestBoth[t] = bb;
            bestEither[t] = be;
        }
    }
}

// The k nearest so far of one test image. The learning images come in order, so of equal counts
// a new one goes after those kept, and of equal shares before them.
class TNearState {
public:
    TNearState(uint16_t k, TNearKeys& out) : k_(k), out_(out) {
        out_.Best.clear();
        Untie();
        out_.Best.reserve(k_ + 1u);
    }
    // The count at most that can still enter or tie: all while fewer than k are kept.
    uint32_t Limit() const { return limit_; }
    // The share at least that can still enter or tie, both / either: 0 / 1 while fewer than k
    // are kept.
    uint64_t LimitBoth() const { return limitBoth_; }
    uint64_t LimitEither() const { return limitEither_; }

    void TakeDiffering(uint32_t count, uint32_t index) {
        std::vector<TNearKey>& best = out_.Best;
        if (full()) {
            const uint32_t kth = best.back().Count;
            if (count > kth)
                return;
            if (count == kth) {
                Tie({count, 0, index});
                return;
            }
        }
        auto at = std::upper_bound(best.begin(), best.end(), count,
                                   [](uint32_t c, const TNearKey& e) { return c < e.Count; });
        best.insert(at, {count, 0, index});
        Evict([](const TNearKey& a, const TNearKey& b) { return a.Count == b.Count; });
    }

    void TakeShare(uint32_t both, uint32_t either, uint32_t index) {
        std::vector<TNearKey>& best = out_.Best;
        // a / b against c / d, exactly: every count is at most 2500.
        auto compare = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
            const uint64_t l = a * d, r = c * b;
            return l < r ? -1 : l > r ? 1 : 0;
        };
        if (full() && compare(both, either, best.back().Count, best.back().Either) < 0)
            return;
        // Before the first kept whose share is at most this one's.
        auto at = std::find_if(best.begin(), best.end(), [&](const TNearKey& e) {
            return compare(e.Count, e.Either, both, either) <= 0;
        });
        best.insert(at, {both, either, index});
        Evict([&](const TNearKey& a, const TNearKey& b) {
            return compare(a.Count, a.Either, b.Count, b.Either) == 0;
        });
    }

private:
    bool full() const { return out_.Best.size() >= k_; }
    void Tie(const TNearKey& key) {
        if (out_.Tied.size() < kMaxTiedKept)
            out_.Tied.push_back(key);
        else
            out_.TiedCut = true;
    }
    // A new k-th value: the ties kept, and whether some were left out, were of the old one.
    void Untie() {
        out_.Tied.clear();
        out_.TiedCut = false;
    }
    // One past k: the last leaves; it is tied where the new k-th has its value, and the ties
    // kept are of an old k-th's value where it has not.
    template <typename Equal>
    void Evict(Equal equal) {
        std::vector<TNearKey>& best = out_.Best;
        if (best.size() > k_) {
            const TNearKey out = best.back();
            best.pop_back();
            if (equal(best.back(), out))
                Tie(out);
            else
                Untie();
        }
        // The limits the blocks are held against, kept at hand.
        if (full()) {
            limit_ = best.back().Count;
            limitBoth_ = best.back().Count;
            limitEither_ = best.back().Either;
        }
    }
    uint16_t k_;
    TNearKeys& out_;
    uint32_t limit_ = UINT32_MAX;
    uint64_t limitBoth_ = 0, limitEither_ = 1;
};

// The k nearest, one learning image after another. Inlined into each of the two entry points
// below, so that it takes their popcount.
template <bool kShares>
inline __attribute__((always_inline)) void NearestPortable(const uint64_t* x, std::size_t xStride,
                                                           const uint32_t* testSet,
                                                           uint32_t testCount,
                                                           const TPixelLanes& lanes, uint16_t k,
                                                           TNearKeys* out, const uint32_t* skip) {
    const uint16_t words = lanes.Words;
    for (uint32_t t = 0; t < testCount; ++t) {
        const uint64_t* xt = x + t * xStride;
        const uint32_t left = skip ? skip[t] : kNoSkip;
        TNearState state(k, out[t]);
        for (uint32_t b = 0; b < lanes.Blocks(); ++b) {
            uint32_t c[8];
            BlockCounts(lanes.Bits.data() + std::size_t{b} * words * 8, xt, words, c,
                        [](uint64_t a, uint64_t w) { return kShares ? a & w : a ^ w; });
            const unsigned mask = LaneMask(lanes, b) & SkipMask(left, b);
            for (uint32_t j = 0; j < 8; ++j) {
                if (!(mask >> j & 1))
                    continue;
                if (kShares)
                    state.TakeShare(c[j], testSet[t] + lanes.SetCounts[b * 8 + j] - c[j],
                                    b * 8 + j);
                else if (c[j] <= state.Limit())
                    state.TakeDiffering(c[j], b * 8 + j);
            }
        }
    }
}

MORVEX_POPCOUNT_CLONES
void NearestDifferingPortable(const uint64_t* x, std::size_t xStride, uint32_t testCount,
                              const TPixelLanes& lanes, uint16_t k, TNearKeys* out,
                              const uint32_t* skip) {
    NearestPortable<false>(x, xStride, nullptr, testCount, lanes, k, out, skip);
}

MORVEX_POPCOUNT_CLONES
void NearestSharesPortable(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                           uint32_t testCount, const TPixelLanes& lanes, uint16_t k, TNearKeys* out,
                           const uint32_t* skip) {
    NearestPortable<true>(x, xStride, testSet, testCount, lanes, k, out, skip);
}

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start some results from an undefined register, which its
// uninitialized-use warning takes for a fault of the caller.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// With AVX-512's byte-wide mask instructions (DQ), which every processor with its popcount
// has but the Xeon Phi, which takes the AVX2 code.
#define MORVEX_WIDE __attribute__((target("avx512f,avx512dq,avx512vpopcntdq")))

// The test images of a group that starts at t of the chunk at c0: their places in the chunk,
// bits and left-out learning image. A short group repeats its last image; the repeats find the
// same images and keep the same state.
template <int N>
inline void GroupSlots(uint32_t c0, uint32_t t, uint32_t chunk, const uint64_t* x,
                       std::size_t xStride, const uint32_t* skip, uint32_t (&at)[N],
                       const uint64_t* (&xt)[N], uint32_t (&left)[N]) {
#pragma GCC unroll 8
    for (int g = 0; g < N; ++g) {
        at[g] = std::min<uint32_t>(t + static_cast<uint32_t>(g), chunk - 1);
        xt[g] = x + (c0 + at[g]) * xStride;
        left[g] = skip ? skip[c0 + at[g]] : kNoSkip;
    }
}

// Each lane of a test image's state follows the learning images of its own lane in order; the
// lanes are joined at the end. For the fewest differing, a lane keeps its fewest so far and
// the first image that has them; a block's eight counts are held against them by one compare,
// and only the lanes that pass (few, after the first blocks) are written.
constexpr int kGroup = 4;  // test images against one load of a learning word

// A test image's word broadcast into every lane and combined with a learning word. The 64-bit
// forms (vpxorq, vpandq) take the broadcast as a memory operand of the one instruction; the
// 32-bit ones that _mm512_xor_si512 gives would cost a broadcast of their own.
template <bool kShares>
MORVEX_WIDE inline __attribute__((always_inline)) __m512i WideCombine(__m512i w,
                                                                      const uint64_t* xi) {
    const __m512i v = _mm512_set1_epi64(static_cast<long long>(*xi));
    return _mm512_popcnt_epi64(kShares ? _mm512_and_epi64(w, v) : _mm512_xor_epi64(w, v));
}

// The counts of block's eight images against each of the group's four test images, one
// register each. The first word starts the sums (every image has one). Always inlined, with
// the sums as named references, so that they stay in registers over the words.
template <bool kShares>
MORVEX_WIDE inline __attribute__((always_inline)) void WideBlockCounts(const uint64_t* block,
                                                                       uint16_t words,
                                                                       const uint64_t* const* xt,
                                                                       __m512i& a0, __m512i& a1,
                                                                       __m512i& a2, __m512i& a3) {
    const __m512i w0 = _mm512_loadu_si512(block);
    a0 = WideCombine<kShares>(w0, xt[0]);
    a1 = WideCombine<kShares>(w0, xt[1]);
    a2 = WideCombine<kShares>(w0, xt[2]);
    a3 = WideCombine<kShares>(w0, xt[3]);
    for (uint16_t i = 1; i < words; ++i) {
        const __m512i w = _mm512_loadu_si512(block + i * 8);
        a0 = _mm512_add_epi64(a0, WideCombine<kShares>(w, xt[0] + i));
        a1 = _mm512_add_epi64(a1, WideCombine<kShares>(w, xt[1] + i));
        a2 = _mm512_add_epi64(a2, WideCombine<kShares>(w, xt[2] + i));
        a3 = _mm512_add_epi64(a3, WideCombine<kShares>(w, xt[3] + i));
    }
}

// The first block from k on that asks for lane masks: the last, short block (full is the
// number of full ones), or one that holds a left-out image of the group (skipBlock: the block
// of each one's left-out image, or UINT32_MAX). Blocks before it are tested without masks.
inline uint32_t NextMaskedBlock(uint32_t k, uint32_t full, const uint32_t (&skipBlock)[kGroup]) {
    uint32_t next = full;
    for (const uint32_t s : skipBlock)
        if (s >= k && s < next)
            next = s;
    return next;
}

MORVEX_WIDE
void FewestDifferingWide(const uint64_t* x, std::size_t xStride, uint32_t testCount,
                         const TPixelLanes& lanes, uint32_t* bestIndex, uint32_t* bestCount,
                         const uint32_t* skip) {
    const uint16_t words = lanes.Words;
    const uint32_t tile = TileBlocks(words);
    const uint32_t blocks = lanes.Blocks();
    const __m512i laneIndex = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i eight = _mm512_set1_epi64(8);
    for (uint32_t c0 = 0; c0 < testCount; c0 += kTestChunk) {
        const uint32_t chunk = std::min(kTestChunk, testCount - c0);
        // Per lane: the fewest so far (all ones before the first) and the image with them.
        __m512i fewest[kTestChunk], first[kTestChunk];
        for (uint32_t t = 0; t < chunk; ++t)
            fewest[t] = first[t] = _mm512_set1_epi64(-1);
        for (uint32_t k0 = 0; k0 < blocks; k0 += tile) {
            const uint32_t k1 = std::min(blocks, k0 + tile);
            // Full blocks of eight; the last block, when short, masked.
            const uint32_t full = std::min(k1, lanes.Count / 8);
            for (uint32_t t = 0; t < chunk; t += kGroup) {
                uint32_t at[kGroup], left[kGroup], skipBlock[kGroup];
                const uint64_t* xt[kGroup];
                GroupSlots(c0, t, chunk, x, xStride, skip, at, xt, left);
                for (int g = 0; g < kGroup; ++g)
                    skipBlock[g] = left[g] == kNoSkip ? UINT32_MAX : left[g] / 8;
                // A short group repeats its last image: the repeats find and write the same.
                __m512i f0 = fewest[at[0]], f1 = fewest[at[1]], f2 = fewest[at[2]],
                        f3 = fewest[at[3]];
                __m512i i0 = first[at[0]], i1 = first[at[1]], i2 = first[at[2]], i3 = first[at[3]];
                __m512i index = _mm512_add_epi64(laneIndex, _mm512_set1_epi64(k0 * 8));
                uint32_t masked = NextMaskedBlock(k0, full, skipBlock);
                for (uint32_t k = k0; k < k1; ++k, index = _mm512_add_epi64(index, eight)) {
                    const uint64_t* block = lanes.Bits.data() + std::size_t{k} * words * 8;
                    __m512i a0, a1, a2, a3;
                    WideBlockCounts<false>(block, words, xt, a0, a1, a2, a3);
                    __mmask8 m0, m1, m2, m3;
                    if (k < masked) {
                        m0 = _mm512_cmplt_epu64_mask(a0, f0);
                        m1 = _mm512_cmplt_epu64_mask(a1, f1);
                        m2 = _mm512_cmplt_epu64_mask(a2, f2);
                        m3 = _mm512_cmplt_epu64_mask(a3, f3);
                    } else {
                        masked = NextMaskedBlock(k + 1, full, skipBlock);
                        const unsigned valid = k < full ? 0xFFu : LaneMask(lanes, k);
                        auto mask = [&](int g) {
                            return static_cast<__mmask8>(valid & SkipMask(left[g], k));
                        };
                        m0 = _mm512_mask_cmplt_epu64_mask(mask(0), a0, f0);
                        m1 = _mm512_mask_cmplt_epu64_mask(mask(1), a1, f1);
                        m2 = _mm512_mask_cmplt_epu64_mask(mask(2), a2, f2);
                        m3 = _mm512_mask_cmplt_epu64_mask(mask(3), a3, f3);
                    }
                    if (_kortestz_mask8_u8(_kor_mask8(m0, m1), _kor_mask8(m2, m3)))
                        continue;
                    f0 = _mm512_mask_mov_epi64(f0, m0, a0);
                    f1 = _mm512_mask_mov_epi64(f1, m1, a1);
                    f2 = _mm512_mask_mov_epi64(f2, m2, a2);
                    f3 = _mm512_mask_mov_epi64(f3, m3, a3);
                    i0 = _mm512_mask_mov_epi64(i0, m0, index);
                    i1 = _mm512_mask_mov_epi64(i1, m1, index);
                    i2 = _mm512_mask_mov_epi64(i2, m2, index);
                    i3 = _mm512_mask_mov_epi64(i3, m3, index);
                }
                fewest[at[3]] = f3;
                fewest[at[2]] = f2;
                fewest[at[1]] = f1;
                fewest[at[0]] = f0;
                first[at[3]] = i3;
                first[at[2]] = i2;
                first[at[1]] = i1;
                first[at[0]] = i0;
            }
        }
        for (uint32_t t = 0; t < chunk; ++t) {
            // The smallest count, of equal counts the first image. A lane no image reached
            // keeps all ones: index kNoSkip and count UINT32_MAX where none did.
            const __m512i keys = _mm512_or_si512(
                _mm512_slli_epi64(fewest[t], 32),
                _mm512_and_si512(first[t], _mm512_set1_epi64(static_cast<long long>(UINT32_MAX))));
            const uint64_t key = _mm512_reduce_min_epu64(keys);
            bestIndex[c0 + t] = static_cast<uint32_t>(key);
            bestCount[c0 + t] = static_cast<uint32_t>(key >> 32);
        }
    }
}

// For the largest share, each test image keeps its best so far, bestBoth / bestEither, and a
// block's eight images are held against it at once:
//   both / (testSet + learnSet - both) >= bestBoth / bestEither
//   <=> both * (bestEither + bestBoth) >= bestBoth * (testSet + learnSet),
// products of counts of at most 2500 that fit the low 32 bits each lane multiplies. Few blocks
// after the first have an image that passes; their images are taken one by one in order,
// each against the best as it stands then, so that of equal shares the last is kept.
struct TShareBest {
    uint64_t Both = 0, Either = 1;  // 0 / 1 until the first image
    uint32_t Index = kNoSkip;
};

// The images of block k that passed the vector test, taken one by one in order against the
// best as it stands then, so that of equal shares the last is kept.
inline void TakePassingShares(TShareBest& b, unsigned pass, const uint64_t* both,
                              const uint64_t* either, uint32_t k) {
    for (uint32_t j = 0; j < 8; ++j)
        if ((pass >> j & 1) && ShareAtLeast(both[j], either[j], b.Both, b.Either)) {
            b.Both = both[j];
            b.Either = either[j];
            b.Index = k * 8 + j;
        }
}

inline void WriteShareBests(const TShareBest* best, uint32_t chunk, uint32_t* bestIndex,
                            uint32_t* bestBoth) {
    for (uint32_t t = 0; t < chunk; ++t) {
        bestIndex[t] = best[t].Index;
        bestBoth[t] = static_cast<uint32_t>(best[t].Both);
    }
}

// The lanes among mask whose share both / (sets - both) is at least B / E, that is
// both * (E + B) >= B * sets, given sum = E + B and bb = B in every lane.
MORVEX_WIDE inline __attribute__((always_inline)) __mmask8 SharePass(__mmask8 mask, __m512i both,
                                                                     __m512i sum, __m512i bb,
                                                                     __m512i sets) {
    return _mm512_mask_cmpge_epu64_mask(mask, _mm512_mul_epu32(both, sum),
                                        _mm512_mul_epu32(bb, sets));
}

MORVEX_WIDE
void MostCommonWide(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                    uint32_t testCount, const TPixelLanes& lanes, uint32_t* bestIndex,
                    uint32_t* bestBoth, const uint32_t* skip) {
    const uint16_t words = lanes.Words;
    const uint32_t tile = TileBlocks(words);
    const uint32_t blocks = lanes.Blocks();
    for (uint32_t c0 = 0; c0 < testCount; c0 += kTestChunk) {
        const uint32_t chunk = std::min(kTestChunk, testCount - c0);
        TShareBest best[kTestChunk];
        for (uint32_t k0 = 0; k0 < blocks; k0 += tile) {
            const uint32_t k1 = std::min(blocks, k0 + tile);
            const uint32_t full = std::min(k1, lanes.Count / 8);
            for (uint32_t t = 0; t < chunk; t += kGroup) {
                uint32_t at[kGroup], left[kGroup], skipBlock[kGroup];
                const uint64_t* xt[kGroup];
                GroupSlots(c0, t, chunk, x, xStride, skip, at, xt, left);
                // The test image's figure cells, and its best so far B / E as E + B and B in
                // every lane, made again only when the best changes.
                __m512i set[kGroup], sum[kGroup], bb[kGroup];
#pragma GCC unroll 4
                for (int g = 0; g < kGroup; ++g) {
                    skipBlock[g] = left[g] == kNoSkip ? UINT32_MAX : left[g] / 8;
                    set[g] = _mm512_set1_epi64(testSet[c0 + at[g]]);
                    const TShareBest& b = best[at[g]];
                    sum[g] = _mm512_set1_epi64(static_cast<long long>(b.Either + b.Both));
                    bb[g] = _mm512_set1_epi64(static_cast<long long>(b.Both));
                }
                uint32_t masked = NextMaskedBlock(k0, full, skipBlock);
                for (uint32_t k = k0; k < k1; ++k) {
                    const uint64_t* block = lanes.Bits.data() + std::size_t{k} * words * 8;
                    __m512i a0, a1, a2, a3;
                    WideBlockCounts<true>(block, words, xt, a0, a1, a2, a3);
                    const __m512i a[kGroup] = {a0, a1, a2, a3};
                    const __m512i learnSet = _mm512_loadu_si512(lanes.SetCounts.data() + k * 8);
                    __m512i sets[kGroup];
                    __mmask8 pass[kGroup];
#pragma GCC unroll 4
                    for (int g = 0; g < kGroup; ++g)
                        sets[g] = _mm512_add_epi64(set[g], learnSet);
                    if (k < masked) {
#pragma GCC unroll 4
                        for (int g = 0; g < kGroup; ++g)
                            pass[g] = SharePass(0xFF, a[g], sum[g], bb[g], sets[g]);
                    } else {
                        masked = NextMaskedBlock(k + 1, full, skipBlock);
                        const unsigned valid = k < full ? 0xFFu : LaneMask(lanes, k);
#pragma GCC unroll 4
                        for (int g = 0; g < kGroup; ++g)
                            pass[g] = SharePass(static_cast<__mmask8>(valid & SkipMask(left[g], k)),
                                                a[g], sum[g], bb[g], sets[g]);
                    }
                    if (_kortestz_mask8_u8(_kor_mask8(pass[0], pass[1]),
                                           _kor_mask8(pass[2], pass[3])))
                        continue;
                    // Every lane the block offers is taken through the exact test again, so
                    // that the masks need not leave their registers. Unrolled, so that the
                    // counts stay named registers rather than an array in memory.
                    const unsigned offered = k < full ? 0xFFu : LaneMask(lanes, k);
#pragma GCC unroll 4
                    for (int g = 0; g < kGroup; ++g) {
                        TShareBest& b = best[at[g]];
                        alignas(64) uint64_t both[8], either[8];
                        _mm512_store_si512(both, a[g]);
                        _mm512_store_si512(either, _mm512_sub_epi64(sets[g], a[g]));
                        TakePassingShares(b, offered & SkipMask(left[g], k), both, either, k);
                        sum[g] = _mm512_set1_epi64(static_cast<long long>(b.Either + b.Both));
                        bb[g] = _mm512_set1_epi64(static_cast<long long>(b.Both));
                    }
                }
            }
        }
        WriteShareBests(best, chunk, bestIndex + c0, bestBoth + c0);
    }
}

// The k nearest on AVX-512: the counts as the searches above take them, a block's eight held
// against each test image's k-th so far by one masked compare, those that pass taken one by
// one in order. A short group's repeats of its last image take nothing.
// The limits of state's k-th as the blocks are held against them: the count, or E + B and B
// of the share B / E.
template <bool kShares>
MORVEX_WIDE inline __attribute__((always_inline)) void WideLimits(const TNearState& state,
                                                                  __m512i& first, __m512i& second) {
    if (!kShares) {
        first = _mm512_set1_epi64(state.Limit());
        return;
    }
    const auto lb = static_cast<long long>(state.LimitBoth());
    const auto le = static_cast<long long>(state.LimitEither());
    first = _mm512_set1_epi64(le + lb);
    second = _mm512_set1_epi64(lb);
}

// The images of block b among mask that pass the test against the k-th: counts a, and with
// shares the test image's and the learning images' figure cells in sets.
template <bool kShares>
MORVEX_WIDE inline __attribute__((always_inline)) __mmask8 WidePass(__m512i first, __m512i second,
                                                                    __m512i a, __m512i sets,
                                                                    __mmask8 mask) {
    if (!kShares)
        return _mm512_mask_cmple_epu64_mask(mask, a, first);
    // both / (sets - both) >= B / E <=> both * (E + B) >= B * sets.
    return _mm512_mask_cmpge_epu64_mask(mask, _mm512_mul_epu32(a, first),
                                        _mm512_mul_epu32(second, sets));
}

// Those that passed, taken one by one in order.
template <bool kShares>
void WideTake(TNearState& state, const uint64_t* counts, const uint64_t* sets, unsigned pass,
              uint32_t b) {
    for (uint32_t j = 0; j < 8; ++j) {
        if (!(pass >> j & 1))
            continue;
        const auto c = static_cast<uint32_t>(counts[j]);
        const auto either = static_cast<uint32_t>(sets[j] - c);
        if (kShares) {
            if (ShareAtLeast(c, either, state.LimitBoth(), state.LimitEither()))
                state.TakeShare(c, either, b * 8 + j);
        } else if (c <= state.Limit())
            state.TakeDiffering(c, b * 8 + j);
    }
}

template <bool kShares>
MORVEX_WIDE void NearestWide(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                             uint32_t testCount, const TPixelLanes& lanes, uint16_t k,
                             TNearKeys* out, const uint32_t* skip) {
    const uint16_t words = lanes.Words;
    const uint32_t tile = TileBlocks(words);
    const uint32_t blocks = lanes.Blocks();
    // At hand: the states' writes could otherwise be taken to change them.
    const uint64_t* const bits = lanes.Bits.data();
    const uint64_t* const learnSets = lanes.SetCounts.data();
    std::vector<TNearState> states;
    states.reserve(kTestChunk);
    for (uint32_t c0 = 0; c0 < testCount; c0 += kTestChunk) {
        const uint32_t chunk = std::min(kTestChunk, testCount - c0);
        states.clear();
        for (uint32_t t = 0; t < chunk; ++t)
            states.emplace_back(k, out[c0 + t]);
        for (uint32_t k0 = 0; k0 < blocks; k0 += tile) {
            const uint32_t k1 = std::min(blocks, k0 + tile);
            const uint32_t full = std::min(k1, lanes.Count / 8);
            for (uint32_t t = 0; t < chunk; t += kGroup) {
                uint32_t at[kGroup], left[kGroup], skipBlock[kGroup];
                const uint64_t* xt[kGroup];
                GroupSlots(c0, t, chunk, x, xStride, skip, at, xt, left);
                const auto group = static_cast<int>(std::min<uint32_t>(kGroup, chunk - t));
                for (int g = 0; g < kGroup; ++g)
                    skipBlock[g] = left[g] == kNoSkip ? UINT32_MAX : left[g] / 8;
                __m512i set[kGroup], first[kGroup], second[kGroup];
#pragma GCC unroll 4
                for (int g = 0; g < kGroup; ++g) {
                    set[g] = _mm512_set1_epi64(kShares ? testSet[c0 + at[g]] : 0);
                    second[g] = _mm512_setzero_si512();
                    WideLimits<kShares>(states[at[g]], first[g], second[g]);
                }
                uint32_t masked = NextMaskedBlock(k0, full, skipBlock);
                for (uint32_t b = k0; b < k1; ++b) {
                    const uint64_t* block = bits + std::size_t{b} * words * 8;
                    __m512i a0, a1, a2, a3;
                    WideBlockCounts<kShares>(block, words, xt, a0, a1, a2, a3);
                    const __m512i learnSet =
                        kShares ? _mm512_loadu_si512(learnSets + b * 8) : _mm512_setzero_si512();
                    const __m512i s0 = _mm512_add_epi64(set[0], learnSet),
                                  s1 = _mm512_add_epi64(set[1], learnSet),
                                  s2 = _mm512_add_epi64(set[2], learnSet),
                                  s3 = _mm512_add_epi64(set[3], learnSet);
                    __mmask8 p0, p1, p2, p3;
                    if (b < masked) {
                        p0 = WidePass<kShares>(first[0], second[0], a0, s0, 0xFF);
                        p1 = WidePass<kShares>(first[1], second[1], a1, s1, 0xFF);
                        p2 = WidePass<kShares>(first[2], second[2], a2, s2, 0xFF);
                        p3 = WidePass<kShares>(first[3], second[3], a3, s3, 0xFF);
                    } else {
                        masked = NextMaskedBlock(b + 1, full, skipBlock);
                        const unsigned valid = b < full ? 0xFFu : LaneMask(lanes, b);
                        auto mask = [&](int g) {
                            return static_cast<__mmask8>(valid & SkipMask(left[g], b));
                        };
                        p0 = WidePass<kShares>(first[0], second[0], a0, s0, mask(0));
                        p1 = WidePass<kShares>(first[1], second[1], a1, s1, mask(1));
                        p2 = WidePass<kShares>(first[2], second[2], a2, s2, mask(2));
                        p3 = WidePass<kShares>(first[3], second[3], a3, s3, mask(3));
                    }
                    // Few blocks after the first hold an image that passes: only then do the
                    // counts leave the registers, all before the first call, which no vector
                    // register outlives.
                    if (_kortestz_mask8_u8(_kor_mask8(p0, p1), _kor_mask8(p2, p3)))
                        continue;
                    alignas(64) uint64_t counts[kGroup][8], figures[kGroup][8];
                    _mm512_store_si512(counts[0], a0);
                    _mm512_store_si512(counts[1], a1);
                    _mm512_store_si512(counts[2], a2);
                    _mm512_store_si512(counts[3], a3);
                    _mm512_store_si512(figures[0], s0);
                    _mm512_store_si512(figures[1], s1);
                    _mm512_store_si512(figures[2], s2);
                    _mm512_store_si512(figures[3], s3);
                    // Every lane the block offers is taken through the exact test again, so
                    // that the masks need not leave their registers. A short group's repeats of
                    // its last image take nothing.
                    const unsigned offered = b < full ? 0xFFu : LaneMask(lanes, b);
                    for (int g = 0; g < group; ++g) {
                        WideTake<kShares>(states[at[g]], counts[g], figures[g],
                                          offered & SkipMask(left[g], b), b);
                        WideLimits<kShares>(states[at[g]], first[g], second[g]);
                    }
                }
            }
        }
    }
}

#pragma GCC diagnostic pop

// AVX2 has no popcount of its own: each byte's count is looked up as two nibbles (vpshufb on a
// table of sixteen), the byte counts are summed over up to 31 words, at most 8 * 31 = 248 a
// byte, and then added up per 64-bit lane (vpsadbw). A block's word takes two registers,
// lanes 0 to 3 and 4 to 7, against which a group of test images is held while they are
// loaded. The table lookups and additions bound the time: eight test images a load, each word
// split into nibbles once for all of them, measured about a sixth faster than four that each
// split the word themselves.
#define MORVEX_AVX2 __attribute__((target("avx2")))

constexpr int kByteWords = 31;  // words whose byte counts a byte holds
constexpr int kAvx2Group = 8;   // test images against one load of a learning word

// The low and the high nibble of each byte of the group's test images, apart: those of w ^ x
// (or w & x) are those of w combined with those of x, so that a learning word is split once
// for the whole group.
struct TGroupNibbles {
    uint64_t Low[kAvx2Group][kPixelWords], High[kAvx2Group][kPixelWords];
    void Set(const uint64_t* const* xt, uint16_t words) {
        constexpr uint64_t kNibble = 0x0F0F0F0F0F0F0F0Full;
        for (int g = 0; g < kAvx2Group; ++g)
            for (uint16_t i = 0; i < words; ++i) {
                Low[g][i] = xt[g][i] & kNibble;
                High[g][i] = xt[g][i] >> 4 & kNibble;
            }
    }
};

template <bool kBoth>
MORVEX_AVX2 inline __m256i Combine(__m256i a, __m256i b) {
    return kBoth ? _mm256_and_si256(a, b) : _mm256_xor_si256(a, b);
}

// The counts of the eight images of a block combined with each of the group's test images:
// lanes 0 to 3 in low[g], 4 to 7 in high[g]. Both: the bits set in both, else those that differ.
// Always inlined: called out of line its results leave the registers.
template <bool kBoth>
MORVEX_AVX2 inline __attribute__((always_inline)) void GroupCounts(const uint64_t* block,
                                                                   const TGroupNibbles& x,
                                                                   uint16_t words, __m256i* low,
                                                                   __m256i* high) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                           2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int g = 0; g < kAvx2Group; ++g)
        low[g] = high[g] = zero;
    for (uint16_t i0 = 0; i0 < words; i0 += kByteWords) {
        const auto i1 = static_cast<uint16_t>(std::min<int>(words, i0 + kByteWords));
        __m256i bl[kAvx2Group], bh[kAvx2Group];
#pragma GCC unroll 8
        for (int g = 0; g < kAvx2Group; ++g)
            bl[g] = bh[g] = zero;
        for (uint16_t i = i0; i < i1; ++i) {
            const __m256i w0 =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + std::size_t{i} * 8));
            const __m256i w1 = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(block + std::size_t{i} * 8 + 4));
            const __m256i w0l = _mm256_and_si256(w0, nibble);
            const __m256i w0h = _mm256_and_si256(_mm256_srli_epi16(w0, 4), nibble);
            const __m256i w1l = _mm256_and_si256(w1, nibble);
            const __m256i w1h = _mm256_and_si256(_mm256_srli_epi16(w1, 4), nibble);
#pragma GCC unroll 8
            for (int g = 0; g < kAvx2Group; ++g) {
                const __m256i xl = _mm256_set1_epi64x(static_cast<long long>(x.Low[g][i]));
                const __m256i xh = _mm256_set1_epi64x(static_cast<long long>(x.High[g][i]));
                bl[g] = _mm256_add_epi8(
                    bl[g], _mm256_add_epi8(_mm256_shuffle_epi8(table, Combine<kBoth>(w0l, xl)),
                                           _mm256_shuffle_epi8(table, Combine<kBoth>(w0h, xh))));
                bh[g] = _mm256_add_epi8(
                    bh[g], _mm256_add_epi8(_mm256_shuffle_epi8(table, Combine<kBoth>(w1l, xl)),
                                           _mm256_shuffle_epi8(table, Combine<kBoth>(w1h, xh))));
            }
        }
#pragma GCC unroll 8
        for (int g = 0; g < kAvx2Group; ++g) {
            low[g] = _mm256_add_epi64(low[g], _mm256_sad_epu8(bl[g], zero));
            high[g] = _mm256_add_epi64(high[g], _mm256_sad_epu8(bh[g], zero));
        }
    }
}

// All ones in the 64-bit lanes whose bit is set in the four bits of m.
MORVEX_AVX2
inline __m256i LaneBits(unsigned m) {
    const __m256i bit = _mm256_setr_epi64x(1, 2, 4, 8);
    return _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(m), bit), bit);
}

// The lanes, a bit each, whose count in low (lanes 0 to 3) and high (4 to 7) is above limit.
MORVEX_AVX2
inline __attribute__((always_inline)) unsigned LanesAbove(__m256i low, __m256i high,
                                                          __m256i limit) {
    return static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(low, limit))) |
        _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(high, limit))) << 4);
}

// The lanes, a bit each, whose share both / (sets - both) is below B / E:
// both * (E + B) < B * sets, given sum = E + B and bb = B in every lane.
MORVEX_AVX2
inline __attribute__((always_inline)) unsigned SharesBelow(__m256i bothLow, __m256i bothHigh,
                                                           __m256i setsLow, __m256i setsHigh,
                                                           __m256i sum, __m256i bb) {
    const __m256i failLow =
        _mm256_cmpgt_epi64(_mm256_mul_epu32(bb, setsLow), _mm256_mul_epu32(bothLow, sum));
    const __m256i failHigh =
        _mm256_cmpgt_epi64(_mm256_mul_epu32(bb, setsHigh), _mm256_mul_epu32(bothHigh, sum));
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(failLow)) |
                                 _mm256_movemask_pd(_mm256_castsi256_pd(failHigh)) << 4);
}

// As the AVX-512 code, each lane keeps count << 32 | index and its minimum, here by the signed
// compare AVX2 has: the state starts at the largest signed value, above every key.
constexpr long long kNoKey = INT64_MAX;

MORVEX_AVX2
void FewestDifferingAvx2(const uint64_t* x, std::size_t xStride, uint32_t testCount,
                         const TPixelLanes& lanes, uint32_t* bestIndex, uint32_t* bestCount,
                         const uint32_t* skip) {
    const uint16_t words = lanes.Words;
    const uint32_t tile = TileBlocks(words);
    const uint32_t blocks = lanes.Blocks();
    for (uint32_t c0 = 0; c0 < testCount; c0 += kTestChunk) {
        const uint32_t chunk = std::min(kTestChunk, testCount - c0);
        __m256i bestLow[kTestChunk], bestHigh[kTestChunk];
        for (uint32_t t = 0; t < chunk; ++t)
            bestLow[t] = bestHigh[t] = _mm256_set1_epi64x(kNoKey);
        for (uint32_t k0 = 0; k0 < blocks; k0 += tile) {
            const uint32_t k1 = std::min(blocks, k0 + tile);
            const uint32_t full = std::min(k1, lanes.Count / 8);
            for (uint32_t t = 0; t < chunk; t += kAvx2Group) {
                uint32_t at[kAvx2Group], left[kAvx2Group];
                const uint64_t* xt[kAvx2Group];
                GroupSlots(c0, t, chunk, x, xStride, skip, at, xt, left);
                __m256i bl[kAvx2Group], bh[kAvx2Group];
#pragma GCC unroll 8
                for (int g = 0; g < kAvx2Group; ++g) {
                    bl[g] = bestLow[at[g]];
                    bh[g] = bestHigh[at[g]];
                }
                TGroupNibbles nibbles;
                nibbles.Set(xt, words);
                __m256i indexLow = _mm256_setr_epi64x(0, 1, 2, 3);
                indexLow = _mm256_add_epi64(indexLow, _mm256_set1_epi64x(k0 * 8ll));
                const __m256i four = _mm256_set1_epi64x(4), eight = _mm256_set1_epi64x(8);
                for (uint32_t k = k0; k < k1; ++k) {
                    const uint64_t* block = lanes.Bits.data() + std::size_t{k} * words * 8;
                    __m256i cl[kAvx2Group], ch[kAvx2Group];
                    GroupCounts<false>(block, nibbles, words, cl, ch);
                    const __m256i indexHigh = _mm256_add_epi64(indexLow, four);
                    const unsigned valid = k < full ? 0xFFu : LaneMask(lanes, k);
#pragma GCC unroll 8
                    for (int g = 0; g < kAvx2Group; ++g) {
                        const __m256i keyLow =
                            _mm256_or_si256(_mm256_slli_epi64(cl[g], 32), indexLow);
                        const __m256i keyHigh =
                            _mm256_or_si256(_mm256_slli_epi64(ch[g], 32), indexHigh);
                        __m256i takeLow = _mm256_cmpgt_epi64(bl[g], keyLow);
                        __m256i takeHigh = _mm256_cmpgt_epi64(bh[g], keyHigh);
                        const unsigned m = valid & SkipMask(left[g], k);
                        if (m != 0xFFu) {
                            takeLow = _mm256_and_si256(takeLow, LaneBits(m & 0xFu));
                            takeHigh = _mm256_and_si256(takeHigh, LaneBits(m >> 4));
                        }
                        bl[g] = _mm256_blendv_epi8(bl[g], keyLow, takeLow);
                        bh[g] = _mm256_blendv_epi8(bh[g], keyHigh, takeHigh);
                    }
                    indexLow = _mm256_add_epi64(indexLow, eight);
                }
                for (int g = kAvx2Group - 1; g >= 0; --g) {
                    bestLow[at[g]] = bl[g];
                    bestHigh[at[g]] = bh[g];
                }
            }
        }
        for (uint32_t t = 0; t < chunk; ++t) {
            alignas(32) int64_t keys[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(keys), bestLow[t]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(keys + 4), bestHigh[t]);
            const int64_t key = *std::min_element(keys, keys + 8);
            // No image reached: kNoSkip and the largest count, as the portable code leaves it.
            bestIndex[c0 + t] = static_cast<uint32_t>(key);  // kNoSkip where no image reached
            bestCount[c0 + t] = key == kNoKey ? UINT32_MAX : static_cast<uint32_t>(key >> 32);
        }
    }
}

// The largest share as the AVX-512 code finds it: the block's eight images against the best
// so far at once, by cross-multiplication in the low 32 bits of each lane (vpmuludq), and those
// that pass one by one in order. The products stay below 2^63, so the signed compare serves.
MORVEX_AVX2
void MostCommonAvx2(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                    uint32_t testCount, const TPixelLanes& lanes, uint32_t* bestIndex,
                    uint32_t* bestBoth, const uint32_t* skip) {
    const uint16_t words = lanes.Words;
    const uint32_t tile = TileBlocks(words);
    const uint32_t blocks = lanes.Blocks();
    for (uint32_t c0 = 0; c0 < testCount; c0 += kTestChunk) {
        const uint32_t chunk = std::min(kTestChunk, testCount - c0);
        TShareBest best[kTestChunk];
        for (uint32_t k0 = 0; k0 < blocks; k0 += tile) {
            const uint32_t k1 = std::min(blocks, k0 + tile);
            const uint32_t full = std::min(k1, lanes.Count / 8);
            for (uint32_t t = 0; t < chunk; t += kAvx2Group) {
                uint32_t at[kAvx2Group], left[kAvx2Group];
                const uint64_t* xt[kAvx2Group];
                GroupSlots(c0, t, chunk, x, xStride, skip, at, xt, left);
                __m256i set[kAvx2Group];
#pragma GCC unroll 8
                for (int g = 0; g < kAvx2Group; ++g)
                    set[g] = _mm256_set1_epi64x(testSet[c0 + at[g]]);
                TGroupNibbles nibbles;
                nibbles.Set(xt, words);
                for (uint32_t k = k0; k < k1; ++k) {
                    const uint64_t* block = lanes.Bits.data() + std::size_t{k} * words * 8;
                    __m256i cl[kAvx2Group], ch[kAvx2Group];
                    GroupCounts<true>(block, nibbles, words, cl, ch);
                    const unsigned valid = k < full ? 0xFFu : LaneMask(lanes, k);
                    const auto* learnSet =
                        reinterpret_cast<const __m256i*>(lanes.SetCounts.data() + k * 8);
                    const __m256i learnLow = _mm256_loadu_si256(learnSet);
                    const __m256i learnHigh = _mm256_loadu_si256(learnSet + 1);
#pragma GCC unroll 8
                    for (int g = 0; g < kAvx2Group; ++g) {
                        TShareBest& b = best[at[g]];
                        const __m256i sum =
                            _mm256_set1_epi64x(static_cast<long long>(b.Either + b.Both));
                        const __m256i bb = _mm256_set1_epi64x(static_cast<long long>(b.Both));
                        const __m256i setsLow = _mm256_add_epi64(set[g], learnLow);
                        const __m256i setsHigh = _mm256_add_epi64(set[g], learnHigh);
                        const unsigned fail = SharesBelow(cl[g], ch[g], setsLow, setsHigh, sum, bb);
                        const unsigned pass = ~fail & valid & SkipMask(left[g], k);
                        if (pass == 0)
                            continue;
                        alignas(32) uint64_t both[8], either[8];
                        _mm256_store_si256(reinterpret_cast<__m256i*>(both), cl[g]);
                        _mm256_store_si256(reinterpret_cast<__m256i*>(both + 4), ch[g]);
                        _mm256_store_si256(reinterpret_cast<__m256i*>(either),
                                           _mm256_sub_epi64(setsLow, cl[g]));
                        _mm256_store_si256(reinterpret_cast<__m256i*>(either + 4),
                                           _mm256_sub_epi64(setsHigh, ch[g]));
                        TakePassingShares(b, pass, both, either, k);
                    }
                }
            }
        }
        WriteShareBests(best, chunk, bestIndex + c0, bestBoth + c0);
    }
}

// The k nearest on AVX2: the counts of a block for a group of test images as the searches
// above take them, held against each one's k-th so far at once, those that pass taken one by
// one in order.
template <bool kShares>
MORVEX_AVX2 void NearestAvx2(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                             uint32_t testCount, const TPixelLanes& lanes, uint16_t k,
                             TNearKeys* out, const uint32_t* skip) {
    const uint16_t words = lanes.Words;
    const uint32_t tile = TileBlocks(words);
    const uint32_t blocks = lanes.Blocks();
    std::vector<TNearState> states;
    states.reserve(kTestChunk);
    for (uint32_t c0 = 0; c0 < testCount; c0 += kTestChunk) {
        const uint32_t chunk = std::min(kTestChunk, testCount - c0);
        states.clear();
        for (uint32_t t = 0; t < chunk; ++t)
            states.emplace_back(k, out[c0 + t]);
        for (uint32_t k0 = 0; k0 < blocks; k0 += tile) {
            const uint32_t k1 = std::min(blocks, k0 + tile);
            const uint32_t full = std::min(k1, lanes.Count / 8);
            for (uint32_t t = 0; t < chunk; t += kAvx2Group) {
                uint32_t at[kAvx2Group], left[kAvx2Group];
                const uint64_t* xt[kAvx2Group];
                GroupSlots(c0, t, chunk, x, xStride, skip, at, xt, left);
                // A short group repeats its last image: only the first of the repeats takes.
                const auto group = static_cast<int>(std::min<uint32_t>(kAvx2Group, chunk - t));
                TGroupNibbles nibbles;
                nibbles.Set(xt, words);
                for (uint32_t b = k0; b < k1; ++b) {
                    const uint64_t* block = lanes.Bits.data() + std::size_t{b} * words * 8;
                    __m256i cl[kAvx2Group], ch[kAvx2Group];
                    GroupCounts<kShares>(block, nibbles, words, cl, ch);
                    const unsigned valid = b < full ? 0xFFu : LaneMask(lanes, b);
                    __m256i learnLow = _mm256_setzero_si256(), learnHigh = learnLow;
                    if (kShares) {
                        const auto* learnSet =
                            reinterpret_cast<const __m256i*>(lanes.SetCounts.data() + b * 8);
                        learnLow = _mm256_loadu_si256(learnSet);
                        learnHigh = _mm256_loadu_si256(learnSet + 1);
                    }
                    for (int g = 0; g < group; ++g) {
                        TNearState& state = states[at[g]];
                        const uint32_t ts = kShares ? testSet[c0 + at[g]] : 0;
                        unsigned fail;
                        if (kShares) {
                            const __m256i set = _mm256_set1_epi64x(ts);
                            const uint64_t lb = state.LimitBoth(), le = state.LimitEither();
                            fail = SharesBelow(cl[g], ch[g], _mm256_add_epi64(set, learnLow),
                                               _mm256_add_epi64(set, learnHigh),
                                               _mm256_set1_epi64x(static_cast<long long>(le + lb)),
                                               _mm256_set1_epi64x(static_cast<long long>(lb)));
                        } else {
                            fail = LanesAbove(
                                cl[g], ch[g],
                                _mm256_set1_epi64x(static_cast<long long>(state.Limit())));
                        }
                        const unsigned pass = ~fail & valid & SkipMask(left[g], b);
                        if (pass == 0)
                            continue;
                        alignas(32) uint64_t counts[8];
                        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), cl[g]);
                        _mm256_store_si256(reinterpret_cast<__m256i*>(counts + 4), ch[g]);
                        for (uint32_t j = 0; j < 8; ++j) {
                            if (!(pass >> j & 1))
                                continue;
                            const auto c = static_cast<uint32_t>(counts[j]);
                            if (kShares)
                                state.TakeShare(c, ts + lanes.SetCounts[b * 8 + j] - c, b * 8 + j);
                            else if (c <= state.Limit())
                                state.TakeDiffering(c, b * 8 + j);
                        }
                    }
                }
            }
        }
    }
}

bool HasWideSearch() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vpopcntdq");
}
bool HasAvx2Search() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool HasWideSearch() {
    return false;
}
bool HasAvx2Search() {
    return false;
}
#endif

}  // namespace

bool WideSearchAvailable() {
    static const bool wide = HasWideSearch();
    return wide;
}

bool Avx2SearchAvailable() {
    static const bool avx2 = HasAvx2Search();
    return avx2;
}

const char* SearchCodeName(TSearchCode code) {
    if (code == TSearchCode::Widest && WideSearchAvailable())
        return "AVX-512";
    if (code != TSearchCode::Portable && Avx2SearchAvailable())
        return "AVX2";
    return "portable";
}

void FewestDiffering(const uint64_t* x, std::size_t xStride, uint32_t testCount,
                     const TPixelLanes& lanes, uint32_t* bestIndex, uint32_t* bestCount,
                     TSearchCode code, const uint32_t* skip) {
    if (lanes.Count == 0)
        return;
#if defined(__x86_64__)
    // The widest code starts its sums from the first word: images of no cells go another way.
    if (code == TSearchCode::Widest && WideSearchAvailable() && lanes.Words > 0)
        return FewestDifferingWide(x, xStride, testCount, lanes, bestIndex, bestCount, skip);
    if (code != TSearchCode::Portable && Avx2SearchAvailable())
        return FewestDifferingAvx2(x, xStride, testCount, lanes, bestIndex, bestCount, skip);
#endif
    FewestDifferingPortable(x, xStride, testCount, lanes, bestIndex, bestCount, skip);
}

void MostCommonShare(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                     uint32_t testCount, const TPixelLanes& lanes, uint32_t* bestIndex,
                     uint32_t* bestBoth, TSearchCode code, const uint32_t* skip) {
    if (lanes.Count == 0)
        return;
#if defined(__x86_64__)
    if (code == TSearchCode::Widest && WideSearchAvailable() && lanes.Words > 0)
        return MostCommonWide(x, xStride, testSet, testCount, lanes, bestIndex, bestBoth, skip);
    if (code != TSearchCode::Portable && Avx2SearchAvailable())
        return MostCommonAvx2(x, xStride, testSet, testCount, lanes, bestIndex, bestBoth, skip);
#endif
    MostCommonPortable(x, xStride, testSet, testCount, lanes, bestIndex, bestBoth, skip);
}

void NearestDiffering(const uint64_t* x, std::size_t xStride, uint32_t testCount,
                      const TPixelLanes& lanes, uint16_t k, TNearKeys* out, TSearchCode code,
                      const uint32_t* skip) {
    for (uint32_t t = 0; t < testCount; ++t)
        out[t] = TNearKeys{};
    if (lanes.Count == 0 || k == 0)
        return;
#if defined(__x86_64__)
    if (code == TSearchCode::Widest && WideSearchAvailable() && lanes.Words > 0)
        return NearestWide<false>(x, xStride, nullptr, testCount, lanes, k, out, skip);
    if (code != TSearchCode::Portable && Avx2SearchAvailable())
        return NearestAvx2<false>(x, xStride, nullptr, testCount, lanes, k, out, skip);
#endif
    NearestDifferingPortable(x, xStride, testCount, lanes, k, out, skip);
}

void NearestShares(const uint64_t* x, std::size_t xStride, const uint32_t* testSet,
                   uint32_t testCount, const TPixelLanes& lanes, uint16_t k, TNearKeys* out,
                   TSearchCode code, const uint32_t* skip) {
    for (uint32_t t = 0; t < testCount; ++t)
        out[t] = TNearKeys{};
    if (lanes.Count == 0 || k == 0)
        return;
#if defined(__x86_64__)
    if (code == TSearchCode::Widest && WideSearchAvailable() && lanes.Words > 0)
        return NearestWide<true>(x, xStride, testSet, testCount, lanes, k, out, skip);
    if (code != TSearchCode::Portable && Avx2SearchAvailable())
        return NearestAvx2<true>(x, xStride, testSet, testCount, lanes, k, out, skip);
#endif
    NearestSharesPortable(x, xStride, testSet, testCount, lanes, k, out, skip);
}

namespace {

void BestDiffering(const uint64_t* x, std::size_t xStride, const uint32_t*, uint32_t testCount,
                   const TPixelLanes& lanes, uint32_t* bestIndex, uint32_t* bestCount,
                   TSearchCode code, const uint32_t* skip) {
    FewestDiffering(x, xStride, testCount, lanes, bestIndex, bestCount, code, skip);
}

void NearestDifferingOf(const uint64_t* x, std::size_t xStride, const uint32_t*, uint32_t testCount,
                        const TPixelLanes& lanes, uint16_t k, TNearKeys* out, TSearchCode code,
                        const uint32_t* skip) {
    NearestDiffering(x, xStride, testCount, lanes, k, out, code, skip);
}

// By count kind, in the order of its enumeration.
constexpr TCountSearch kCountSearches[] = {
    {TBitCount::Differing, CountDifferingBits, BestDiffering, NearestDifferingOf, false},
    {TBitCount::Common, CountCommonBits, MostCommonShare, NearestShares, true},
};
static_assert(kCountSearches[0].Counts == TBitCount::Differing &&
              kCountSearches[1].Counts == TBitCount::Common);

}  // namespace

const TCountSearch& CountSearch(TBitCount counts) {
    return kCountSearches[static_cast<uint8_t>(counts)];
}
