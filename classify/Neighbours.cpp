#include "classify/Neighbours.h"

#include "base/Errors.h"
#include "classify/Measures.h"
#include "classify/Moments.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

uint32_t TNearest::Tied() const {
    if (Near.empty())
        return 0;
    const double v = Near.back().Value;
    uint32_t inside = 0;
    for (const TNeighbour& n : Near)
        inside += n.Value == v;
    return inside + static_cast<uint32_t>(Beyond.size());
}

void NearestOf(std::vector<TNeighbour>& all, TBestRule rule, uint16_t k, TNearest& out) {
    out.Near.clear();
    out.Beyond.clear();
    out.Cut = all.size() < k;
    const auto before = [rule](const TNeighbour& a, const TNeighbour& b) {
        return Before(rule, a, b);
    };
    if (all.size() <= k) {
        std::sort(all.begin(), all.end(), before);
        out.Near = all;
        return;
    }
    const auto kth = all.begin() + (k - 1);
    std::nth_element(all.begin(), kth, all.end(), before);
    std::sort(all.begin(), kth, before);
    out.Near.assign(all.begin(), kth + 1);
    const double v = kth->Value;
    for (auto it = kth + 1; it != all.end(); ++it)
        if (it->Value == v)
            out.Beyond.push_back(*it);
    // All of one value, so in the window's order by their numbers alone: a set of many equal
    // images ties thousands, which a table of the numbers puts in order without a sort.
    if (out.Beyond.size() < 256) {
        std::sort(out.Beyond.begin(), out.Beyond.end(), before);
        return;
    }
    std::vector<uint64_t> numbers(65536 / 64, 0);
    for (const TNeighbour& n : out.Beyond)
        numbers[n.N / 64] |= uint64_t{1} << (n.N % 64);
    out.Beyond.clear();
    const bool upward = rule == TBestRule::FirstSmallest;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::size_t w = upward ? i : numbers.size() - 1 - i;
        for (uint64_t bits = numbers[w]; bits != 0;) {
            const int b = upward ? std::countr_zero(bits) : 63 - std::countl_zero(bits);
            bits &= ~(uint64_t{1} << b);
            out.Beyond.push_back({static_cast<uint16_t>(w * 64 + b), v});
        }
    }
}

void FindNearest(const TTestVector& test, const TLearningSet& learn, const TMeasureChoice& choice,
                 uint16_t k, uint16_t leaveOut, TNearest& out) {
    std::vector<TNeighbour> all;
    all.reserve(learn.Count());
    CalculateLines(
        test, learn, choice,
        [&all](const TResultLine& line) {
            all.push_back({line.N, line.Value});
        },
        TLineTexts::Skipped, nullptr, leaveOut);
    NearestOf(all, MeasureRow(choice.Measure).Best, k, out);
}

namespace {

// The labels met among a test image's voters and tied images, each with its T, in the order
// they were met. A set labelled by an id an image can tie tens of thousands of labels at one
// value, so a label's entry is found through a table by rank (one a thread, reused and cleared
// of what was set), not by a search, and the entries are never sorted: who uses them decides
// without their order.
template <class T>
class TByRank {
public:
    TByRank() : where_(Claim()) {}
    ~TByRank() {
        for (const auto& e : items_)
            where_[e.first] = kNone;
        if (&where_ == &Scratch())
            Busy() = false;
    }
    TByRank(const TByRank&) = delete;
    TByRank& operator=(const TByRank&) = delete;

    T& operator[](uint32_t rank) {
        if (rank >= where_.size())
            where_.resize(std::size_t{rank} + 1, kNone);
        uint32_t& at = where_[rank];
        if (at == kNone) {
            at = static_cast<uint32_t>(items_.size());
            items_.push_back({rank, T{}});
        }
        return items_[at].second;
    }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    std::size_t size() const { return items_.size(); }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static std::vector<uint32_t>& Scratch() {
        thread_local std::vector<uint32_t> scratch;
        return scratch;
    }
    static bool& Busy() {
        thread_local bool busy = false;
        return busy;
    }
    // The thread's table, or one of its own where another TByRank of T holds it.
    std::vector<uint32_t>& Claim() {
        if (Busy())
            return own_;
        Busy() = true;
        return Scratch();
    }

