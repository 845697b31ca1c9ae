/*
 * Keeps one constant row per measure and adapts each measure's arithmetic to the signature the
 * rows share. Callers fetch a row by enumeration value or option name, then call through its
 * function pointers. Each adapter ignores the arguments its measure has no use for.
 */
#include "classify/MeasureTable.h"

#include "classify/Measures.h"
#include "classify/ValueText.h"

namespace {

// A differing 0/1 cell adds 1 at every order, so M only picks the final root: 9 differing cells
// give 9 at order 1 and 3 at order 2.
double MinkowskiFromCounts(uint32_t differing, uint32_t, uint32_t, uint8_t M) {
    return MinkowskiFromDifferences(differing, M);
}

double HammingFromCounts(uint32_t differing, uint32_t, uint32_t, uint8_t) {
    return differing;
}

double TanimotoFromSetCounts(uint32_t both, uint32_t testSet, uint32_t learnSet, uint8_t) {
    // The sum counts shared cells twice, so one share comes off: 30 and 20 figure cells with 10
    // shared give 10 / 40 = 0.25.
    return TanimotoFromCounts(both, testSet + learnSet - both);
}

// A Hamming value is a count of at most 2500, held exactly.
void AppendHammingLine(std::string& line, uint16_t n, double value) {
    AppendDhLine(line, n, static_cast<uint16_t>(value));
}

constexpr TMeasureRow kRows[] = {
    {TMeasure::Minkowski, "minkowski",
     "the Minkowski distance of order --order, on the pixels or with --moments on the shape "
     "features",
     "&Minkovwski", "Minkowski distance", TBitCount::Differing, MinkowskiFromCounts, AppendDtLine,
     TBestRule::FirstSmallest, true},
    {TMeasure::Hamming, "hamming", "the number of cells that differ", "Hamming", "Hamming distance",
     TBitCount::Differing, HammingFromCounts, AppendHammingLine, TBestRule::FirstSmallest, false},
    {TMeasure::Tanimoto, "tanimoto",
     "the figure cells both images share, over those either has (a similarity)", "Tanimoto",
     "Tanimoto similarity", TBitCount::Common, TanimotoFromSetCounts, AppendDtLine,
     TBestRule::LastLargest, false},
};

// Looked up by position: the enumeration and the table must agree.
static_assert(kRows[0].Measure == TMeasure::Minkowski && kRows[1].Measure == TMeasure::Hamming &&
              kRows[2].Measure == TMeasure::Tanimoto);

}  // namespace

std::span<const TMeasureRow> MeasureRows() {
    return kRows;
}

const TMeasureRow& MeasureRow(TMeasure measure) {
    // The index is unchecked, so measure must be a declared enumerator.
    return kRows[static_cast<uint8_t>(measure)];
}

// The match is exact, case included; the returned row is static and never expires.
const TMeasureRow* FindMeasure(std::string_view name) {
    for (const TMeasureRow& row : kRows)
        if (name == row.OptionName)
            return &row;
    return nullptr;
}
