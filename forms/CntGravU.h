#pragma once
// The classification window: compares the current test image with every learning image.

#include "gui/Form.h"
#include "gui/ListBox.h"

class TFormCntGrav : public TForm {
public:
    TFormCntGrav();

    TListBox* ListBoxDists;
};

extern TFormCntGrav* FormCntGrav;
