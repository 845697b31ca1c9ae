#include "base/Threads.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// What the calls of one RunOnThreads share. The threads own it with the caller: a thread the
// system runs only after the work is done finds the door closed and returns without touching
// the caller's work, so the caller need not wait for it.
struct TCallsShared {
    std::mutex lock;
    std::condition_variable changed;
    int state = 0;        // 0 waiting for started, 1 open, -1 closed
    unsigned inside = 0;  // calls of work running
    const std::function<void()>* work = nullptr;
    std::exception_ptr first;
};

void CallWork(TCallsShared& s) {
    {
        std::unique_lock<std::mutex> lock(s.lock);
        s.changed.wait(lock, [&] { return s.state != 0; });
        if (s.state < 0)
            return;
        ++s.inside;
    }
    std::exception_ptr error;
    try {
        (*s.work)();
    } catch (...) {
        error = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(s.lock);
    if (error && !s.first)
        s.first = std::move(error);
    if (--s.inside == 0)
        s.changed.notify_all();
}

}  // namespace

unsigned RunOnThreads(unsigned wanted, const std::function<void()>& work,
                      const std::function<void(unsigned made)>& started) {
    auto shared = std::make_shared<TCallsShared>();
    shared->work = &work;
    // The threads made wait until all are, so that started comes before any work; they do none
    // when started fails. They are not joined: one that the system has not run yet when the
    // work is done (on a machine busy with other work, a new thread may wait milliseconds for
    // a processor) must not keep the caller waiting.
    unsigned made = 1;
    try {
        for (unsigned t = 1; t < wanted; ++t, ++made)
            std::thread([shared] { CallWork(*shared); }).detach();
    } catch (const std::system_error&) {
        // The system has no more threads to give (EAGAIN under a memory or process limit):
        // those made do the work.
    } catch (const std::bad_alloc&) {
    }
    int state = 1;
    std::exception_ptr startError;
    try {
        if (started)
            started(made);
    } catch (...) {
        startError = std::current_exception();
        state = -1;
    }
    {
        const std::lock_guard<std::mutex> lock(shared->lock);
        shared->state = state;
    }
    shared->changed.notify_all();
    CallWork(*shared);
    std::unique_lock<std::mutex> lock(shared->lock);
    shared->state = -1;
    shared->changed.wait(lock, [&] { return shared->inside == 0; });
    if (startError)
        std::rethrow_exception(startError);
    if (shared->first)
        std::rethrow_exception(shared->first);
    return made;
}
