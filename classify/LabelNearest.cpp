#include "classify/LabelNearest.h"

#include <algorithm>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start some results from an undefined register, which its
// uninitialized-use warning takes for a fault of the caller.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// The wide code runs where the searches run theirs (WideSearchAvailable).
#define MORVEX_LABEL_WIDE __attribute__((target("avx512f,avx512vpopcntdq")))

// The cells where x and each learning image differ (or, kCommon, are both figure), eight
// images a block as the lanes hold them: out[n] for image n (from 0), the lanes past the last
// image included.
template <bool kCommon>
MORVEX_LABEL_WIDE void WideCounts(const TPixelLanes& lanes, const uint64_t* x, uint32_t* out) {
    const uint64_t* block = lanes.Bits.data();
    for (uint32_t b = 0; b < lanes.Blocks(); ++b, block += std::size_t{lanes.Words} * 8) {
        __m512i sum = _mm512_setzero_si512();
        for (uint16_t w = 0; w < lanes.Words; ++w) {
            const __m512i learning = _mm512_loadu_si512(block + std::size_t{w} * 8);
            const __m512i test = _mm512_set1_epi64(static_cast<long long>(x[w]));
            const __m512i cells =
                kCommon ? _mm512_and_si512(learning, test) : _mm512_xor_si512(learning, test);
            sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(cells));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::size_t{b} * 8),
                            _mm512_cvtepi64_epi32(sum));
    }
}
#endif

// A count no image has: the image left out takes it, and it is neither below nor equal to the
// fewest of any label.
constexpr uint32_t kOut = std::numeric_limits<uint32_t>::max();

// A share no image has: the image left out takes it, below every share and below kNoShare.
constexpr double kOutShare = -3.0;
constexpr double kNoShare = -2.0;

struct TSharePlace {
    uint32_t Nearest = 0;  // from 1; 0 for none
    uint32_t Place = 0;
};

struct TCountPlace {
    uint32_t Nearest = 0;  // from 1; 0 for none
    uint32_t Fewest = 0;
    uint32_t Place = 0;
};

// Of c[0] to c[count - 1], the first of the fewest whose ids[i] is label, and its place: of
// equal distances the first is first, so before it come every smaller count and the equal ones
// ahead of it. The labels lie in no order: the loops take them without a branch.
TCountPlace PlaceOnCounts(const uint32_t* c, const uint32_t* ids, uint32_t count, uint32_t label) {
    uint32_t fewest = kOut;
    for (uint32_t i = 0; i < count; ++i)
        fewest = std::min(fewest, c[i] | (ids[i] == label ? 0u : kOut));
    if (fewest == kOut)
        return {};
    uint32_t nearest = 0;
    while (ids[nearest] != label || c[nearest] != fewest)
        ++nearest;
    uint32_t before = 0;
    for (uint32_t i = 0; i < count; ++i)
        before += c[i] < fewest ? 1u : 0u;
    for (uint32_t i = 0; i < nearest; ++i)
        before += c[i] == fewest ? 1u : 0u;
    return {nearest + 1, fewest, before + 1};
}

#if defined(__x86_64__)
// PlaceOnCounts sixteen counts at a time.
MORVEX_LABEL_WIDE TCountPlace WidePlaceOnCounts(const uint32_t* c, const uint32_t* ids,
                                                uint32_t count, uint32_t label) {
    const __m512i want = _mm512_set1_epi32(static_cast<int>(label));
    __m512i fewestLanes = _mm512_set1_epi32(-1);
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __mmask16 mine = _mm512_cmpeq_epu32_mask(_mm512_loadu_si512(ids + i), want);
        fewestLanes =
            _mm512_mask_min_epu32(fewestLanes, mine, fewestLanes, _mm512_loadu_si512(c + i));
    }
    uint32_t fewest = _mm512_reduce_min_epu32(fewestLanes);
    for (uint32_t j = i; j < count; ++j)
        fewest = std::min(fewest, c[j] | (ids[j] == label ? 0u : kOut));
    if (fewest == kOut)
        return {};
    const __m512i f = _mm512_set1_epi32(static_cast<int>(fewest));
    uint32_t before = 0, nearest = count;
    for (i = 0; i + 16 <= count; i += 16) {
        const __m512i ci = _mm512_loadu_si512(c + i);
        before += static_cast<uint32_t>(__builtin_popcount(_mm512_cmplt_epu32_mask(ci, f)));
        const __mmask16 equal = _mm512_cmpeq_epu32_mask(ci, f);
        if (nearest == count) {
            const __mmask16 found =
                equal & _mm512_cmpeq_epu32_mask(_mm512_loadu_si512(ids + i), want);
            if (found != 0) {
                nearest = i + static_cast<uint32_t>(__builtin_ctz(found));
                const uint32_t ahead = (1u << (nearest - i)) - 1u;
                before += static_cast<uint32_t>(__builtin_popcount(equal & ahead));
            } else {
                before += static_cast<uint32_t>(__builtin_popcount(equal));
            }
        }
    }
    for (uint32_t j = i; j < count; ++j) {
        before += c[j] < fewest ? 1u : 0u;
        if (nearest == count && c[j] == fewest) {
            if (ids[j] == label)
                nearest = j;
            else
                ++before;
        }
    }
    return {nearest + 1, fewest, before + 1};
}

