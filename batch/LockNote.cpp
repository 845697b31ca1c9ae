/*
 * Each callback keeps its own copy of the file name and its own flag, so it outlives the caller's
 * string and only its first call prints.
 */
#include "batch/LockNote.h"

#include <utility>

#include "base/FileLock.h"
#include "batch/Console.h"

std::function<void()> LockWaitNote(const std::string& file) {
    return [file, told = false]() mutable {
        if (!std::exchange(told, true))
            ErrLine(file, "waiting for another program that is writing it (at most " +
                              std::to_string(TFileLock::kWriterWait.count() / 1000) + " seconds)");
    };
}
