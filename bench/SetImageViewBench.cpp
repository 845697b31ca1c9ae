// Redraw speed of the set image view: DrawSetImg of a 50 x 50 image with and without the grid
// (bank copy, black fill, up to three canvas operations per cell), and a scroll step from the
// position change until the window is painted. A redraw has to stay well inside one frame.

#include <QApplication>

#include <benchmark/benchmark.h>

#include "bench/GuiBenchMain.h"
#include "forms/AppForms.h"
#include "forms/CntGravU.h"
#include "forms/UnitClass.h"
#include "gui/Application.h"

namespace {

void FillStore(TSetKind kind) {
    TImgSets& s = FormFigs->ImgSets;
    s.Rows = 50;
    s.Cols = 50;
    (kind == LS ? s.LSCount : s.TSCount) = 100;
    for (int n = 1; n <= 100; ++n)
        for (int r = 1; r <= 50; ++r)
            for (int c = 1; c <= 50; ++c)
                s.Bank(kind)[n](r, c) = (r * 7 + c * 3 + n) % 5 < 2;
}

void BM_DrawSetImg50x50(benchmark::State& state) {
    FillStore(LS);
    FormFigs->PanelDown->Show();
    PrepareSetPanel(LS);  // the picture's panel is shown, as after a load
    PaintDone();
    FormFigs->CheckBoxGrid->SetChecked(state.range(0) != 0);
    uint16_t n = 1;
    for (auto _ : state) {
        DrawSetImg(n, LS);
        n = n % 100 + 1;
        benchmark::DoNotOptimize(FormFigs->ImageImgL->Bitmap().constBits());
    }
    FormFigs->CheckBoxGrid->SetChecked(false);
}
BENCHMARK(BM_DrawSetImg50x50)->Arg(0)->Arg(1)->ArgName("grid")->Unit(benchmark::kMicrosecond);

// The same redraw until the picture is painted in the shown panel.
void BM_DrawSetImg50x50Painted(benchmark::State& state) {
    FillStore(LS);
    FormFigs->PanelDown->Show();
    PrepareSetPanel(LS);
    FormFigs->CheckBoxGrid->SetChecked(state.range(0) != 0);
    // Image 1 shown before the count starts: a picture drawn again unchanged paints nothing,
    // so every timed redraw shows another image.
    DrawSetImg(1, LS);
    PaintDone();
    PaintCounter paints(FormFigs->ImageImgL->Widget());
    uint16_t n = 2;
    for (auto _ : state) {
        DrawSetImg(n, LS);
        n = n % 100 + 1;
        PaintDone();
    }
    if (paints.Count() < long(state.iterations()))
        state.SkipWithError("a redraw went without its paint");
    FormFigs->CheckBoxGrid->SetChecked(false);
}
BENCHMARK(BM_DrawSetImg50x50Painted)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("grid")
    ->Unit(benchmark::kMicrosecond);

// The user's scroll step: position change, OnChange, current number, label repainted, the
// classification list emptied, the picture redrawn.
void BM_ScrollStep(benchmark::State& state) {
    FillStore(LS);
    FormFigs->ImgSets.LSLoaded = 1;
    FormFigs->RadioButtonLS->SetChecked(true);
    FormFigs->PanelDown->Show();
    PrepareSetPanel(LS);
    FormFigs->CheckBoxGrid->SetChecked(state.range(0) != 0);
    TScrollBar* bar = FormFigs->ScrollBarImgNum;
    int32_t to = 2;
    for (auto _ : state) {
        bar->SetPosition(to);
        to = to % 100 + 1;
        PaintDone();
    }
    FormFigs->CheckBoxGrid->SetChecked(false);
}
BENCHMARK(BM_ScrollStep)->Arg(0)->Arg(1)->ArgName("grid")->Unit(benchmark::kMicrosecond);

}  // namespace

void PrepareBenchmarks() {
    FormFigs->Show();
    QApplication::processEvents();
}
