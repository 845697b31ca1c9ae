#include "forms/CntGravU.h"

#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/TextFile.h"
#include "classify/MeasureTable.h"
#include "classify/ValueText.h"
#include "forms/AppForms.h"
#include "forms/Glyphs.h"
#include "forms/MinkowskiFormula.h"
#include "forms/UnitClass.h"
#include "gui/Application.h"
#include "gui/Dialogs.h"
#include "gui/Progress.h"

TFormCntGrav* FormCntGrav = nullptr;

namespace {

const char* const kResultsFilter = "Results files|*.res;|text files|*.txt|All files|*.*";

}  // namespace

TFormCntGrav::TFormCntGrav() {
    SetCaption("Classification to Center of Gravity");
    SetBorderStyle(bsSizeable);
    // Beside the main window rather than centred over it: Calculate draws its best match there,
    // and the user must see that picture and the list at once.
    SetPlacedBeside(FormFigs);
    SetCentred(true);
    SetFont(kFormFont);
    OnShow = std::bind_front(&TFormCntGrav::FormShow, this);
    FormFigs->OnSetRead = std::bind_front(&TFormCntGrav::FormFigsSetRead, this);

    PanelDown = new TPanel(this);
    PanelDown->SetBounds(0, 438, 450, 82);
    PanelDown->SetAlign(alBottom);

    LabelImgProps = new TLabel(PanelDown);
    LabelImgProps->SetLeftTop(32, 8);
    LabelImgProps->SetCaption("Image");

    BitBtnSave = new TBitBtn(PanelDown);
    BitBtnSave->SetBounds(230, 35, 90, 27);
    BitBtnSave->SetFont(kButtonFont);
    BitBtnSave->SetCaption("&Save");
    BitBtnSave->SetDefault(true);
    BitBtnSave->SetGlyph(kGlyphSize, PaintSaveGlyph);
    BitBtnSave->SetHint("Save the list to a results file");
    BitBtnSave->OnClick = std::bind_front(&TFormCntGrav::BitBtnSaveClick, this);

    CancelBtn = new TBitBtn(PanelDown);
    CancelBtn->SetBounds(330, 35, 90, 27);
    CancelBtn->SetFont(kButtonFont);
    CancelBtn->SetCaption("Close");
    CancelBtn->SetGlyph(kGlyphSize, PaintDoorGlyph);
    CancelBtn->SetHint("Close the form");
    CancelBtn->OnClick = std::bind_front(&TFormCntGrav::CancelBtnClick, this);

    BitBtnCalc = new TBitBtn(PanelDown);
    BitBtnCalc->SetBounds(30, 35, 90, 27);
    BitBtnCalc->SetFont(kButtonFont);
    BitBtnCalc->SetCaption("&Callculate");
    BitBtnCalc->SetGlyph(kGlyphSize, PaintCalculatorGlyph);
    BitBtnCalc->SetHint("Compare the test image with every learning image");
    BitBtnCalc->OnClick = std::bind_front(&TFormCntGrav::BitBtnCalcClick, this);

    PanelDist = new TPanel(this);
    PanelDist->SetBounds(224, 0, 226, 438);
    PanelDist->SetAlign(alRight);

    ListBoxDists = new TListBox(this);
    ListBoxDists->SetBounds(0, 0, 224, 438);
    ListBoxDists->SetAlign(alClient);
    ListBoxDists->SetAccessibleName("Distances list");

    // One radio button per row of the measure table, in its order, 30 pixels apart; the
    // Minkowski distance is checked at first.
    const std::span<const TMeasureRow> rows = MeasureRows();
    GroupBoxDist = new TGroupBox(PanelDist);
    GroupBoxDist->SetBounds(8, 184, 209, static_cast<int32_t>(39 + 30 * rows.size()));
    GroupBoxDist->SetCaption("Distances");

    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* button = new TRadioButton(GroupBoxDist);
        button->SetBounds(32, static_cast<int32_t>(30 + 30 * i), 113, 17);
        button->SetCaption(rows[i].WindowButton);
        if (rows[i].Measure == TMeasure::Minkowski)
            button->SetChecked(true);
        button->OnClick = std::bind_front(&TFormCntGrav::RadioButtonMinClick, this);
        MeasureButtons.push_back(button);
    }
    RadioButtonMin = MeasureButton(TMeasure::Minkowski);
    RadioButtonHam = MeasureButton(TMeasure::Hamming);
    RadioButtonTan = MeasureButton(TMeasure::Tanimoto);

    // At the top of PanelDist, inside its one-pixel bevel.
    PanelMink = new TPanel(PanelDist);
    PanelMink->SetBounds(1, 1, 224, 168);

    LabelM = new TLabel(PanelMink);
    LabelM->SetLeftTop(24, 126);
    LabelM->SetCaption("M = ");

    ScrollBarM = new TScrollBar(PanelMink);
    ScrollBarM->SetBounds(104, 126, 113, 18);
    ScrollBarM->SetParams(1, 1, 3);
    ScrollBarM->SetSmallChange(1);
    ScrollBarM->SetLargeChange(2);
    ScrollBarM->OnChange = std::bind_front(&TFormCntGrav::ScrollBarMChange, this);
    ScrollBarM->SetAccessibleName("Minkowski order");

    ImageMinDist = new TImage(PanelMink);
    ImageMinDist->SetBounds(-6, 0, kFormulaWidth, kFormulaHeight);
    ImageMinDist->SetAutoSize(true);
    ShowMinkowskiFormula(ImageMinDist);
    ImageMinDist->SetAccessibleName("Minkowski distance formula");
    ImageMinDist->SetAccessibleDescription(
        "D M equals the sum over k from 1 to d of the absolute value of x k minus w k to the "
        "power M, all to the power 1 over M");

    CheckBoxMoms = new TCheckBox(PanelDist);
    CheckBoxMoms->SetBounds(24, 336, 137, 17);
    CheckBoxMoms->SetCaption("with moments");
    CheckBoxMoms->OnClick = std::bind_front(&TFormCntGrav::CheckBoxMomsClick, this);

    BitBtnMoms = new TBitBtn(PanelDown);
    BitBtnMoms->SetBounds(130, 35, 90, 27);
    BitBtnMoms->SetFont(kButtonFont);
    BitBtnMoms->SetCaption("&Moments");
    BitBtnMoms->SetGlyph(kGlyphSize, PaintCalculatorGlyph);
    BitBtnMoms->SetHint("List the shape moments of the test image");
    BitBtnMoms->OnClick = std::bind_front(&TFormCntGrav::BitBtnMomsClick, this);

    // In the window PanelDown, PanelDist, ListBoxDists; in PanelDown Save, Close, Calculate,
    // Moments; in PanelDist the measures, then M, then "with moments".
    SetTabOrder({BitBtnSave, CancelBtn, BitBtnCalc, BitBtnMoms, MeasureButtons.front()});
    for (std::size_t i = 1; i < MeasureButtons.size(); ++i)
        SetTabOrder({MeasureButtons[i - 1], MeasureButtons[i]});
    SetTabOrder({MeasureButtons.back(), ScrollBarM, CheckBoxMoms, ListBoxDists});

    SetClientSize(450, 520);
}

