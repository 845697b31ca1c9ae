#pragma once
// What the window benchmarks at capacity share: both sets full of random figures, the
// classification window's measure, and one Calculate timed as the user sees it.

#include <benchmark/benchmark.h>

// The moments with M = 1 and 3 come after the six the window benchmarks all take.
enum Measure {
    kMinkowski1,
    kMinkowski2,
    kMinkowski3,
    kMoments2,
    kHamming,
    kTanimoto,
    kMoments1,
    kMoments3
};

// Both sets at capacity, 100 random figures of 50 x 50 cells each, loaded as File, Open would
// load them; the main window and the classification window shown. The figures are the same
// from run to run.
void LoadCapacitySets();

// Sets the classification window's controls to measure m.
void ChooseMeasure(Measure m);

// A click on Calculate under measure state.range(0), then the event loop until the list and the
// learning picture are painted; each click compares another test image than the last (the
// first and the second in turn), so each lists other lines and draws another best match. With
// afterLoad every click follows a load, so the learning images are flattened again.
void TimeCalculate(benchmark::State& state, bool afterLoad);
// The same click, each one after the learning set is opened again from a file of the same
// images, through File, Open's own path, and the event loop has run until the open is painted
// and nothing is left to do, as it has by the time the user clicks. Only the click and its
// paints are timed.
void TimeCalculateAfterOpen(benchmark::State& state);
