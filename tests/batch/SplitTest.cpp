// morvex-batch split: every image in exactly one of the two sets, with its separator text, the
// same files for the same seed, and each label's share kept with --by-label.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch/Split.h"
#include "imgsets/ImgLabels.h"
#include "imgsets/PackedSet.h"
#include "tests/batch/BatchRun.h"
#include "tests/support/FifoWriter.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// Image n of 1 x 8 cells holds n in binary, so that every image can be told by its cells.
std::string Cells(int n) {
    std::string row;
    for (int bit = 7; bit >= 0; --bit)
        row += (n >> bit & 1) ? '1' : '0';
    return row;
}

// count images, image n's separator text separator(n).
std::string NumberedSet(int count, const std::function<std::string(int)>& separator) {
    std::vector<TestImage> images;
    std::vector<std::string> texts;
    for (int n = 1; n <= count; ++n) {
        images.push_back({Cells(n)});
        texts.push_back(separator(n));
    }
    return WithLabels(SetFileText(images), 1, texts);
}

// The numbers of the images in a split-off set file, with their separator texts.
std::vector<std::pair<int, std::string>> ImagesOf(const std::string& file) {
    std::vector<std::pair<int, std::string>> images;
    TPackedSet set;
    LoadPackedSet(set, file);
    const TSetSeparators separators(file);
    for (uint32_t n = 1; n <= set.Count(); ++n) {
        int number = 0;
        for (int c = 1; c <= 8; ++c)
            number = number * 2 + set.Cell(uint16_t(n), 1, c);
        images.emplace_back(number, std::string(separators.Text(uint16_t(n)).value_or("")));
    }
    return images;
}

TEST(SplitTest, EveryImageGoesToExactlyOneSetWithItsSeparatorText) {
    TempDir dir;
    auto text = [](int n) { return n % 3 ? " label" + std::to_string(n % 4) + "  " : ""; };
    const std::string set = dir.Write("set.img", NumberedSet(40, text));
    const std::string learn = dir.File("learn.img"), test = dir.File("test.img");
    struct Case {
        std::string test;
        std::size_t testCount;
    };
    for (const Case& c : {Case{"10", 10}, Case{"25%", 10}, Case{"12.5%", 5}, Case{"0", 0},
                          Case{"40", 40}, Case{"1%", 0}, Case{"100%", 40}})
        for (const bool byLabel : {false, true}) {
            std::vector<std::string> args = {"split", set, learn, test, "--test", c.test};
            if (byLabel)
                args.push_back("--by-label");
            const BatchRun run = RunBatch(args);
            ASSERT_EQ(run.exitCode, 0) << c.test << run.err;
            EXPECT_EQ(run.out + run.err, "");
            const auto testImages = ImagesOf(test), learnImages = ImagesOf(learn);
            EXPECT_EQ(testImages.size(), c.testCount) << c.test;
            std::set<int> seen;
            for (const auto* part : {&testImages, &learnImages}) {
                int previous = 0;
                for (const auto& [n, separator] : *part) {
                    EXPECT_TRUE(seen.insert(n).second) << "image " << n << " twice";
                    EXPECT_EQ(separator, text(n)) << "image " << n;
                    EXPECT_LT(previous, n) << "the set's order";
                    previous = n;
                }
            }
            EXPECT_EQ(seen.size(), 40u) << c.test;
        }
}

TEST(SplitTest, TheSameSeedGivesTheSameFilesAndAnotherSeedOthers) {
    TempDir dir;
    const std::string set =
        dir.Write("set.img", NumberedSet(30, [](int n) { return std::to_string(n % 3); }));
    auto split = [&](const std::string& seed, bool byLabel) {
        std::vector<std::string> args = {"split",  set,  dir.File("l.img"), dir.File("t.img"),
                                         "--test", "10", "--seed",          seed};
        if (byLabel)
            args.push_back("--by-label");
        EXPECT_EQ(RunBatch(args).exitCode, 0);
        return TempDir::Read(dir.File("t.img")) + TempDir::Read(dir.File("l.img"));
    };
    for (const bool byLabel : {false, true}) {
        EXPECT_EQ(split("42", byLabel), split("42", byLabel));
        EXPECT_NE(split("42", byLabel), split("43", byLabel));
    }
    // Which images a seed picks is fixed by the generator's definition, not by this machine:
    // these are what an implementation of its own in Python gives for a Fisher-Yates shuffle
    // from the last place down, each draw rejecting outputs below 2^64 mod its bound.
    split("18446744073709551615", false);
    std::vector<int> picked;
    for (const auto& [n, separator] : ImagesOf(dir.File("t.img")))
        picked.push_back(n);
    EXPECT_EQ(picked, (std::vector<int>{3, 5, 6, 9, 13, 18, 20, 21, 25, 28}));
}

