#pragma once
// The nearest learning image of a given label, for a test image the classification got wrong:
// which one it is, its value and its place in the order of all the learning images compared
// (1 + those before it, by a better value or by an equal one the measure's tie rule puts
// first), so that a reader sees by how much the right answer lost.
//
// On the pixels of a distance whose value grows with the count of differing cells alone
// (Hamming, Minkowski on pixels) the whole of it runs on that count: one pass of the wide
// popcount over the learning images as the searches lay them out, then the label's fewest and
// the counts below it. Tanimoto on the wide code orders the quotients of the counts of shared
// cells, which order as its values do. The rest (moments, a blank test image against a set
// with blank images, a processor without the wide code for Tanimoto) takes every value as
// CalculateLines makes it.

#include <cstdint>
#include <vector>

#include "classify/Calculation.h"
#include "classify/MeasureTable.h"

struct TLabelNearest {
    uint16_t N = 0;  // the learning image, from 1; 0 where no image compared has the label
    double Value = 0.0;
    uint32_t Place = 0;  // 1 for the best image
};

// One per thread: it keeps the counts of the test image at hand between calls.
class TLabelNearestSearch {
public:
    // labels[n - 1] is learning image n's label as a number (equal labels, equal numbers); both
    // learn and labels must outlive the search. learn is made from a packed set. code as the
    // searches take it: anything but Widest keeps to the code every x86-64 runs.
    TLabelNearestSearch(const TLearningSet& learn, const TMeasureChoice& choice,
                        const std::vector<uint32_t>& labels,
                        TSearchCode code = TSearchCode::Widest);

    // The nearest learning image of test whose label is label, learning image leaveOut (0:
    // none) left out. Throws the calculation's fault where CalculateLines throws it.
    TLabelNearest Find(const TTestVector& test, uint32_t label, uint16_t leaveOut);

private:
    TLabelNearest OnCounts(const TTestVector& test, uint32_t label, uint16_t leaveOut);
    TLabelNearest OnShares(const TTestVector& test, uint32_t label, uint16_t leaveOut);
    TLabelNearest OnValues(const TTestVector& test, uint32_t label, uint16_t leaveOut);

    const TLearningSet& learn_;
    TMeasureChoice choice_;
    const std::vector<uint32_t>& labels_;
    // Whether the value of every count is above that of every smaller one, so that the order
    // of the counts is the order of the values, equal counts and only they being equal values.
    bool byCounts_ = false;
    bool wide_ = false;
    // Whether a Tanimoto search runs on the quotients of the wide counts.
    bool byShares_ = false;
    std::vector<double> valueOfCount_;
    std::vector<uint32_t> counts_;
    std::vector<double> values_;
};
