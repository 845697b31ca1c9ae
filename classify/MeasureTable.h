#pragma once
// The measures the classification offers, one row each: what the shell program calls it and
// says of it, its radio button in the classification window and its title in a report, what
// its kernel counts on packed pixels (which also picks its searches) and how a value comes of
// the count, the text of its result line, and which value is the best. Everything that tells
// the measures apart reads its row.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "classify/BestRule.h"

enum class TMeasure : uint8_t { Minkowski, Hamming, Tanimoto };

struct TMeasureChoice {
    TMeasure Measure = TMeasure::Minkowski;
    uint8_t M = 1;             // Minkowski order, 1 to 3
    bool WithMoments = false;  // Minkowski on the five shape features instead of the pixels
};

// What a measure's kernel counts over two packed images.
enum class TBitCount : uint8_t {
    Differing,  // cells where the two images differ
    Common,     // cells that are figure in both
};

struct TMeasureRow {
    TMeasure Measure;
    const char* OptionName;    // the shell program's --measure value
    const char* Help;          // what the shell program's help says of it
    const char* WindowButton;  // the caption of its radio button ("&" before the access key)
    // A report's name for it; for a measure that takes the order, the order and "on moments"
    // or "on pixels" follow.
    const char* Title;
    // What the kernel counts; the whole-table searches of that kind (CountSearch) serve it.
    TBitCount Counts;
    // The value from the kernel's count, the figure cells of the test image and of the
    // learning image, and the order. May throw (Tanimoto of two blank images). Under the row's
    // best rule it must order the learning images as its count kind's search orders them.
    double (*FromCounts)(uint32_t count, uint32_t testSet, uint32_t learnSet, uint8_t M);
    // Appends the result line of learning image n at value ("Dt[3] =   2.5000").
    void (*AppendLine)(std::string& line, uint16_t n, double value);
    TBestRule Best;
    bool TakesOrder;  // the order M and "with moments" belong to this measure
};

// The rows in the order the classification window offers the measures.
std::span<const TMeasureRow> MeasureRows();
const TMeasureRow& MeasureRow(TMeasure measure);
// The row whose option name is name, or nullptr.
const TMeasureRow* FindMeasure(std::string_view name);
