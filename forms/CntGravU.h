#pragma once
// The classification window: compares the current test image of the store with every learning
// image under the chosen measure (Minkowski of order M on pixels or on shape features,
// Hamming, Tanimoto), lists one value per learning image, makes the best one the current
// learning image and draws it in the main window. Moments lists the shape values of the test
// image; Save writes the list to a results file. Modeless, created once, hidden when closed.

#include <cstdint>

#include "classify/Moments.h"
#include "classify/Vectors.h"
#include "gui/Buttons.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/ListBox.h"
#include "gui/Panels.h"
#include "gui/ScrollBar.h"
#include "imgsets/ImgSets.h"

// One result per learning image, numbered 1 to 100 like the images.
template <class T>
struct TResultArray {
    T Elems[kMaxImages];

    T& operator[](int n) { return Elems[n - 1]; }
    T operator[](int n) const { return Elems[n - 1]; }
};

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
    TPanel* PanelMink;
    TLabel* LabelM;
    TScrollBar* ScrollBarM;
    TImage* ImageMinDist;
    TCheckBox* CheckBoxMoms;
    TBitBtn* BitBtnMoms;

    void FormShow(TObject* Sender);
    void ScrollBarMChange(TObject* Sender);
    // Shared by the three radio buttons; Sender is the one that became checked.
    void RadioButtonMinClick(TObject* Sender);
    void CheckBoxMomsClick(TObject* Sender);
    void BitBtnCalcClick(TObject* Sender);
    void BitBtnMomsClick(TObject* Sender);
    void BitBtnSaveClick(TObject* Sender);
    void CancelBtnClick(TObject* Sender);

    // Learning images compared by the last calculation, and elements compared per vector.
    uint16_t VecCount = 0;
    uint16_t VecLen = 0;
    // Slot 0 the test image, slot i learning image i as it stood when the learning vectors
    // were last rebuilt.
    TImgVec ImgVecs[kMaxImages + 1]{};
    TResultArray<double> MinkDists{};
    TResultArray<uint16_t> HamDists{};
    TResultArray<double> TanSims{};
    // The moments of the test image as Moments last listed them.
    TMoments TestMoms{};
    // Slot 0 the test image's features, slot i learning image i's; elements 1 to 5 are used.
    TRealVec FeatVecs[kMaxImages + 1]{};

private:
    friend void PrepareImgVectors();
    // The size the learning vectors were flattened with.
    uint8_t flatRows_ = 0;
    uint8_t flatCols_ = 0;
};

extern TFormCntGrav* FormCntGrav;

// Flattens the current test image into slot 0 of ImgVecs and, only while the store's
// SetsChanged is set, the learning images into slots 1 to VecCount (then clears the flag).
// The learning images are flattened again too when the store's size is no longer the one they
// were flattened with (a failed read changes it and sets no flag).
void PrepareImgVectors();
// Computes the features of the test image and of every learning image into FeatVecs, anew at
// each call; needs VecCount from PrepareImgVectors. Sets VecLen to the feature count.
void PrepareFeatureVectors();
