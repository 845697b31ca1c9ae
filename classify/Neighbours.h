#pragma once
// The k nearest learning images of a test image, their vote, and how much of the answer equal
// values decide.
//
// The order of the learning images is the window's: by value (the smallest distance first, the
// largest similarity first), equal values as the window breaks them (of equal distances the
// first image first, of equal similarities the last first). The first k in that order are the
// k nearest, so k = 1 is the window's best image. The deciding place is the k-th: it is tied
// when a learning image past the k has the k-th's value, so that another order of the images
// with equal values would have chosen another one.
//
// Votes are counted on label ranks: every learning image's label as its place in the label
// order (equal labels, equal ranks), which the caller knows; here a rank is only a name that
// also sorts.

#include <cstdint>
#include <vector>

#include "classify/Calculation.h"
#include "classify/MeasureTable.h"

struct TNeighbour {
    uint16_t N;    // the learning image, from 1
    double Value;  // its value, as its result line has it
};

struct TNearest {
    // The first k in the window's order; all of them when the set holds fewer (Cut).
    std::vector<TNeighbour> Near;
    // The images past the k-th with its value, in the window's order.
    std::vector<TNeighbour> Beyond;
    bool Cut = false;
    // How many learning images have the k-th's value, the k-th among them; 0 without any.
    uint32_t Tied() const;
    bool IsTied() const { return !Beyond.empty(); }
};

// Whether a is before b in the window's order under rule.
inline bool Before(TBestRule rule, const TNeighbour& a, const TNeighbour& b) {
    return RanksBefore(rule, a.Value, a.N, b.Value, b.N);
}

// From the learning images compared and their values, in any order (reordered here): the k
// nearest and the images tied with the k-th.
void NearestOf(std::vector<TNeighbour>& all, TBestRule rule, uint16_t k, TNearest& out);

// The k nearest of test among learn under choice, learning image leaveOut (0: none) left out.
// Throws the calculation's fault where CalculateLines throws it.
void FindNearest(const TTestVector& test, const TLearningSet& learn, const TMeasureChoice& choice,
                 uint16_t k, uint16_t leaveOut, TNearest& out);

// The k nearest of each of test images first to first + count - 1 of tests (out[0] for the
// first), as FindNearest gives them, on the pixels' integer counts; leaveOut as BestMatches
// takes it. searched[t] is 1 where out[t] is the answer, 0 where FindNearest must be asked (the
// calculation faults there, or it runs on moments). Safe to call from several threads at once.
void NearestMatches(const TPackedSet& tests, uint16_t first, uint16_t count,
                    const TLearningSet& learn, const TMeasureChoice& choice, uint16_t k,
                    TLeaveOut leaveOut, TNearest* out, uint8_t* searched,
                    TSearchCode code = TSearchCode::Widest);

// How the vote of the k nearest treats equal values.
enum class TTieRule : uint8_t {
    // The first k in the window's order vote; a vote tie goes to the tied label whose nearest
    // member comes first.
    Order,
    // Every image at least as near as the k-th votes; a vote tie goes to the label whose voters
    // are nearer in sum (the smaller sum of distances, the larger of similarities), then to the
    // first in label order. No order of the images with equal values changes it.
    Vote,
};

struct TVote {
    uint32_t Label = 0;   // the winning label's rank
    uint32_t Votes = 0;   // its votes
    uint32_t Voters = 0;  // the images that voted
    // Every label some order of the images with equal values gives, in rank order; only the
    // winner under the vote rule. Under the order rule more than one can be there without a
    // tie at the k-th: equal values before it decide which label's nearest comes first.
    std::vector<uint32_t> Possible;
    bool MayChange() const { return Possible.size() > 1; }
};

// The vote of near under rule and ties; rank[n - 1] is learning image n's label rank.
TVote VoteOf(const TNearest& near, const std::vector<uint32_t>& rank, TBestRule rule,
             TTieRule ties);
