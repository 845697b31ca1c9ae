#pragma once
// Work shared by several threads where the system may refuse to make them: under a memory or
// process limit a thread that cannot be made is done without, and the work runs on those that
// could be made, the calling thread always among them.

#include <functional>

// Calls work on up to `wanted` threads at once, the calling thread one of them, and returns
// once the calling thread's call has returned and every other call that began has too: a
// thread the system has not run by then makes no call, so the caller never waits for a
// processor to come free for a thread with nothing left to do. work must therefore share out
// what is to be done as it goes (a shared counter), so that any number of calls does all of
// it. started(made), when given, is called on the calling thread once the threads are made and
// before any call of work begins. Of the exceptions the calls throw, the first is thrown again
// after all have returned. Returns the number of threads made, the calling thread included (1
// to wanted; 1 when wanted is 0).
unsigned RunOnThreads(unsigned wanted, const std::function<void()>& work,
                      const std::function<void(unsigned made)>& started = {});