    std::vector<uint32_t> own_;
    std::vector<uint32_t>& where_;
    std::vector<std::pair<uint32_t, T>> items_;
};

// Per label rank: votes, the place of its first voter (in the window's order), and the sum of
// its voters' values in that order.
struct TTally {
    uint32_t Votes = 0;
    std::size_t First = SIZE_MAX;
    double Sum = 0.0;
};

TVote VoteByRule(const std::vector<TNeighbour>& voters, const std::vector<uint32_t>& rank,
                 TBestRule rule, TTieRule ties) {
    TByRank<TTally> tally;
    for (std::size_t i = 0; i < voters.size(); ++i) {
        TTally& t = tally[rank[voters[i].N - 1u]];
        ++t.Votes;
        t.First = std::min(t.First, i);
        t.Sum += voters[i].Value;
    }
    TVote vote;
    vote.Voters = static_cast<uint32_t>(voters.size());
    const TTally* best = nullptr;
    for (const auto& [label, t] : tally) {
        bool better = best == nullptr || t.Votes > best->Votes;
        if (!better && t.Votes == best->Votes) {
            if (ties == TTieRule::Order)
                better = t.First < best->First;  // no two labels have one first voter
            else if (t.Sum != best->Sum)
                better = rule == TBestRule::FirstSmallest ? t.Sum < best->Sum : t.Sum > best->Sum;
            else
                better = label < vote.Label;  // the label first in label order
        }
        if (better) {
            best = &t;
            vote.Label = label;
            vote.Votes = t.Votes;
        }
    }
    return vote;
}

// The labels that some order of the images with equal values gives: the images before the
// k-th's value vote, those of equal values among them in any order; of those with the k-th's
// value, any of them fill the places left, in any order among themselves. A label X can win when,
// with as many of its own tied images in as fit, the places left can go to the others without any
// reaching X's votes (or passing them, where X wins the vote tie against that label).
std::vector<uint32_t> PossibleLabels(const TNearest& near, const std::vector<uint32_t>& rank) {
    const double v = near.Near.back().Value;
    struct TCounts {
        uint32_t Strict = 0, Tied = 0;
        std::size_t First = SIZE_MAX;  // place of the first voter before the k-th's value
    };
    TByRank<TCounts> labels;
    uint32_t places = 0;
    for (std::size_t i = 0; i < near.Near.size(); ++i) {
        TCounts& c = labels[rank[near.Near[i].N - 1u]];
        if (near.Near[i].Value == v) {
            ++c.Tied;
            ++places;
        } else {
            ++c.Strict;
            c.First = std::min(c.First, i);
        }
    }
    for (const TNeighbour& n : near.Beyond)
        ++labels[rank[n.N - 1u]].Tied;

    // Votes never pass the k places, so what the labels of no voter before the k-th's value
    // (tied only, the many) leave room for is taken once for every count of votes s: Only(s),
    // the sum of min(Tied, s) over them; and for such an X, whose nearest voter is at the k-th's
    // value so every label of an earlier voter is nearer, Earlier(s) and EarlierFits(s) over
    // the labels of earlier voters (at most k of them).
    const auto kPlaces = static_cast<uint32_t>(near.Near.size());
    std::vector<uint64_t> tiedOnly(kPlaces + 2,
                                   0);  // labels of no earlier voter by min(Tied, k + 1)
    std::vector<std::pair<uint32_t, const TCounts*>> earlier;
    for (const auto& [l, c] : labels) {
        if (c.Strict > 0)
            earlier.push_back({l, &c});
        else
            ++tiedOnly[std::min(c.Tied, kPlaces + 1)];
    }
    std::vector<uint64_t> only(kPlaces + 1, 0);
    {
        // Only(s) = sum over t < s of t * n(t), plus s times the labels of s or more.
        uint64_t below = 0, atLeast = 0;
        for (uint32_t t = 1; t <= kPlaces + 1; ++t)
            atLeast += tiedOnly[t];
        for (uint32_t s = 0; s <= kPlaces; ++s) {
            only[s] = below + uint64_t{s} * atLeast;
            below += uint64_t{s + 1} * tiedOnly[s + 1];
            atLeast -= tiedOnly[s + 1];
        }
    }
    auto roomOfEarlier = [&](uint32_t votes, uint32_t skipLabel, const TCounts& x, uint64_t* room) {
        for (const auto& [l, cl] : earlier) {
            if (l == skipLabel)
                continue;
            // The vote tie goes to the label whose nearest voter comes first: L's wins only
            // where it is strictly nearer than X's, as images of equal values can be put in
            // any order (X's first). A label with no voter before the k-th's value has its
            // nearest at it.
            const bool lNearer =
                x.First == SIZE_MAX ||
                (cl->First < x.First && near.Near[cl->First].Value != near.Near[x.First].Value);
            const int64_t allowed = int64_t{votes} - (lNearer ? 1 : 0) - cl->Strict;
            if (allowed < 0)
                return false;
            *room += std::min<int64_t>(cl->Tied, allowed);
        }
        return true;
    };

    std::vector<uint32_t> possible;
    for (const auto& [x, cx] : labels) {
        const uint32_t own = std::min(cx.Tied, places);
        const uint32_t votes = cx.Strict + own;
        if (votes == 0)
            continue;
        uint64_t room = only[votes];
        if (cx.Strict == 0)
            room -= std::min(cx.Tied, votes);  // X itself is among the tied only
        if (roomOfEarlier(votes, x, cx, &room) && room >= places - own)
            possible.push_back(x);
    }
    return possible;
}

}  // namespace