namespace {

void PrepareLearnVectors() {
    TImgSets& sets = FormFigs->ImgSets;
    // Vectors of another size than the test image's would compare unrelated cells.
    TLearningSet& learn = FormCntGrav->LearnVecs;
    const bool resized = sets.Rows != learn.Rows() || sets.Cols != learn.Cols();
    if (sets.SetsChanged || resized || sets.LSCount != learn.Count()) {
        learn.SetImages(sets.LSBank, sets.LSCount, sets.Rows, sets.Cols);
        sets.SetsChanged = 0;
    }
}

}  // namespace

void PrepareImgVectors() {
    TFormCntGrav* f = FormCntGrav;
    TImgSets& sets = FormFigs->ImgSets;
    f->VecCount = sets.LSCount;
    f->VecLen = static_cast<uint16_t>(sets.Rows * sets.Cols);
    f->TestVec.Set(sets.TSBank[sets.CurTS], sets.Rows, sets.Cols);
    PrepareLearnVectors();
}

// Once the events waiting now are handled: the learning images flattened and their features
// taken as the next Calculate would first do, so that it finds them done. A set was opened,
// and with moments these are most of the first Calculate's work; the user is yet to ask for
// it. Nothing is lost when the set changes again before the Calculate: another load sets the
// flag again, and a Calculate still checks the flag and the size and takes again the features
// of every image whose cells changed.
void TFormCntGrav::FormFigsSetRead(TObject*) {
    // Tied to the window, so that a timer still waiting when it goes never runs.
    QTimer::singleShot(0, Widget(), [] {
        Application->Dispatch([] {
            PrepareLearnVectors();
            FormCntGrav->LearnVecs.RefreshFeatures(FormFigs->ImgSets.LSBank);
        });
    });
}

