#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "base/Threads.h"

namespace {

// The pages are asked for around bytes that are already written, from a block's middle to its
// end and across pieces of several threads: not one byte may change, and a block written after
// its room was reserved keeps what was written.
TEST(ThreadsTest, PopulatedPagesKeepEveryByte) {
    for (const unsigned threads : {1u, 3u, 8u}) {
        std::vector<uint64_t> v(3'000'001);
        std::iota(v.begin(), v.end(), uint64_t{7});
        PopulatePages(v.data() + 13, (v.size() - 13) * sizeof(uint64_t), threads);
        PopulatePages(v.data() + 1, 5, threads);
        PopulatePages(nullptr, 0, threads);
        for (std::size_t i = 0; i < v.size(); ++i)
            ASSERT_EQ(v[i], i + 7) << threads << " threads, word " << i;

        std::vector<uint64_t> fresh = {1, 2, 3};
        ReserveFresh(fresh, 2'500'000, threads);
        EXPECT_TRUE(fresh.empty());
        EXPECT_GE(fresh.capacity(), 2'500'000u);
        fresh.assign(2'500'000, 5);
        EXPECT_EQ(std::accumulate(fresh.begin(), fresh.end(), uint64_t{0}), 12'500'000u);
    }
}

}  // namespace
