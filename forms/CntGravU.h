#pragma once
// The classification window: compares the current test image of the store with every learning
// image under the chosen measure (Minkowski of order M on pixels or on shape features,
// Hamming, Tanimoto), lists one value per learning image, makes the best one the current
// learning image and draws it in the main window. Moments lists the shape values of the test
// image; Save writes the list to a results file. Modeless, created once, hidden when closed.

#include <cstdint>
#include <vector>

#include "classify/Calculation.h"
#include "classify/Moments.h"
#include "gui/Buttons.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/ListBox.h"
#include "gui/Panels.h"
#include "gui/ScrollBar.h"
#include "imgsets/ImgSets.h"

class TFormCntGrav : public TForm {
public:
    TFormCntGrav();

    TPanel* PanelDown;
    TLabel* LabelImgProps;
    TBitBtn* BitBtnSave;
    TBitBtn* CancelBtn;
    TBitBtn* BitBtnCalc;
    TPanel* PanelDist;
    TListBox* ListBoxDists;
    TGroupBox* GroupBoxDist;
    TRadioButton* RadioButtonMin;
    TRadioButton* RadioButtonHam;
    TRadioButton* RadioButtonTan;
    // The radio buttons of the measures, one per row of the measure table in its order:
    // RadioButtonMin, RadioButtonHam and RadioButtonTan are among them.
    std::vector<TRadioButton*> MeasureButtons;
    TPanel* PanelMink;
    TLabel* LabelM;
    TScrollBar* ScrollBarM;
    TImage* ImageMinDist;
    TCheckBox* CheckBoxMoms;
    TBitBtn* BitBtnMoms;

    void FormShow(TObject* Sender);
    void ScrollBarMChange(TObject* Sender);
    // The radio button of measure's row.
    TRadioButton* MeasureButton(TMeasure measure) const;
    // Shared by the measures' radio buttons; Sender is the one that became checked.
    void RadioButtonMinClick(TObject* Sender);
    void CheckBoxMomsClick(TObject* Sender);
    void BitBtnCalcClick(TObject* Sender);
    void BitBtnMomsClick(TObject* Sender);
    void BitBtnSaveClick(TObject* Sender);
    void CancelBtnClick(TObject* Sender);
    // The main window read a set: its learning images are flattened again once the events
    // waiting now are handled.
    void FormFigsSetRead(TObject* Sender);

    // Learning images compared by the last calculation, and elements compared per vector.
    uint16_t VecCount = 0;
    uint16_t VecLen = 0;
    // The test image as the last calculation flattened it.
    TTestVector TestVec;
    // The learning images as they stood when they were last flattened, and their features.
    TLearningSet LearnVecs;
    // The moments of the test image as Moments last listed them.
    TMoments TestMoms{};

private:
    TMeasureChoice ChosenMeasure() const;
};

extern TFormCntGrav* FormCntGrav;

// Flattens the current test image and, only while the store's SetsChanged is set, the learning
// images with their features (then clears the flag). The learning images are flattened again
// too when the store's size or learning count is no longer the one they were flattened with (a
// failed read changes the size and sets no flag).
void PrepareImgVectors();
// Brings the learning images' features up to date with the bank: only images whose cells
// changed since their features were taken are computed again. Needs PrepareImgVectors just
// before. Sets VecLen to the feature count.
void PrepareFeatureVectors();
