#pragma once
// The shared main of the window benchmarks: a fresh program on the offscreen platform (unless
// the caller chose another), its five windows created, then the benchmarks.

// Defined by each window benchmark: readies what its benchmarks need once the windows exist.
void PrepareBenchmarks();
