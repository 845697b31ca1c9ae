#include "forms/CntGravU.h"

#include <QWidget>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "base/TextFile.h"
#include "classify/BestIndex.h"
#include "classify/Measures.h"
#include "classify/ValueText.h"
#include "forms/Glyphs.h"
#include "forms/MinkowskiFormula.h"
#include "forms/UnitClass.h"
#include "gui/Dialogs.h"

TFormCntGrav* FormCntGrav = nullptr;

namespace {

const char* const kResultsFilter = "Results files|*.res;|text files|*.txt|All files|*.*";

const TFontSpec kButtonFont{"Arial", 12, true, clBlack};

// Keyboard focus moves through the controls in the order given.
void SetTabOrder(std::initializer_list<const TControl*> controls) {
    const TControl* previous = nullptr;
    for (const TControl* c : controls) {
        if (previous)
            QWidget::setTabOrder(previous->Widget(), c->Widget());
        previous = c;
    }
}

// Element (r - 1) * Cols + c of vec := cell (r, c) of img, for the store's Rows x Cols.
void Flatten(const TBinImg& img, uint8_t rows, uint8_t cols, TImgVec& vec) {
    for (int r = 1; r <= rows; ++r)
        std::memcpy(&vec[(r - 1) * cols + 1], &img.Cells[kImgStride * (r - 1)], cols);
}

}  // namespace

TFormCntGrav::TFormCntGrav() {
    SetCaption("Classification to Center of Gravity");
    SetBorderStyle(bsSizeable);
    SetCentred(true);
    SetFont({"Arial", 16, false, clBlack});
    OnShow = std::bind_front(&TFormCntGrav::FormShow, this);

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

    GroupBoxDist = new TGroupBox(PanelDist);
    GroupBoxDist->SetBounds(8, 184, 209, 129);
    GroupBoxDist->SetCaption("Distances");

    RadioButtonMin = new TRadioButton(GroupBoxDist);
    RadioButtonMin->SetBounds(32, 30, 113, 17);
    RadioButtonMin->SetCaption("&Minkovwski");
    RadioButtonMin->SetChecked(true);
    RadioButtonMin->OnClick = std::bind_front(&TFormCntGrav::RadioButtonMinClick, this);

    RadioButtonHam = new TRadioButton(GroupBoxDist);
    RadioButtonHam->SetBounds(32, 60, 113, 17);
    RadioButtonHam->SetCaption("Hamming");
    RadioButtonHam->OnClick = std::bind_front(&TFormCntGrav::RadioButtonMinClick, this);

    RadioButtonTan = new TRadioButton(GroupBoxDist);
    RadioButtonTan->SetBounds(32, 90, 113, 17);
    RadioButtonTan->SetCaption("Tanimoto");
    RadioButtonTan->OnClick = std::bind_front(&TFormCntGrav::RadioButtonMinClick, this);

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
    ImageMinDist->SetPicture(MinkowskiFormulaPicture());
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
    SetTabOrder({BitBtnSave, CancelBtn, BitBtnCalc, BitBtnMoms, RadioButtonMin, RadioButtonHam,
                 RadioButtonTan, ScrollBarM, CheckBoxMoms, ListBoxDists});

    SetClientSize(450, 520);
}

void PrepareImgVectors() {
    TFormCntGrav* f = FormCntGrav;
    TImgSets& sets = FormFigs->ImgSets;
    f->VecCount = sets.LSCount;
    f->VecLen = static_cast<uint16_t>(sets.Rows * sets.Cols);
    Flatten(sets.TSBank[sets.CurTS], sets.Rows, sets.Cols, f->ImgVecs[0]);
    // Vectors of another size than the test image's would compare unrelated cells.
    const bool resized = sets.Rows != f->flatRows_ || sets.Cols != f->flatCols_;
    if (sets.SetsChanged || resized) {
        for (int i = 1; i <= f->VecCount; ++i)
            Flatten(sets.LSBank[i], sets.Rows, sets.Cols, f->ImgVecs[i]);
        f->flatRows_ = sets.Rows;
        f->flatCols_ = sets.Cols;
        sets.SetsChanged = 0;
    }
}

