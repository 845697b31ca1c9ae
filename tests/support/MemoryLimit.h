#pragma once
// Memory limits for the time of one run, as `ulimit -v` sets them. A program built with
// AddressSanitizer reserves terabytes of address space as it starts, which any such limit
// refuses: tests that set one skip themselves in that build.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define MORVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVEX_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef MORVEX_ADDRESS_SANITIZER
constexpr bool kMemoryLimitsWork = false;
#else
constexpr bool kMemoryLimitsWork = true;
#endif

// Runs body in a child process whose address space is limited to bytes, and returns the exit
// status it ends with (body's result; 100 for an exception; -1 when it was killed).
inline int RunUnderMemoryLimit(rlim_t bytes, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
        int code = 100;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
