#include "bench/CapacitySets.h"

#include <QListView>

#include <cstdint>
#include <exception>
#include <random>

#include "bench/GuiBenchMain.h"
#include "forms/CntGravU.h"
#include "forms/UnitClass.h"
#include "gui/ListBox.h"

namespace {

// Random figures of 20 to 80 percent cover: never blank, never in one row or column, so no
// measure and no moment faults.
void FillBank(TImgSets& sets, TSetKind kind, std::mt19937& rng) {
    for (int n = 1; n <= kMaxImages; ++n) {
        const unsigned cover = 20 + rng() % 61;
        for (int r = 1; r <= kMaxRows; ++r)
            for (int c = 1; c <= kMaxCols; ++c)
                sets.WorkBank[n](r, c) = (rng() % 100) < cover;
    }
    sets.CommitWorkBank(kind, kMaxImages);
}

}  // namespace

void LoadCapacitySets() {
    std::mt19937 rng(7);
    TImgSets& sets = FormFigs->ImgSets;
    sets.Rows = kMaxRows;
    sets.Cols = kMaxCols;
    FillBank(sets, LS, rng);
    SetLoaded(LS);
    FillBank(sets, TS, rng);
    SetLoaded(TS);
    FormFigs->Show();
    FormFigs->MICenterofgravity->Click();
}

void ChooseMeasure(Measure m) {
    TFormCntGrav* f = FormCntGrav;
    f->CheckBoxMoms->SetChecked(m == kMoments2);
    (m == kHamming    ? f->RadioButtonHam
     : m == kTanimoto ? f->RadioButtonTan
                      : f->RadioButtonMin)
        ->SetChecked(true);
    f->ScrollBarM->SetPosition(m == kMinkowski1 ? 1 : m == kMinkowski3 ? 3 : 2);
}

void TimeCalculate(benchmark::State& state, bool afterLoad) {
    ChooseMeasure(static_cast<Measure>(state.range(0)));
    PaintCounter listPaints(FormCntGrav->ListBoxDists->Widget<QListView>()->viewport());
    PaintCounter picturePaints(FormFigs->ImageImgL->Widget());
    try {
        FormCntGrav->BitBtnCalc->Click();  // the learning vectors are flattened once here
        PaintDone();
        // A Calculate that gives the lines already listed paints nothing: the test image
        // alternates between the first one and the next whose best match differs.
        const uint16_t firstBest = FormFigs->ImgSets.CurLS;
        uint16_t other = 2;
        for (; other < kMaxImages; ++other) {
            FormFigs->ImgSets.CurTS = other;
            FormCntGrav->BitBtnCalc->Click();
            if (FormFigs->ImgSets.CurLS != firstBest)
                break;
        }
        PaintDone();
        const long list0 = listPaints.Count(), picture0 = picturePaints.Count();
        uint16_t test = other;
        for (auto _ : state) {
            if (afterLoad)
                FormFigs->ImgSets.SetsChanged = 1;
            test = test == 1 ? other : 1;
            FormFigs->ImgSets.CurTS = test;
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
    FormFigs->ImgSets.CurTS = 1;
    if (FormCntGrav->ListBoxDists->Count() != kMaxImages)
        state.SkipWithError("the list does not hold one line per learning image");
}