// Of the shares q[0] to q[count - 1], the last of the largest whose ids[i] is label, and its
// place: of equal similarities the last is first, so before it come every larger share and the
// equal ones after it. Every share is at least 0; one below -2 is no image's.
MORVEX_LABEL_WIDE TSharePlace WidePlaceOnShares(const double* q, const uint32_t* ids,
                                                uint32_t count, uint32_t label) {
    const __m512i want = _mm512_set1_epi64(static_cast<long long>(label));
    __m512d most = _mm512_set1_pd(kNoShare);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __mmask8 mine = _mm512_cmpeq_epi64_mask(
            _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ids + i))),
            want);
        most = _mm512_mask_max_pd(most, mine, most, _mm512_loadu_pd(q + i));
    }
    double largest = _mm512_reduce_max_pd(most);
    for (uint32_t j = i; j < count; ++j)
        if (ids[j] == label)
            largest = std::max(largest, q[j]);
    if (!(largest > kNoShare))
        return {};
    uint32_t nearest = 0;
    for (uint32_t j = count; j-- > 0;)
        if (ids[j] == label && q[j] == largest) {
            nearest = j;
            break;
        }
    const __m512d l = _mm512_set1_pd(largest);
    uint32_t before = 0;
    for (i = 0; i + 8 <= count; i += 8) {
        const __m512d qi = _mm512_loadu_pd(q + i);
        before += static_cast<uint32_t>(__builtin_popcount(_mm512_cmp_pd_mask(qi, l, _CMP_GT_OQ)));
        if (i + 8 > nearest + 1) {
            // The equal ones after the nearest: the lanes past its place in this block, and
            // every lane of the blocks after it.
            const __mmask8 equal = _mm512_cmp_pd_mask(qi, l, _CMP_EQ_OQ);
            const uint32_t after = i > nearest ? 0xffu : (0xffu << (nearest - i + 1)) & 0xffu;
            before += static_cast<uint32_t>(__builtin_popcount(equal & after));
        }
    }
    for (uint32_t j = i; j < count; ++j)
        before += q[j] > largest || (q[j] == largest && j > nearest) ? 1u : 0u;
    return {nearest + 1, before + 1};
}
#pragma GCC diagnostic pop
#endif

}  // namespace

TLabelNearestSearch::TLabelNearestSearch(const TLearningSet& learn, const TMeasureChoice& choice,
                                         const std::vector<uint32_t>& labels, TSearchCode code)
    : learn_(learn),
      choice_(choice),
      labels_(labels),
      wide_(code == TSearchCode::Widest && WideSearchAvailable()) {
    const TMeasureRow& row = MeasureRow(choice.Measure);
    // The Tanimoto similarities are quotients of counts of at most the cells of an image,
    // which two different ones tell apart by far more than a double's rounding: the order of
    // the quotients is that of the values, equal ones and only they being equal values.
    byShares_ = wide_ && !choice.WithMoments && choice.Measure == TMeasure::Tanimoto &&
                learn.Lanes().Count == learn.Count();
    if (choice.WithMoments || row.Counts != TBitCount::Differing ||
        row.Best != TBestRule::FirstSmallest)
        return;
    // A count cannot pass the cells of an image.
    const uint32_t most = learn.VecLen();
    valueOfCount_.resize(most + 1);
    byCounts_ = true;
    for (uint32_t c = 0; c <= most; ++c) {
        valueOfCount_[c] = row.FromCounts(c, 0, 0, choice.M);
        byCounts_ = byCounts_ && (c == 0 || valueOfCount_[c] > valueOfCount_[c - 1]);
    }
}

TLabelNearest TLabelNearestSearch::Find(const TTestVector& test, uint32_t label,
                                        uint16_t leaveOut) {
    if (learn_.Count() == 0)
        return {};
    // A blank test image has a Tanimoto value of 0 / 0 with a blank learning image: the values
    // say so.
    if (byShares_ && (test.SetCount() != 0 || !learn_.AnyBlank()))
        return OnShares(test, label, leaveOut);
    return byCounts_ ? OnCounts(test, label, leaveOut) : OnValues(test, label, leaveOut);
}