void PrepareFeatureVectors() {
    FormCntGrav->LearnVecs.RefreshFeatures(FormFigs->ImgSets.LSBank);
    FormCntGrav->VecLen = kFeatureCount;
}

void TFormCntGrav::FormShow(TObject* Sender) {
    ScrollBarMChange(Sender);
}

void TFormCntGrav::ScrollBarMChange(TObject*) {
    LabelM->SetCaption("M = " + std::to_string(ScrollBarM->Position()));
    ListBoxDists->Clear();
}

TRadioButton* TFormCntGrav::MeasureButton(TMeasure measure) const {
    const std::span<const TMeasureRow> rows = MeasureRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Measure == measure)
            return MeasureButtons[i];
    return nullptr;
}

// The order M and "with moments" are shown for the measure that takes them.
void TFormCntGrav::RadioButtonMinClick(TObject* Sender) {
    ListBoxDists->Clear();
    const std::span<const TMeasureRow> rows = MeasureRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (Sender == MeasureButtons[i]) {
            if (rows[i].TakesOrder)
                PanelMink->Show();
            else
                PanelMink->Hide();
        }
}

// With moments only the measure that takes them can be chosen.
void TFormCntGrav::CheckBoxMomsClick(TObject*) {
    const bool pixelsOnly = !CheckBoxMoms->Checked();
    const std::span<const TMeasureRow> rows = MeasureRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].TakesOrder)
            MeasureButtons[i]->SetVisible(pixelsOnly);
    if (!pixelsOnly) {
        RadioButtonMin->SetChecked(true);  // runs RadioButtonMinClick if it was not checked
        PanelMink->Show();
    }
}

// The lines are gathered and handed to the list at once, which repaints only what changed: a
// Calculate on unchanged sets paints no line again. A fault at learning image n leaves the lines
// of images 1 to n - 1 listed and no best image chosen (nor any line selected); a fault before
// the first line leaves the list empty.
void TFormCntGrav::BitBtnCalcClick(TObject*) {
    std::vector<std::string> lines;
    uint16_t best = 0;
    try {
        PrepareImgVectors();
        const TMeasureChoice choice = ChosenMeasure();
        if (choice.WithMoments)
            PrepareFeatureVectors();
        lines.reserve(LearnVecs.Count());
        best = CalculateLines(TestVec, LearnVecs, choice,
                              [&lines](const TResultLine& line) { lines.push_back(line.Text); });
    } catch (...) {
        ListBoxDists->SetLines(std::move(lines), -1);
        throw;
    }
    FormFigs->ImgSets.CurLS = best;
    // The best line is shown selected, in view also in a long list; an empty learning set
    // has none.
    ListBoxDists->SetLines(std::move(lines), best - 1);
    DrawSetImg(best, LS);
}

// Exactly one of the radio buttons is checked, one per row of the measure table in its order;
// the order and "with moments" count only for the measure that takes them. M is read once for
// the whole calculation.
TMeasureChoice TFormCntGrav::ChosenMeasure() const {
    const std::span<const TMeasureRow> rows = MeasureRows();
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (MeasureButtons[i]->Checked())
            chosen = i;
    const TMeasureRow& row = rows[chosen];
    if (!row.TakesOrder)
        return {row.Measure, 1, false};
    return {row.Measure, static_cast<uint8_t>(ScrollBarM->Position()), CheckBoxMoms->Checked()};
}

// The moments come first: when they fail the list keeps what it held.
void TFormCntGrav::BitBtnMomsClick(TObject*) {
    const TImgSets& sets = FormFigs->ImgSets;
    CalcMoments(sets.TSBank[sets.CurTS], sets.Rows, sets.Cols, TestMoms);
    ListBoxDists->Clear();
    const auto lines = MomentLines(TestMoms);
    ListBoxDists->AddLines({lines.begin(), lines.end()});
}

void TFormCntGrav::BitBtnSaveClick(TObject*) {
    TSaveDialog* dialog = FormFigs->SaveDialog;
    dialog->SetFilter(kResultsFilter);
    dialog->SetTitle("Save results");
    // Results replace the file: the user confirms replacing one that exists.
    dialog->SetOverwritePrompt(true);
    if (!dialog->Execute())
        return;
    // The name exactly as chosen: cutting it short could write over some other file.
    TProgress progress("Writing " + dialog->FileName(), CancelError::Operation::Write);
    TextWriter file(dialog->FileName(), TextWriter::Mode::Replace, progress.Callback());
    for (const std::string& line : ListBoxDists->Lines())
        file.WriteLine(line);
    file.Close();
}

void TFormCntGrav::CancelBtnClick(TObject*) {
    Close();
}
