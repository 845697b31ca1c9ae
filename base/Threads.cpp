#include "base/Threads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

void PopulatePages(void* p, std::size_t bytes, unsigned threads) {
#if defined(MADV_POPULATE_WRITE)
    if (p == nullptr || bytes == 0)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The whole pages the bytes lie on: every one belongs to the block, which is mapped
    // writable, so populating them changes no byte of it.
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const std::uintptr_t to =
        (reinterpret_cast<std::uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
    // Pieces of a megabyte or more, so that a thread is worth its start.
    constexpr std::uintptr_t kPiece = std::uintptr_t{1} << 20;
    const auto pieces = static_cast<unsigned>(
        std::clamp<std::uintptr_t>((to - from) / kPiece, 1, std::max(1u, threads)));
    const std::uintptr_t step = ((to - from) / pieces + page - 1) & ~(page - 1);
    std::atomic<unsigned> next{0};
    auto populate = [&] {
        for (unsigned k; (k = next++) < pieces;) {
            const std::uintptr_t a = from + k * step;
            const std::uintptr_t b = k + 1 == pieces ? to : std::min(to, a + step);
            if (a < b)
                ::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
        }
    };
    if (pieces == 1)
        populate();
    else
        RunOnThreads(pieces, populate);
#else
    (void)p;
    (void)bytes;
    (void)threads;
#endif
}
