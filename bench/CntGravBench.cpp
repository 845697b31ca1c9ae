// One full Calculate of the classification window at capacity: the test image against 100
// learning images of 50 x 50 cells, through BitBtnCalcClick with both windows shown on Qt's
// offscreen platform: flattening the test image, the measure, the 100 list lines, the best
// index and the drawing of the best learning image in the main window, then the event loop
// until the list and the picture are painted. Beside it, the parts on their own: the list
// filling (line by line and in one batch), the list's repaint, the line texts, the drawing,
// and a Calculate just after a load (the learning images flattened again).

#include <QApplication>
#include <QListView>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/CapacitySets.h"
#include "bench/GuiBenchMain.h"
#include "bench/Variants.h"
#include "classify/ValueText.h"
#include "forms/AppForms.h"
#include "forms/CntGravU.h"
#include "forms/UnitClass.h"
#include "gui/Application.h"

namespace {

const char* const kNames[] = {"Minkowski/M=1", "Minkowski/M=2", "Minkowski/M=3",
                              "Moments/M=2",   "Hamming",       "Tanimoto"};

// The click and then the event loop until the list and the learning picture are painted, as
// the user sees the result.
void Calculate(benchmark::State& state, bool afterLoad) {
    state.SetLabel(kNames[state.range(0)]);
    TimeCalculate(state, afterLoad);
}

[[maybe_unused]] const int kCalculateVariants =
    RegisterVariants(Calculate, {{"BM_Calculate", false}, {"BM_CalculateAfterLoad", true}},
                     [](benchmark::internal::Benchmark* b) {
                         b->DenseRange(kMinkowski1, kTanimoto)->Unit(benchmark::kMicrosecond);
                     });

// The list part of a Calculate: emptying it and appending 100 lines one by one, as Calculate
// does, and the same lines in one batch for comparison.
void BM_ListFill(benchmark::State& state) {
    for (auto _ : state) {
        FormCntGrav->ListBoxDists->Clear();
        for (uint16_t n = 1; n <= kMaxImages; ++n)
            FormCntGrav->ListBoxDists->Add(DtLine(n, n * 0.125));
    }
}
BENCHMARK(BM_ListFill)->Unit(benchmark::kMicrosecond);

void BM_ListFillBatch(benchmark::State& state) {
    std::vector<std::string> lines;
    for (auto _ : state) {
        FormCntGrav->ListBoxDists->Clear();
        lines.clear();
        for (uint16_t n = 1; n <= kMaxImages; ++n)
            lines.push_back(DtLine(n, n * 0.125));
        FormCntGrav->ListBoxDists->AddLines(lines);
    }
}
BENCHMARK(BM_ListFillBatch)->Unit(benchmark::kMicrosecond);

// The texts alone, without a list: what both fillings above include.
void BM_LineTexts(benchmark::State& state) {
    for (auto _ : state)
        for (uint16_t n = 1; n <= kMaxImages; ++n)
            benchmark::DoNotOptimize(DtLine(n, n * 0.125));
}
BENCHMARK(BM_LineTexts)->Unit(benchmark::kMicrosecond);

// The drawing part: the best learning image in the main window, painted.
void BM_DrawBestImage(benchmark::State& state) {
    for (auto _ : state) {
        DrawSetImg(37, LS);
        PaintDone();
    }
}
BENCHMARK(BM_DrawBestImage)->Unit(benchmark::kMicrosecond);

}  // namespace

void PrepareBenchmarks() {
    LoadCapacitySets();
}
namespace {

// The list's share of a painted Calculate: its repaint alone, and the filling with the paint.
void BM_ListPaint(benchmark::State& state) {
    FormCntGrav->BitBtnCalc->Click();
    PaintDone();
    for (auto _ : state) {
        FormCntGrav->ListBoxDists->Widget<QListView>()->viewport()->update();
        PaintDone();
    }
}
BENCHMARK(BM_ListPaint)->Unit(benchmark::kMicrosecond);

void BM_ListFillPainted(benchmark::State& state) {
    for (auto _ : state) {
        FormCntGrav->ListBoxDists->Clear();
        for (uint16_t n = 1; n <= kMaxImages; ++n)
            FormCntGrav->ListBoxDists->Add(DtLine(n, n * 0.125));
        PaintDone();
    }
}
BENCHMARK(BM_ListFillPainted)->Unit(benchmark::kMicrosecond);

}  // namespace
