#include "forms/NewImgU.h"

TFormNewImg* FormNewImg = nullptr;

TFormNewImg::TFormNewImg() {
    SetCaption("New image parameters");
    SetBorderStyle(bsDialog);
    SetCentred(true);

    ScrollBarNumRows = new TScrollBar(this);
    ScrollBarNumRows->SetBounds(280, 33, 120, 18);
    ScrollBarNumRows->SetParams(10, 0, 50);

    ScrollBarNumCols = new TScrollBar(this);
    ScrollBarNumCols->SetBounds(280, 73, 120, 18);
    ScrollBarNumCols->SetParams(10, 0, 50);

    SetClientSize(484, 185);
}