namespace {

// The k nearest on moments, as BestMatches' search on them: a sum in plain double arithmetic
// rules out the learning images whose distance must be larger than the k-th so far (or, until
// k are kept, none), and the others get the exact distance. Test images whose moments fail, or
// a learning set whose features did, are left to FindNearest.
void NearestMoments(const TPackedSet& tests, uint16_t first, uint16_t count,
                    const TLearningSet& learn, uint8_t m, uint16_t k, const uint32_t* skip,
                    TNearest* out, uint8_t* searched) {
    const uint16_t learnCount = learn.Count();
    if (learn.FeatureColumn(0) == nullptr)
        return;
    double sums[kMomentBlock];
    TTestFeatures fx;
    for (uint32_t t = 0; t < count; ++t) {
        if (!fx.Take(tests, uint16_t(first + t)))
            continue;
        TNearest& near = out[t];
        near.Near.clear();
        near.Beyond.clear();
        std::vector<TNeighbour>& best = near.Near;
        double limit = HUGE_VAL;
        for (uint32_t b0 = 0; b0 < learnCount; b0 += kMomentBlock) {
            const uint32_t b = std::min<uint32_t>(kMomentBlock, learnCount - b0);
            MomentSums(sums, learn, fx, b0, b, m);
            for (uint32_t i = 0; i < b; ++i) {
                const uint32_t n0 = b0 + i;
                if (n0 == skip[t] || MomentSumBeyond(sums[i], limit))
                    continue;
                double f[kFeatureCount];
                for (int j = 0; j < kFeatureCount; ++j)
                    f[j] = learn.FeatureColumn(j)[n0];
                const double d = MinkowskiDist(fx.Vec.Elems, f, fx.Len, m);
                const TNeighbour nb{static_cast<uint16_t>(n0 + 1), d};
                // In order of numbers: of equal distances a new one goes after those kept.
                if (best.size() >= k) {
                    if (!(d <= best.back().Value))
                        continue;
                    if (d == best.back().Value) {
                        near.Beyond.push_back(nb);
                        continue;
                    }
                }
                best.insert(
                    std::upper_bound(best.begin(), best.end(), d,
                                     [](double v, const TNeighbour& e) { return v < e.Value; }),
                    nb);
                if (best.size() > k) {
                    const TNeighbour left = best.back();
                    best.pop_back();
                    if (best.back().Value == left.Value)
                        near.Beyond.push_back(left);
                    else
                        near.Beyond.clear();
                }
                if (best.size() >= k)
                    limit = MomentSumLimit(best.back().Value, m);
            }
        }
        std::sort(near.Beyond.begin(), near.Beyond.end(),
                  [](const TNeighbour& a, const TNeighbour& b) {
                      return Before(TBestRule::FirstSmallest, a, b);
                  });
        near.Cut = best.size() < k;
        searched[t] = 1;
    }
}

}  // namespace

