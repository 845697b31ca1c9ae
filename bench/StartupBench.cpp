// Start to the first painted window: Morvex beside an empty Qt window and beside the same
// window showing one line of text in the program's font, each started afresh as its own
// process with bench_firstpaint preloaded, which ends it once its first window is painted.
// Runs on the display of the environment (an X server for the figures a user sees;
// QT_QPA_PLATFORM=offscreen gives the work without a window system).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

void StartToFirstPaint(benchmark::State& state, std::vector<std::string> argv) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.emplace_back(std::string("LD_PRELOAD=") + MORVEX_FIRST_PAINT);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) {
            state.SkipWithError("cannot start the program");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not end at its first paint");
            return;
        }
    }
}

void BM_StartMorvex(benchmark::State& state) {
    StartToFirstPaint(state, {MORVEX_PROGRAM});
}
BENCHMARK(BM_StartMorvex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_StartEmptyWindow(benchmark::State& state) {
    StartToFirstPaint(state, {MORVEX_EMPTY_WINDOW});
}
BENCHMARK(BM_StartEmptyWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_StartLabelWindow(benchmark::State& state) {
    StartToFirstPaint(state, {MORVEX_EMPTY_WINDOW, "label"});
}
BENCHMARK(BM_StartLabelWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
