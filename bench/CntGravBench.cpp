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
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "bench/GuiBenchMain.h"
#include "classify/ValueText.h"
#include "forms/AppForms.h"
#include "forms/CntGravU.h"
#include "forms/UnitClass.h"
#include "gui/Application.h"

namespace {

enum Measure { kMinkowski1, kMinkowski2, kMinkowski3, kMoments2, kHamming, kTanimoto };

const char* const kNames[] = {"Minkowski/M=1", "Minkowski/M=2", "Minkowski/M=3",
                              "Moments/M=2",   "Hamming",       "Tanimoto"};

// Random figures of 20 to 80 percent cover: never blank, never in one row or column, so no
// measure and no moment faults.
void FillBank(TImgSets& sets, TSetKind kind, uint16_t count, std::mt19937& rng) {
    for (int n = 1; n <= count; ++n) {
        const unsigned cover = 20 + rng() % 61;
        for (int r = 1; r <= kMaxRows; ++r)
            for (int c = 1; c <= kMaxCols; ++c)
                sets.WorkBank[n](r, c) = (rng() % 100) < cover;
    }
    sets.CommitWorkBank(kind, count);
}

// Both sets at capacity, loaded as File, Open would load them, and both windows shown.
void LoadSets() {
    std::mt19937 rng(7);
    TImgSets& sets = FormFigs->ImgSets;
    sets.Rows = kMaxRows;
    sets.Cols = kMaxCols;
    FillBank(sets, LS, kMaxImages, rng);
    SetLoaded(LS);
    FillBank(sets, TS, kMaxImages, rng);
    SetLoaded(TS);
    FormFigs->Show();
    FormFigs->MICenterofgravity->Click();
}

void Choose(Measure m) {
    TFormCntGrav* f = FormCntGrav;
    f->CheckBoxMoms->SetChecked(m == kMoments2);
    (m == kHamming    ? f->RadioButtonHam
     : m == kTanimoto ? f->RadioButtonTan
                      : f->RadioButtonMin)
        ->SetChecked(true);
    f->ScrollBarM->SetPosition(m == kMinkowski1 ? 1 : m == kMinkowski3 ? 3 : 2);
}

// The click and then the event loop until the list and the learning picture are painted, as
// the user sees the result.
void Calculate(benchmark::State& state, bool afterLoad) {
    const auto m = static_cast<Measure>(state.range(0));
    state.SetLabel(kNames[m]);
    Choose(m);
    PaintCounter listPaints(FormCntGrav->ListBoxDists->Widget<QListView>()->viewport());
    PaintCounter picturePaints(FormFigs->ImageImgL->Widget());
    try {
        FormCntGrav->BitBtnCalc->Click();  // the learning vectors are flattened once here
        PaintDone();
        const long list0 = listPaints.Count(), picture0 = picturePaints.Count();
        for (auto _ : state) {
            if (afterLoad)
                FormFigs->ImgSets.SetsChanged = 1;
            FormCntGrav->BitBtnCalc->Click();
            PaintDone();
        }
        if (listPaints.Count() - list0 < long(state.iterations()) ||
            picturePaints.Count() - picture0 < long(state.iterations()))
            state.SkipWithError("a Calculate went without its paints");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (FormCntGrav->ListBoxDists->Count() != kMaxImages)
        state.SkipWithError("the list does not hold one line per learning image");
}

void BM_Calculate(benchmark::State& state) {
    Calculate(state, false);
}
BENCHMARK(BM_Calculate)->DenseRange(kMinkowski1, kTanimoto)->Unit(benchmark::kMicrosecond);

void BM_CalculateAfterLoad(benchmark::State& state) {
    Calculate(state, true);
}
BENCHMARK(BM_CalculateAfterLoad)->DenseRange(kMinkowski1, kTanimoto)->Unit(benchmark::kMicrosecond);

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
    LoadSets();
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
