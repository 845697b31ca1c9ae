#include "base/Threads.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

unsigned RunOnThreads(unsigned wanted, const std::function<void()>& work,
                      const std::function<void(unsigned made)>& started) {
    std::exception_ptr first;
    std::mutex firstLock;
    auto keep = [&](std::exception_ptr e) {
        const std::lock_guard<std::mutex> lock(firstLock);
        if (!first)
            first = std::move(e);
    };
    // The threads made wait until all are, so that started comes before any work; they do none
    // when started fails.
    std::atomic<int> go{0};  // 0 waiting, 1 work, -1 return without working
    auto call = [&] {
        go.wait(0);
        if (go.load() < 0)
            return;
        try {
            work();
        } catch (...) {
            keep(std::current_exception());
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(wanted > 1 ? wanted - 1 : 0);
        for (unsigned t = 1; t < wanted; ++t)
            pool.emplace_back(call);
    } catch (const std::system_error&) {
        // The system has no more threads to give (EAGAIN under a memory or process limit):
        // those made do the work.
    } catch (const std::bad_alloc&) {
    }
    const auto made = static_cast<unsigned>(pool.size() + 1);
    int state = 1;
    try {
        if (started)
            started(made);
    } catch (...) {
        keep(std::current_exception());
        state = -1;
    }
    go = state;
    go.notify_all();
    call();
    for (std::thread& t : pool)
        t.join();
    if (first)
        std::rethrow_exception(first);
    return made;
}
