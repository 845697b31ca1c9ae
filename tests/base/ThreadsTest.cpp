#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/Threads.h"

namespace {

// Work shared by a counter is done once item by item for any number of threads; started comes
// before any call, with the threads made; an exception of a call is thrown again once every
// call that began has returned; and a started that throws leaves the work undone.
TEST(ThreadsTest, SharedWorkIsDoneOnceAndFailuresReachTheCaller) {
    for (const unsigned wanted : {0u, 1u, 2u, 7u, 32u}) {
        SCOPED_TRACE(wanted);
        std::vector<std::atomic<int>> done(5000);
        std::atomic<unsigned> next{0};
        std::atomic<int> calls{0};
        unsigned told = 0;
        std::atomic<bool> workBeforeStarted{false};
        const unsigned made = RunOnThreads(
            wanted,
            [&] {
                if (told == 0)
                    workBeforeStarted = true;
                ++calls;
                for (unsigned i; (i = next++) < done.size();)
                    ++done[i];
            },
            [&](unsigned m) { told = m; });
        EXPECT_EQ(made, told);
        EXPECT_GE(made, 1u);
        EXPECT_LE(made, std::max(1u, wanted));
        EXPECT_FALSE(workBeforeStarted.load());
        EXPECT_GE(calls.load(), 1);
        for (const auto& d : done)
            ASSERT_EQ(d.load(), 1);

        // Every call fails after a while; none may still run when the caller gets the error.
        std::atomic<int> inside{0};
        EXPECT_THROW(RunOnThreads(wanted,
                                  [&] {
                                      ++inside;
                                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                      --inside;
                                      throw std::runtime_error("a call failed");
                                  }),
                     std::runtime_error);
        EXPECT_EQ(inside.load(), 0);

        std::atomic<int> ran{0};
        EXPECT_THROW(
            RunOnThreads(
                wanted, [&] { ++ran; }, [](unsigned) { throw std::logic_error("no start"); }),
            std::logic_error);
        EXPECT_EQ(ran.load(), 0);
    }
}

}  // namespace
