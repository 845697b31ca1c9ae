// A full redraw of the drawing window, which runs on every mouse event with a button held:
// one black fill of the picture, then one white fill per figure cell. At 50 x 50 with every
// cell set that is 2,500 fills, the most a redraw can do; 10 x 10 is the size the dialog
// offers first.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/GuiBenchMain.h"
#include "forms/AppForms.h"
#include "forms/DrawImgU.h"
#include "gui/Application.h"

namespace {

void Fill(uint8_t rows, uint8_t cols, uint8_t value) {
    FormDrawImg->rows = rows;
    FormDrawImg->cols = cols;
    std::memset(FormDrawImg->image.Cells, value, sizeof FormDrawImg->image.Cells);
}

void BM_RedrawDrawing(benchmark::State& state) {
    Fill(uint8_t(state.range(0)), uint8_t(state.range(0)), uint8_t(state.range(1)));
    for (auto _ : state) {
        RedrawDrawing();
        benchmark::DoNotOptimize(FormDrawImg->ImageDraw->Bitmap().constBits());
    }
}

// The same redraw with the window shown, until the picture is painted.
void BM_RedrawDrawingPainted(benchmark::State& state) {
    Fill(uint8_t(state.range(0)), uint8_t(state.range(0)), uint8_t(state.range(1)));
    FormDrawImg->Show();
    RedrawDrawing();
    PaintDone();
    PaintCounter paints(FormDrawImg->ImageDraw->Widget());
    // The cells turned over and back in turn, outside the timing: a drawing redrawn unchanged
    // paints nothing, and the redraw timed is one that changes the drawing's pixels.
    uint8_t value = uint8_t(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        value ^= 1;
        std::memset(FormDrawImg->image.Cells, value, sizeof FormDrawImg->image.Cells);
        state.ResumeTiming();
        RedrawDrawing();
        PaintDone();
    }
    if (paints.Count() < long(state.iterations()))
        state.SkipWithError("a redraw went without its paint");
    FormDrawImg->Hide();
}
BENCHMARK(BM_RedrawDrawingPainted)
    ->ArgNames({"size", "set"})
    ->Args({50, 1})
    ->Args({10, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawDrawing)
    ->ArgNames({"size", "set"})
    ->Args({50, 1})
    ->Args({50, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMicrosecond);

// What the user waits for during a drag: the press or move event, its redraw, and Qt
// painting the picture widget from the bitmap.
void BM_MoveAndPaint(benchmark::State& state) {
    Fill(50, 50, 1);
    FormDrawImg->Show();
    PaintDone();
    int x = 0;
    for (auto _ : state) {
        FormDrawImg->ImageDrawMouseMove(FormDrawImg->ImageDraw, ssLeft, x, 100);
        x = (x + 7) % 367;
        PaintDone();
    }
    FormDrawImg->Hide();
}
BENCHMARK(BM_MoveAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

void PrepareBenchmarks() {
    // The drawing window is shown by each benchmark itself.
}
