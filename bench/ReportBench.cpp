// morvex-batch report on a set of handwriting size: 1 000 test images of 28 x 28 against
// 10 000 learning images, beside evaluate and classify of the same pairs, as the user waits for
// each (the program started, both files read, every pair compared, the output written), on one
// core and on all; the page's size is a counter. Aim: the report within 1.5 times evaluate's
// time on all cores and within twice it on one, the page under 5 MB at the default limit. The
// start of each, one image against one, is timed beside the other's. Hold-one-out on the 10 000
// learning images is timed once for report and evaluate. And hold-one-out on 3 000 images each
// labelled by a number of its own, beside the same images labelled by their strokes: a label per
// image must cost about what the pairs cost, not a matrix of every label by every label.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BatchSupport.h"
#include "imgsets/ImgSets.h"

namespace {

// Strokes on a blank ground, so that the images look like and compare like handwriting: a few
// thick lines at random angles through the middle of the field. Each image is labelled with
// its number of strokes, so that the report has its figures and evaluate has labels to count;
// with ids, by its own number instead.
void WriteSet(const std::string& file, int count, std::mt19937& rng, bool ids = false) {
    TSetText text(count, 28, 28);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int n = 0; n < count; ++n) {
        TBinImg img{};
        const int strokes = 2 + int(rng() % 3);
        for (int s = 0; s < strokes; ++s) {
            const double x0 = 6 + 16 * u(rng), y0 = 6 + 16 * u(rng);
            const double x1 = 6 + 16 * u(rng), y1 = 6 + 16 * u(rng);
            for (int t = 0; t <= 40; ++t) {
                const double x = x0 + (x1 - x0) * t / 40, y = y0 + (y1 - y0) * t / 40;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        img(int(y) + dy + 1, int(x) + dx + 1) = 1;
            }
        }
        text.Add(img, std::to_string(ids ? n + 1 : strokes));
    }
    text.Write(file);
}

struct Files {
    TBenchFolder folder{"morvex-report-bench"};
    std::string learn = folder.File("learn.img"), test = folder.File("test.img"),
                page = folder.File("page.html"), strokes = folder.File("strokes.img"),
                ids = folder.File("ids.img"), one = folder.File("one.img");
    Files() {
        std::mt19937 rng(7);
        WriteSet(learn, 10000, rng);
        WriteSet(test, 1000, rng);
        // The same 3 000 images twice, labelled both ways.
        std::mt19937 same(11), again(11);
        WriteSet(strokes, 3000, same);
        WriteSet(ids, 3000, again, true);
        WriteSet(one, 1, same);
    }
};

Files& Data() {
    static Files files;
    return files;
}

std::string Jobs(const benchmark::State& state) {
    return std::to_string(state.range(1) == 0 ? 1
                                              : std::max(1u, std::thread::hardware_concurrency()));
}

// Each measure's name and its options.
const char* const kMeasures[][3] = {{"hamming", "--measure", "hamming"},
                                    {"minkowski M = 2", "--order", "2"},
                                    {"tanimoto", "--measure", "tanimoto"}};

// Runs morvex-batch with args on every iteration, on one core or all as range(1) says; where it
// writes the page, the page's size is a counter.
void Time(benchmark::State& state, const std::string& measure, std::vector<std::string> args) {
    state.SetLabel(measure + ", jobs " + Jobs(state));
    args.insert(args.end(), {"--jobs", Jobs(state), "--quiet"});
    TimeRuns(state, BatchArgs(args));
    if (args.front() == "report") {
        struct stat st {};
        ::stat(Data().page.c_str(), &st);
        state.counters["page_MB"] = double(st.st_size) / 1e6;
    }
}

// range(0): the measure (Hamming, Minkowski M = 2, Tanimoto); range(1): one core or all.
void BM_Classify(benchmark::State& state) {
    const auto& m = kMeasures[state.range(0)];
    Time(state, m[0], {"classify", Data().learn, Data().test, m[1], m[2]});
}

void BM_Evaluate(benchmark::State& state) {
    const auto& m = kMeasures[state.range(0)];
    Time(state, m[0], {"evaluate", Data().learn, Data().test, m[1], m[2]});
}

void BM_Report(benchmark::State& state) {
    const auto& m = kMeasures[state.range(0)];
    Time(state, m[0], {"report", Data().learn, Data().test, m[1], m[2], "-o", Data().page});
}

// Hold-one-out: each of the 10 000 learning images against the 9 999 others.
void BM_EvaluateHoldOneOut(benchmark::State& state) {
    Time(state, "hamming", {"evaluate", Data().learn, "--measure", "hamming"});
}

void BM_ReportHoldOneOut(benchmark::State& state) {
    Time(state, "hamming", {"report", Data().learn, "--measure", "hamming", "-o", Data().page});
}

// range(0): labelled by strokes (3 labels) or by ids (3 000), for evaluate (0, 1) or report
// (2, 3); range(1): one core or all.
void BM_ManyLabels(benchmark::State& state) {
    const bool ids = state.range(0) % 2 == 1;
    const std::string& set = ids ? Data().ids : Data().strokes;
    std::vector<std::string> args = {"evaluate", set, "--measure", "hamming"};
    if (state.range(0) >= 2)
        args = {"report", set, "--measure", "hamming", "-o", Data().page};
    Time(state, ids ? "3000 labels" : "3 labels", args);
}

// The start alone, one image against one: evaluate, and report with its page of one row.
void BM_Start(benchmark::State& state) {
    if (state.range(0) == 0)
        Time(state, "one image", {"evaluate", Data().one, Data().one});
    else
        Time(state, "one image", {"report", Data().one, Data().one, "-o", Data().page});
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Start)->ArgsProduct({{0, 1}, {0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Classify)->Apply(Cases);
BENCHMARK(BM_Evaluate)->Apply(Cases);
BENCHMARK(BM_Report)->Apply(Cases);
// Once each: a hold-one-out takes ten times the pairs.
void HoldOneOut(benchmark::internal::Benchmark* b) {
    b->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}
BENCHMARK(BM_EvaluateHoldOneOut)->Apply(HoldOneOut);
BENCHMARK(BM_ReportHoldOneOut)->Apply(HoldOneOut);
BENCHMARK(BM_ManyLabels)
    ->ArgsProduct({{0, 1, 2, 3}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
