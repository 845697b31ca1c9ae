// morvex-batch's start: whole program runs, each beside its reference in the same run.
//
// Help, classify of a tiny pair of sets and evaluate of a tiny set, beside a plain C++ program
// (bench_plainread) that reads the same files and prints a line: the sets are so small that
// the comparing takes no time, so what is left is starting, reading and ending, the cost a
// script pays for every call. Then export and import of a tiny set's pictures through
// morvex-batch, which starts morvex-batch-pictures in its own place, beside the picture
// program started directly: the difference is what that extra step costs.
//
// With MORVEX_BATCH_BEFORE naming another build of morvex-batch (an older one, say), each case
// is run with that program too, in the same run. Standard output goes to /dev/null; the figure
// to read is each case's ratio to its reference.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BatchSupport.h"

namespace {

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/morvex-bench-start-" +
           std::to_string(::getpid());
}

// The files of every case, made once in a folder of their own: two labelled sets of 8 x 8
// cells at random (20 learning images, 10 test images) and the test set's pictures.
struct Files {
    std::string folder = TempFolder();
    std::string learn = folder + "/learn.img", test = folder + "/test.img";
    std::string pictures = folder + "/pictures", exported = folder + "/exported";

    Files() {
        std::filesystem::create_directories(folder);
        Write(learn, 20, 5);
        Write(test, 10, 6);
        if (!RunQuiet({MORVEX_PICTURES, "export", test, pictures}))
            std::abort();
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    static void Write(const std::string& file, int count, unsigned seed) {
        std::mt19937 rng(seed);
        TSetText text(count, 8, 8);
        for (int n = 0; n < count; ++n) {
            const std::string label = std::to_string(rng() % 3);
            TBinImg img{};
            for (int r = 1; r <= 8; ++r)
                for (int c = 1; c <= 8; ++c)
                    img(r, c) = rng() % 2 ? 1 : 0;
            text.Add(img, label);
        }
        text.Write(file);
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

struct Case {
    const char* name;
    // The command line after the program's name, and the reference: which program runs
    // what in its place.
    std::vector<std::string> (*args)(const Files&);
    const char* reference;
    std::vector<std::string> (*referenceArgs)(const Files&);
};

const Case kCases[] = {
    {"Help", [](const Files&) { return std::vector<std::string>{"--help"}; }, MORVEX_PLAIN_READ,
     [](const Files&) { return std::vector<std::string>{}; }},
    {"Classify",
     [](const Files& f) {
         return std::vector<std::string>{"classify", f.learn, f.test};
     },
     MORVEX_PLAIN_READ,
     [](const Files& f) {
         return std::vector<std::string>{f.learn, f.test};
     }},
    {"Evaluate",
     [](const Files& f) {
         return std::vector<std::string>{"evaluate", f.learn};
     },
     MORVEX_PLAIN_READ, [](const Files& f) { return std::vector<std::string>{f.learn}; }},
    {"Export",
     [](const Files& f) {
         return std::vector<std::string>{"export", f.test, f.exported, "--force"};
     },
     MORVEX_PICTURES, nullptr},
    {"Import",
     [](const Files& f) {
         return std::vector<std::string>{"import", "--rows", "8", "--cols", "8", f.pictures};
     },
     MORVEX_PICTURES, nullptr},
};

// Each case as morvex-batch runs it, then its reference, then the other build's run.
[[maybe_unused]] const bool kRegistered = [] {
    const char* before = std::getenv("MORVEX_BATCH_BEFORE");
    for (const Case& c : kCases) {
        const auto add = [&c](const std::string& name, std::string program, bool reference) {
            benchmark::RegisterBenchmark(
                name.c_str(),
                [&c, program, reference](benchmark::State& state) {
                    const Files& files = TheFiles();
                    std::vector<std::string> args =
                        reference && c.referenceArgs ? c.referenceArgs(files) : c.args(files);
                    args.insert(args.begin(), program);
                    TimeRuns(state, args);
                })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add(std::string(c.name) + "/morvex-batch", MORVEX_BATCH, false);
        add(std::string(c.name) +
                "/reference:" + std::filesystem::path(c.reference).filename().native(),
            c.reference, true);
        if (before && *before)
            add(std::string(c.name) + "/before", before, false);
    }
    return true;
}();

}  // namespace