TEST(SplitTest, TheGeneratorIsSplitMix64) {
    // The reference outputs of SplitMix64 seeded with 1234567.
    TSplitMix64 random(1234567);
    EXPECT_EQ(random.Next(), 6457827717110365317u);
    EXPECT_EQ(random.Next(), 3203168211198807973u);
    EXPECT_EQ(random.Next(), 9817491932198370423u);
}

TEST(SplitTest, ByLabelEachLabelKeepsItsShareWithinOneImage) {
    // Groups of 7, 5, 3, 1 and 0 images of 16, in a mixed order.
    std::vector<uint32_t> groups;
    for (uint32_t g = 0; g < 4; ++g)
        for (uint32_t k = 0; k < std::vector<uint32_t>{7, 5, 3, 1}[g]; ++k)
            groups.push_back(g);
    for (std::size_t i = 0; i < groups.size(); i += 3)
        std::swap(groups[i], groups[groups.size() - 1 - i]);
    const uint32_t count = uint32_t(groups.size());
    for (uint32_t testCount = 0; testCount <= count; ++testCount)
        for (uint64_t seed : {0u, 1u, 99u}) {
            const std::vector<bool> test = ChooseTestImages(count, testCount, seed, groups);
            std::map<uint32_t, int> size, chosen;
            int total = 0;
            for (uint32_t i = 0; i < count; ++i) {
                ++size[groups[i]];
                chosen[groups[i]] += test[i];
                total += test[i];
            }
            EXPECT_EQ(total, int(testCount));
            for (const auto& [g, s] : size)
                EXPECT_LT(std::abs(chosen[g] - double(s) * testCount / count), 1.0)
                    << "group " << g << " of " << s << ", " << testCount << " test images";
        }
}

TEST(SplitTest, WhatCannotBeSplitIsRefusedAndNothingIsWritten) {
    TempDir dir;
    const std::string set = dir.Write("set.img", NumberedSet(5, [](int) { return ""; }));
    const std::string learn = dir.Write("learn.img", "old"), test = dir.Write("test.img", "old");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const std::string usage = "\nmorvex-batch: try 'morvex-batch split --help'\n";
    const Case cases[] = {
        {{set, learn, test}, 2, "morvex-batch: split: --test N or --test P% is needed" + usage},
        {{set, learn, "--test", "1"},
         2,
         "morvex-batch: split: SET, LEARN-OUT and TEST-OUT are needed" + usage},
        {{set, learn, test, "--test", "6"},
         2,
         "morvex-batch: split: --test takes a count from 0 to the 5 images of SET, or a share "
         "from 0% to 100%, not '6'" +
             usage},
        {{set, learn, test, "--test", "101%"},
         2,
         "morvex-batch: split: --test takes a count from 0 to the 5 images of SET, or a share "
         "from 0% to 100%, not '101%'" +
             usage},
        {{set, learn, test, "--test", "1", "--seed", "-1"},
         2,
         "morvex-batch: split: --seed takes a whole number from 0 to 18446744073709551615, not "
         "'-1'" +
             usage},
        {{set, learn, learn, "--test", "1"},
         2,
         "morvex-batch: split: LEARN-OUT and TEST-OUT are the same file" + usage},
        {{dir.File("none.img"), learn, test, "--test", "1"},
         1,
         "morvex-batch: " + dir.File("none.img") + ": File not found\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"split"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(TempDir::Read(learn) + TempDir::Read(test), "oldold");
    }
    // A set typed with LF line ends: its separator lines run on past the LFs.
    const std::string lf = dir.Write("lf.img", "2 1 2\r\nx\n01\n\n10\r\n");
    const BatchRun run = RunBatch({"split", lf, learn, test, "--test", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + lf +
                           ": image 1's separator line runs over a lone LF, which the reader "
                           "does not end lines at; see morvex-batch check\n");
    EXPECT_EQ(TempDir::Read(learn) + TempDir::Read(test), "oldold");
}

// The set is read once for its cells and its separator lines: what the reader refuses is said
// first, and a pipe, which keeps no bytes to take the separator texts from, is refused after.
TEST(SplitTest, APipeIsRefusedAfterWhatTheReaderRefusesOfIt) {
    TempDir dir;
    const std::string fifo = dir.File("set.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string learn = dir.File("learn.img"), test = dir.File("test.img");
    struct Case {
        std::string bytes, error;
    };
    for (const Case& c : {Case{"x 1 8\r\n\r\n00000001\r\n", "Invalid numeric input"},
                          Case{"1 51 8\r\n", "Image set too large: at most 50 x 50 cells"},
                          Case{NumberedSet(3, [](int) { return "a"; }), "File access denied"}}) {
        FifoWriter writer(fifo, c.bytes);
        const BatchRun run = RunBatch({"split", fifo, learn, test, "--test", "1"});
        writer.Finish();
        EXPECT_EQ(run.exitCode, 1) << c.error;
        EXPECT_EQ(run.err, "morvex-batch: " + fifo + ": " + c.error + "\n");
        EXPECT_FALSE(std::filesystem::exists(learn) || std::filesystem::exists(test));
    }
}

}  // namespace
