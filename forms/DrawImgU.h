#pragma once
// The drawing window: the user paints a new image with the mouse (left button figure, right
// button background), clears it and appends it to an image set file. The image lives here for
// the whole run; only its top-left rows x cols cells are shown, painted, cleared and appended,
// and the others keep what they held until a larger size brings them back into view.

#include <cstdint>

#include "gui/Buttons.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/Panels.h"
#include "imgsets/ImgSets.h"

class TFormDrawImg : public TForm {
public:
    TFormDrawImg();

    TPanel* PanelDown;
    TImage* ImageDraw;
    TBitBtn* BitBtnAppend;
    TBitBtn* CancelBtn;
    TBitBtn* BitBtnClear;
    TLabel* LabelImgProps;

    void FormShow(TObject* Sender);
    void ImageDrawMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void ImageDrawMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void BitBtnClearClick(TObject* Sender);
    void BitBtnAppendClick(TObject* Sender);

    uint8_t rows = 0;  // set by the caller before each showing
    uint8_t cols = 0;
    TBinImg image{};
};

extern TFormDrawImg* FormDrawImg;

// Draws FormDrawImg's image from scratch: a black picture, the size caption (and the picture's
// description for screen readers, "Drawing, 12 x 7 cells"), then one white rectangle per
// figure cell. Throws "Division by zero" after the caption when rows or cols
// is 0.
void RedrawDrawing();

// The cell, from 1, that a pointer position falls in when extent pixels are shared among count
// cells: floor(pos x count / extent) + 1, exact in integers. Positions outside the picture (a
// drag that left it) give the nearest edge cell; the result never leaves 1 to 50.
int DrawingCellOf(int pos, int extent, int count);