TLabelNearest TLabelNearestSearch::OnShares(const TTestVector& test, uint32_t label,
                                            uint16_t leaveOut) {
    const uint32_t count = learn_.Count();
    const TPixelLanes& lanes = learn_.Lanes();
    if (PixelWords(learn_.VecLen()) == 0)
        return OnValues(test, label, leaveOut);
    counts_.resize(std::size_t{lanes.Blocks()} * 8);
    values_.resize(count);
#if defined(__x86_64__)
    WideCounts<true>(lanes, test.Bits().Words, counts_.data());
#endif
    // Both over either, as the quotient of two doubles: not the value itself, but in its order.
    const uint32_t testSet = test.SetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t both = counts_[i];
        const auto either = static_cast<uint32_t>(testSet + lanes.SetCounts[i] - both);
        values_[i] = static_cast<double>(both) / static_cast<double>(either);
    }
    if (leaveOut != 0)
        values_[leaveOut - 1u] = kOutShare;
    TSharePlace place;
#if defined(__x86_64__)
    place = WidePlaceOnShares(values_.data(), labels_.data(), count, label);
#endif
    if (place.Nearest == 0)
        return {};
    const auto n = static_cast<uint16_t>(place.Nearest);
    return {n,
            MeasureRow(choice_.Measure)
                .FromCounts(counts_[n - 1u], testSet, learn_.SetCount(n), choice_.M),
            place.Place};
}

TLabelNearest TLabelNearestSearch::OnCounts(const TTestVector& test, uint32_t label,
                                            uint16_t leaveOut) {
    const uint32_t count = learn_.Count();
    const uint16_t words = PixelWords(learn_.VecLen());
    const TPixelLanes& lanes = learn_.Lanes();
    bool counted = false;
#if defined(__x86_64__)
    if (wide_ && words > 0 && lanes.Count == count && lanes.Words == words) {
        counts_.resize(std::size_t{lanes.Blocks()} * 8);
        WideCounts<false>(lanes, test.Bits().Words, counts_.data());
        counted = true;
    }
#endif
    if (!counted) {
        counts_.resize(count);
        CountDifferingBits(test.Bits().Words, learn_.Bits(1), learn_.Stride(), count, words,
                           counts_.data());
    }
    if (leaveOut != 0)
        counts_[leaveOut - 1u] = kOut;
    const TCountPlace place =
#if defined(__x86_64__)
        wide_ ? WidePlaceOnCounts(counts_.data(), labels_.data(), count, label) :
#endif
              PlaceOnCounts(counts_.data(), labels_.data(), count, label);
    if (place.Nearest == 0)
        return {};
    return {static_cast<uint16_t>(place.Nearest), valueOfCount_[place.Fewest], place.Place};
}

TLabelNearest TLabelNearestSearch::OnValues(const TTestVector& test, uint32_t label,
                                            uint16_t leaveOut) {
    // Every value as CalculateLines makes it, 0 for the image left out.
    const uint32_t count = learn_.Count();
    values_.assign(count, 0.0);
    if (choice_.WithMoments) {
        CalculateLines(
            test, learn_, choice_,
            [&](const TResultLine& line) { values_[line.N - 1u] = line.Value; },
            TLineTexts::Skipped, nullptr, leaveOut);
    } else {
        const TMeasureRow& row = MeasureRow(choice_.Measure);
        const uint16_t words = PixelWords(learn_.VecLen());
        counts_.resize(count);
        if (row.Counts == TBitCount::Common)
            CountCommonBits(test.Bits().Words, learn_.Bits(1), learn_.Stride(), count, words,
                            counts_.data());
        else
            CountDifferingBits(test.Bits().Words, learn_.Bits(1), learn_.Stride(), count, words,
                               counts_.data());
        for (uint32_t i = 1; i <= count; ++i)
            if (i != leaveOut)
                values_[i - 1] =
                    row.FromCounts(counts_[i - 1], test.SetCount(),
                                   learn_.SetCount(static_cast<uint16_t>(i)), choice_.M);
    }
    const TBestRule rule = MeasureRow(choice_.Measure).Best;
    std::size_t nearest = 0;
    for (std::size_t i = 1; i <= count; ++i)
        if (labels_[i - 1] == label && i != leaveOut &&
            (nearest == 0 || Better(rule, values_[i - 1], values_[nearest - 1])))
            nearest = i;
    if (nearest == 0)
        return {};
    const double v = values_[nearest - 1];
    uint32_t before = 0;
    // Those before it: better, or equal and first by the rule (earlier for a distance, later
    // for a similarity); the image left out is not among them.
    for (std::size_t i = 1; i <= count; ++i) {
        if (i == leaveOut)
            continue;
        const double w = values_[i - 1];
        const bool ahead = rule == TBestRule::FirstSmallest ? w < v || (w == v && i < nearest)
                                                            : w > v || (w == v && i > nearest);
        before += ahead ? 1u : 0u;
    }
    return {static_cast<uint16_t>(nearest), v, before + 1};
}
