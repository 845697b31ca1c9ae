#pragma once
// morvex-batch split: a set's images shared out between a learning set and a test set, at
// random but the same on every machine for the same seed.

#include <cstdint>
#include <string>
#include <vector>

#include "batch/Console.h"

// The generator behind the choice: SplitMix64, whose output for a seed is fixed by its
// definition (Steele, Lea and Flood), so that a seed gives the same split everywhere.
class TSplitMix64 {
public:
    explicit TSplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // A number from 0 to bound - 1, each as likely: outputs below 2^64 mod bound are drawn
    // again, so that the rest divides evenly.
    uint64_t Below(uint64_t bound) {
        const uint64_t reject = (0 - bound) % bound;
        uint64_t x;
        do
            x = Next();
        while (x < reject);
        return x % bound;
    }

private:
    uint64_t state_;
};

// Which of count images go to the test set: testCount of them, chosen by seed. groups, when
// not empty, gives each image's group (its label); then each group gives its share of the test
// images to within one image: floor(size * testCount / count), and one more to the groups
// with the largest remainders (the earliest group first among equal ones), so that the shares
// add up to testCount. The result holds count flags, true for a test image.
std::vector<bool> ChooseTestImages(uint32_t count, uint32_t testCount, uint64_t seed,
                                   const std::vector<uint32_t>& groups);

// split SET LEARN-OUT TEST-OUT --test N|P% [--seed S] [--by-label]
extern const TSubcommand kSplitCommand;
// What split does once its command line has been understood; returns the exit status.
int RunSplit(const TSubcommandLine& line);
