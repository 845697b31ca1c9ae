#pragma once
// Code chosen by the processor it runs on. No -march: the program runs on any x86-64, and the
// loader picks one copy of a function marked so when the program starts: one for processors
// with the popcount instruction and one for the rest.

#if defined(__x86_64__)
#define MORVEX_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define MORVEX_POPCOUNT_CLONES
#endif
