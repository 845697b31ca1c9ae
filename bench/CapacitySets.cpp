/*
 * Fills the main window's two image sets with reproducible random figures and times clicks on
 * Calculate through the real controls. LoadCapacitySets must run first: the timing functions work
 * on the global forms and the sets it leaves there. Each of them chooses the measure, clicks, lets
 * PaintDone run and compares paint counts with iterations, so that a run whose clicks painted too
 * little ends in an error instead of a time. TimeCalculateAfterOpen also reloads the learning set
 * from a file written once from memory.
 */
#include "bench/CapacitySets.h"

#include <QListView>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>

#include "bench/GuiBenchMain.h"
#include "forms/CntGravU.h"
#include "forms/UnitClass.h"
#include "gui/Application.h"
#include "gui/ListBox.h"

namespace {

// Random figures of 20 to 80 percent cover: never blank, never in one row or column, so no
// measure and no moment faults.
void FillBank(TImgSets& sets, TSetKind kind, std::mt19937& rng) {
    for (int n = 1; n <= kMaxImages; ++n) {
        // The remainder is 0 to 60, so cover is 20 to 80; a cell is set when a draw from 0 to 99
        // falls below it.
        const unsigned cover = 20 + rng() % 61;
        for (int r = 1; r <= kMaxRows; ++r)
            for (int c = 1; c <= kMaxCols; ++c)
                sets.WorkBank[n](r, c) = (rng() % 100) < cover;
    }
    sets.CommitWorkBank(kind, kMaxImages);
}

// The learning set as LoadCapacitySets made it, as a set file in the temporary folder, removed
// at exit.
const std::string& LearningSetFile() {
    // The file is written on the first call and only its path is returned afterwards, so the
    // learning set must be loaded by then; later changes to it do not reach the file.
    static const std::string path = [] {
        const TImgSets& sets = FormFigs->ImgSets;
        // The header reads "100 50 50" for a full set. Its fixed 50 50 must agree with kMaxRows
        // and kMaxCols, which bound the loops below.
        std::string bytes = std::to_string(sets.LSCount) + " 50 50\r\n";
        for (int n = 1; n <= sets.LSCount; ++n) {
            bytes += "\r\n";
            for (int r = 1; r <= kMaxRows; ++r) {
                for (int c = 1; c <= kMaxCols; ++c)
                    bytes += sets.LSBank[n](r, c) != 0 ? '1' : '0';
                bytes += "\r\n";
            }
        }
        // mkstemp replaces the X's in place, so name holds the real path from here on.
        std::string name = "/tmp/morvex-capacity-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            std::abort();
        ::close(fd);
        std::atexit([] { std::remove(LearningSetFile().c_str()); });
        return name;
    }();
    return path;
}

}  // namespace

void LoadCapacitySets() {
    // One generator with a fixed seed serves both sets: the figures repeat from run to run, yet
    // the test set differs from the learning set because it continues the sequence.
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
    // Moments are a check box on top of Minkowski, not a radio button of their own: kMoments3
    // checks the box, falls through to RadioButtonMin and puts M at 3. Hamming and Tanimoto leave
    // M at 2.
    f->CheckBoxMoms->SetChecked(m == kMoments1 || m == kMoments2 || m == kMoments3);
    (m == kHamming    ? f->RadioButtonHam
     : m == kTanimoto ? f->RadioButtonTan
                      : f->RadioButtonMin)
        ->SetChecked(true);
    f->ScrollBarM->SetPosition(m == kMinkowski1 || m == kMoments1   ? 1
                               : m == kMinkowski3 || m == kMoments3 ? 3
                                                                    : 2);
}

void TimeCalculate(benchmark::State& state, bool afterLoad) {
    ChooseMeasure(static_cast<Measure>(state.range(0)));
    // A list view draws its lines on its viewport, so the paints are counted there and not on the
    // view itself.
    PaintCounter listPaints(FormCntGrav->ListBoxDists->Widget<QListView>()->viewport());
    PaintCounter picturePaints(FormFigs->ImageImgL->Widget());
    try {
        FormCntGrav->BitBtnCalc->Click();  // the learning vectors are flattened once here
        PaintDone();
        // A Calculate that gives the lines already listed paints nothing: the test image
        // alternates between the first one and the next whose best match differs.
        const uint16_t firstBest = FormFigs->ImgSets.CurLS;
        uint16_t other = 2;
        // After a click CurLS is the best match of test image CurTS. If images 2 and 3 match the
        // same learning image as the first and 4 does not, other stays at 4. When none differs,
        // the loop ends with other at kMaxImages, still a valid image number.
        for (; other < kMaxImages; ++other) {
            FormFigs->ImgSets.CurTS = other;
            FormCntGrav->BitBtnCalc->Click();
            if (FormFigs->ImgSets.CurLS != firstBest)
                break;
        }
        PaintDone();
        // Taken after PaintDone, so the paints of the preparing clicks are not credited to the
        // timed ones.
        const long list0 = listPaints.Count(), picture0 = picturePaints.Count();
        // Starting at other makes the first timed click go to image 1, then other, then 1 again,
        // so successive clicks differ from the first iteration on.
        uint16_t test = other;
        for (auto _ : state) {
            if (afterLoad)
                FormFigs->ImgSets.SetsChanged = 1;
            test = test == 1 ? other : 1;
            FormFigs->ImgSets.CurTS = test;
            FormCntGrav->BitBtnCalc->Click();
            PaintDone();
        }
        // These are totals over the run: 1000 iterations need at least 1000 paints of the list and
        // 1000 of the picture.
        if (listPaints.Count() - list0 < long(state.iterations()) ||
            picturePaints.Count() - picture0 < long(state.iterations()))
            state.SkipWithError("a Calculate went without its paints");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // Back to image 1, the one the search above takes as its starting point when the next measure
    // is timed.
    FormFigs->ImgSets.CurTS = 1;
    if (FormCntGrav->ListBoxDists->Count() != kMaxImages)
        state.SkipWithError("the list does not hold one line per learning image");
}

void TimeCalculateAfterOpen(benchmark::State& state) {
    ChooseMeasure(static_cast<Measure>(state.range(0)));
    // Fetched before the loop, so that writing the file on the first call is not timed.
    const std::string& file = LearningSetFile();
    PaintCounter listPaints(FormCntGrav->ListBoxDists->Widget<QListView>()->viewport());
    PaintCounter picturePaints(FormFigs->ImageImgL->Widget());
    long list0 = 0, picture0 = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Application->Dispatch([&] { FormFigs->OpenSetFile(LS, file); });
        PaintDone();
        // Subtracting the count before the click and adding the one after it leaves the
        // difference: 5 before and 6 after add 1, whatever the open itself painted.
        list0 -= listPaints.Count();
        picture0 -= picturePaints.Count();
        state.ResumeTiming();
        FormCntGrav->BitBtnCalc->Click();
        PaintDone();
        list0 += listPaints.Count();
        picture0 += picturePaints.Count();
    }
    // list0 and picture0 hold the paints of the timed part alone.
    if (list0 < long(state.iterations()) || picture0 < long(state.iterations()))
        state.SkipWithError("a Calculate went without its paints");
    if (FormCntGrav->ListBoxDists->Count() != kMaxImages)
        state.SkipWithError("the list does not hold one line per learning image");
}
