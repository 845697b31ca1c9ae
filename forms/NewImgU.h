#pragma once
// The new image dialog: asks for the number of rows and columns of an image to draw.

#include "gui/Form.h"
#include "gui/ScrollBar.h"

class TFormNewImg : public TForm {
public:
    TFormNewImg();

    TScrollBar* ScrollBarNumRows;
    TScrollBar* ScrollBarNumCols;
};

extern TFormNewImg* FormNewImg;
