// morvex-batch classify at capacity: 100 test images against 100 learning images of 50 x 50
// under each measure, through the routine the program and the classification window share,
// as the summary and as --table, beside one calculation (one test image, as one Calculate of
// the window, and its kernel alone) and beside the whole program run on the same two files, as
// the user waits for it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BatchSupport.h"
#include "bench/Variants.h"
#include "classify/Calculation.h"
#include "classify/ValueText.h"
#include "imgsets/ImgSets.h"

namespace {

struct Choice {
    const char* name;
    TMeasureChoice choice;
    const char* options;  // the same measure on the command line
};
const Choice kChoices[] = {
    {"Minkowski1", {TMeasure::Minkowski, 1, false}, "--order 1"},
    {"Minkowski2", {TMeasure::Minkowski, 2, false}, "--order 2"},
    {"Minkowski3", {TMeasure::Minkowski, 3, false}, "--order 3"},
    {"Hamming", {TMeasure::Hamming, 1, false}, "--measure hamming"},
    {"Tanimoto", {TMeasure::Tanimoto, 1, false}, "--measure tanimoto"},
    {"Moments1", {TMeasure::Minkowski, 1, true}, "--moments"},
};

// Two random sets at capacity, in memory and as files for the program.
struct Capacity {
    TImgBank learn{}, test{};
    TBenchFolder folder{"morvex-bench"};
    std::string learnFile = folder.File("learn.img"), testFile = folder.File("test.img");

    Capacity() {
        std::mt19937 rng(42);
        Fill(learn, learnFile, rng);
        Fill(test, testFile, rng);
    }
    static void Fill(TImgBank& bank, const std::string& file, std::mt19937& rng) {
        TSetText text(kMaxImages, kMaxRows, kMaxCols);
        for (int n = 1; n <= kMaxImages; ++n) {
            const unsigned density = 20 + rng() % 60;
            for (int r = 1; r <= kMaxRows; ++r)
                for (int c = 1; c <= kMaxCols; ++c)
                    bank[n](r, c) = (rng() % 100) < density;
            text.Add(bank[n]);
        }
        text.Write(file);
    }
};

Capacity& Data() {
    static Capacity data;
    return data;
}

// The summary the program prints needs only the values, and the text of each test image's best
// line, made from its value.
struct SummarySink {
    double values[kMaxImages];
    TLineSink Sink() {
        return [this](const TResultLine& line) { values[line.N - 1] = line.Value; };
    }
};

// The whole table: the learning set prepared once, then every test image, as the program's
// summary (texts skipped but the best's) or --table (every line's text made).
void ClassifyTable(benchmark::State& state, TLineTexts texts) {
    Capacity& d = Data();
    const Choice& c = kChoices[state.range(0)];
    state.SetLabel(c.name);
    auto learn = std::make_unique<TLearningSet>();
    auto test = std::make_unique<TTestVector>();
    SummarySink summary;
    const TLineSink sink = summary.Sink();
    for (auto _ : state) {
        learn->SetImages(d.learn, kMaxImages, kMaxRows, kMaxCols);
        for (int n = 1; n <= kMaxImages; ++n) {
            test->Set(d.test[n], kMaxRows, kMaxCols);
            const uint16_t best = CalculateLines(*test, *learn, c.choice, sink, texts);
            if (texts == TLineTexts::Skipped)
                benchmark::DoNotOptimize(ResultLineText(c.choice, best, summary.values[best - 1]));
            benchmark::DoNotOptimize(best);
        }
    }
}

// The six measure choices, the microseconds of a table or a Calculate.
void EveryChoice(benchmark::internal::Benchmark* b) {
    b->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
}
[[maybe_unused]] const int kTableVariants = RegisterVariants(
    ClassifyTable,
    {{"BM_ClassifyTable", TLineTexts::Skipped}, {"BM_ClassifyTableAllTexts", TLineTexts::Made}},
    EveryChoice);

// One test image against the prepared learning set: one Calculate of the window (every line's
// text made), and its kernel alone (texts skipped, as a table's summary has them).
void CalculateOneImage(benchmark::State& state, TLineTexts texts) {
    Capacity& d = Data();
    const Choice& c = kChoices[state.range(0)];
    state.SetLabel(c.name);
    auto learn = std::make_unique<TLearningSet>();
    learn->SetImages(d.learn, kMaxImages, kMaxRows, kMaxCols);
    auto test = std::make_unique<TTestVector>();
    SummarySink summary;
    const TLineSink sink = summary.Sink();
    for (auto _ : state) {
        test->Set(d.test[1], kMaxRows, kMaxCols);
        benchmark::DoNotOptimize(CalculateLines(*test, *learn, c.choice, sink, texts));
    }
}
[[maybe_unused]] const int kOneImageVariants =
    RegisterVariants(CalculateOneImage,
                     {{"BM_CalculateOneImage", TLineTexts::Made},
                      {"BM_CalculateOneImageValues", TLineTexts::Skipped}},
                     EveryChoice);

// Where a table's time goes besides the measures: the window's text of each of its 10,000
// lines, made by the shared routine whether or not the line is printed.
void BM_TableLineTexts(benchmark::State& state) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(0, 50);
    std::vector<double> values(kMaxImages * kMaxImages);
    for (double& v : values)
        v = value(rng);
    for (auto _ : state) {
        for (int k = 0; k < kMaxImages * kMaxImages; ++k)
            benchmark::DoNotOptimize(DtLine(static_cast<uint16_t>(k % kMaxImages + 1), values[k]));
    }
}
BENCHMARK(BM_TableLineTexts)->Unit(benchmark::kMicrosecond);

// The program itself on the two files: start, read both, classify, print the summary.
void BM_ProgramRun(benchmark::State& state) {
    Capacity& d = Data();
    const Choice& c = kChoices[state.range(0)];
    state.SetLabel(c.name);
    TimeRuns(state, BatchArgs({"classify", d.learnFile, d.testFile}, c.options));
}
BENCHMARK(BM_ProgramRun)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
