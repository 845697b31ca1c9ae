#include "batch/ErrorLines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "base/Errors.h"
#include "batch/ExitStatus.h"
#include "batch/FileErrors.h"
#include "batch/StandardStreams.h"

void ErrLine(std::string_view text) {
    FlushOut();  // what was printed before the fault comes first in a shared log
    std::string line = std::string(kProgramName) + ": ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void ErrLine(std::string_view name, std::string_view text) {
    std::string line(name);
    line += ": ";
    line += text;
    ErrLine(line);
}

namespace {

// The line for memory that ran out, copied by the innermost activity that the exception left
// into room of its own: nothing may be allocated while memory is short.
char outOfMemoryLine[4096];
std::size_t outOfMemoryLength = 0;

// "name: out of memory while doing" on standard error, without allocating.
void OutOfMemoryLine(std::string_view name, std::string_view doing) {
    FlushOut();  // what was printed before the fault comes first in a shared log
    std::fputs(kProgramName, stderr);
    std::fputs(": ", stderr);
    std::fwrite(name.data(), 1, name.size(), stderr);
    std::fputs(doing.empty() ? ": out of memory" : ": out of memory while ", stderr);
    std::fwrite(doing.data(), 1, doing.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace

TActivity::TActivity(std::string file, std::string doing)
    : file_(std::move(file)), doing_(std::move(doing)), exceptions_(std::uncaught_exceptions()) {
    outOfMemoryLength = 0;
}

TActivity::~TActivity() {
    if (std::uncaught_exceptions() <= exceptions_ || outOfMemoryLength != 0)
        return;
    // file_ NUL doing_, cut to the room there is.
    const std::size_t name = std::min(file_.size(), sizeof outOfMemoryLine / 2);
    const std::size_t doing = std::min(doing_.size(), sizeof outOfMemoryLine - name - 1);
    std::memcpy(outOfMemoryLine, file_.data(), name);
    outOfMemoryLine[name] = '\0';
    std::memcpy(outOfMemoryLine + name + 1, doing_.data(), doing);
    outOfMemoryLength = name + 1 + doing;
}

bool FileStepDone(const std::string& file, const std::string& doing,
                  const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const InOutError& e) {
        ErrLine(file, ShellErrorText(e, file));
        return false;
    } catch (const MorvexError& e) {
        ErrLine(file, e.what());
        return false;
    } catch (const std::bad_alloc&) {
        OutOfMemoryLine(file, doing);
        return false;
    }
}

bool FileStepDone(const std::string& file, const std::function<void()>& step) {
    return FileStepDone(file, "working on it", step);
}

void ActivityOutOfMemoryLine(std::string_view name) {
    // Memory that ran out outside a file's step: the activity it ended names the file.
    if (outOfMemoryLength == 0) {
        OutOfMemoryLine(name, {});
    } else {
        const std::string_view line(outOfMemoryLine, outOfMemoryLength);
        const std::size_t nul = line.find('\0');
        OutOfMemoryLine(line.substr(0, nul), line.substr(nul + 1));
    }
}
