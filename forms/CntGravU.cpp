#include "forms/CntGravU.h"

TFormCntGrav* FormCntGrav = nullptr;

TFormCntGrav::TFormCntGrav() {
    SetCaption("Classification to Center of Gravity");
    SetBorderStyle(bsSizeable);
    SetCentred(true);
    SetFont({"Arial", 16, false, clBlack});

    ListBoxDists = new TListBox(this);
    ListBoxDists->SetAlign(alClient);

    SetClientSize(450, 520);
}