void NearestMatches(const TPackedSet& tests, uint16_t first, uint16_t count,
                    const TLearningSet& learn, const TMeasureChoice& choice, uint16_t k,
                    TLeaveOut leaveOut, TNearest* out, uint8_t* searched, TSearchCode code) {
    const TMeasureRow& row = MeasureRow(choice.Measure);
    const uint16_t learnCount = learn.Count();
    for (uint32_t t = 0; t < count; ++t)
        searched[t] = 0;
    const bool moments = choice.WithMoments && row.TakesOrder;
    if (learnCount == 0) {
        // Nothing to compare with: no nearest, and no fault but that of the test image's own
        // moments, which the calculation reports.
        if (moments)
            return;
        for (uint32_t t = 0; t < count; ++t) {
            out[t] = TNearest{};
            out[t].Cut = true;
            searched[t] = 1;
        }
        return;
    }
    if (!moments && learn.Lanes().Count != learnCount)
        return;
    std::vector<uint32_t> skip(count, kNoSkip), testSet(count);
    const uint64_t* x = tests.Bits(first);
    const std::size_t stride = tests.Words();
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t n = leaveOut.Itself ? first + t : leaveOut.Images ? leaveOut.Images[t] : 0;
        if (n >= 1 && n <= learnCount)
            skip[t] = n - 1;
        for (std::size_t i = 0; i < stride; ++i)
            testSet[t] += static_cast<uint32_t>(std::popcount(x[t * stride + i]));
    }
    if (moments)
        return NearestMoments(tests, first, count, learn, choice.M, k, skip.data(), out, searched);
    std::vector<TNearKeys> keys(count);
    const TCountSearch& search = CountSearch(row.Counts);
    search.Nearest(x, stride, testSet.data(), count, learn.Lanes(), k, keys.data(), code,
                   skip.data());
    for (uint32_t t = 0; t < count; ++t) {
        // 0 / 0 where a blank test image meets a blank learning image: the calculation
        // reports it.
        if (search.BlankPairsLeftToLines && testSet[t] == 0 && learn.AnyBlank())
            continue;
        // Too many ties to keep for a whole piece: the caller finds them for this image alone.
        if (keys[t].TiedCut)
            continue;
        TNearest& near = out[t];
        near.Near.clear();
        near.Beyond.clear();
        auto neighbour = [&](const TNearKey& key) {
            const auto n = static_cast<uint16_t>(key.Index + 1);
            return TNeighbour{n,
                              row.FromCounts(key.Count, testSet[t], learn.SetCount(n), choice.M)};
        };
        for (const TNearKey& key : keys[t].Best)
            near.Near.push_back(neighbour(key));
        for (const TNearKey& key : keys[t].Tied)
            near.Beyond.push_back(neighbour(key));
        // Every one of them has the k-th's value: the window's order is that of their numbers.
        std::sort(near.Beyond.begin(), near.Beyond.end(),
                  [&](const TNeighbour& a, const TNeighbour& b) { return Before(row.Best, a, b); });
        near.Cut = near.Near.size() < k;
        searched[t] = 1;
    }
}

TVote VoteOf(const TNearest& near, const std::vector<uint32_t>& rank, TBestRule rule,
             TTieRule ties) {
    if (near.Near.empty())
        return {};
    if (ties == TTieRule::Vote) {
        std::vector<TNeighbour> voters = near.Near;
        voters.insert(voters.end(), near.Beyond.begin(), near.Beyond.end());
        TVote vote = VoteByRule(voters, rank, rule, ties);
        vote.Possible = {vote.Label};
        return vote;
    }
    TVote vote = VoteByRule(near.Near, rank, rule, ties);
    // Images of equal values before the k-th's can decide a vote tie too, so every order is
    // looked at, tied or not.
    vote.Possible = PossibleLabels(near, rank);
    return vote;
}
