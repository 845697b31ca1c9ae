#pragma once
// What morvex-batch says while it waits for the lock of a set that another program writes.

#include <functional>
#include <string>

// A waiting callback for TFileLock (base/FileLock.h) that says once, on standard error, that
// file is being written by another program and how long this one waits at most.
std::function<void()> LockWaitNote(const std::string& file);