void PrepareFeatureVectors() {
    TFormCntGrav* f = FormCntGrav;
    const TImgSets& sets = FormFigs->ImgSets;
    TMoments moments{};
    CalcMoments(sets.TSBank[sets.CurTS], sets.Rows, sets.Cols, moments);
    f->VecLen = MomentsToFeatures(moments, f->FeatVecs[0]);
    for (int i = 1; i <= f->VecCount; ++i) {
        CalcMoments(sets.LSBank[i], sets.Rows, sets.Cols, moments);
        MomentsToFeatures(moments, f->FeatVecs[i]);
    }
}

void TFormCntGrav::FormShow(TObject* Sender) {
    ScrollBarMChange(Sender);
}

void TFormCntGrav::ScrollBarMChange(TObject*) {
    LabelM->SetCaption("M = " + IntText(static_cast<uint32_t>(ScrollBarM->Position())));
    ListBoxDists->Clear();
}

void TFormCntGrav::RadioButtonMinClick(TObject* Sender) {
    ListBoxDists->Clear();
    if (Sender == RadioButtonHam || Sender == RadioButtonTan)
        PanelMink->Hide();
    else if (Sender == RadioButtonMin)
        PanelMink->Show();
}

void TFormCntGrav::CheckBoxMomsClick(TObject*) {
    const bool pixelsOnly = !CheckBoxMoms->Checked();
    RadioButtonHam->SetVisible(pixelsOnly);
    RadioButtonTan->SetVisible(pixelsOnly);
    if (!RadioButtonHam->Visible()) {
        RadioButtonMin->SetChecked(true);  // runs RadioButtonMinClick if it was not checked
        PanelMink->Show();
    }
}

// Every line is added as soon as its value is known, so a fault at learning image n leaves
// the lines of images 1 to n - 1 listed and no best image chosen.
void TFormCntGrav::BitBtnCalcClick(TObject*) {
    TImgSets& sets = FormFigs->ImgSets;
    ListBoxDists->Clear();
    PrepareImgVectors();
    if (RadioButtonMin->Checked()) {
        const bool withMoments = CheckBoxMoms->Checked();
        if (withMoments)
            PrepareFeatureVectors();
        for (uint16_t n = 1; n <= VecCount; ++n) {
            const auto M = static_cast<uint8_t>(ScrollBarM->Position());
            // The byte measure gives the bits of MinkowskiDist on the pixels as doubles.
            MinkDists[n] = withMoments
                               ? MinkowskiDist(FeatVecs[0].Elems, FeatVecs[n].Elems, VecLen, M)
                               : MinkowskiDistPixels(ImgVecs[0].Elems, ImgVecs[n].Elems, VecLen, M);
            ListBoxDists->Add(DtLine(n, MinkDists[n]));
        }
        const uint16_t best = IndexOfMinReal(MinkDists.Elems, VecCount);
        sets.CurLS = best;
        DrawSetImg(best, LS);
    }
    if (RadioButtonHam->Checked()) {
        for (uint16_t n = 1; n <= VecCount; ++n) {
            HamDists[n] = HammingDist(ImgVecs[0].Elems, ImgVecs[n].Elems, VecLen);
            ListBoxDists->Add(DhLine(n, HamDists[n]));
        }
        const uint16_t best = IndexOfMinWord(HamDists.Elems, VecCount);
        sets.CurLS = best;
        DrawSetImg(best, LS);
    }
    if (RadioButtonTan->Checked()) {
        for (uint16_t n = 1; n <= VecCount; ++n) {
            TanSims[n] = TanimotoSim(ImgVecs[0].Elems, ImgVecs[n].Elems, VecLen);
            ListBoxDists->Add(DtLine(n, TanSims[n]));
        }
        const uint16_t best = IndexOfMaxReal(TanSims.Elems, VecCount);
        sets.CurLS = best;
        DrawSetImg(best, LS);
    }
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
    TextWriter file(dialog->FileName(), TextWriter::Mode::Rewrite);
    for (const std::string& line : ListBoxDists->Lines())
        file.WriteLine(line);
    file.Close();
}

void TFormCntGrav::CancelBtnClick(TObject*) {
    Close();
}
