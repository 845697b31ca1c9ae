#pragma once
// The new image dialog: asks for the number of rows and columns of an image to draw. The two
// scroll bar positions are its whole state; they stay as the user left them between showings,
// also after Cancel, and the caller reads them only after OK.

#include "gui/Buttons.h"
#include "gui/Form.h"
#include "gui/Panels.h"
#include "gui/ScrollBar.h"

class TFormNewImg : public TForm {
public:
    TFormNewImg();

    TPanel* Panel1;
    TLabel* LabelNumRows;
    TLabel* LabelNumCols;
    TScrollBar* ScrollBarNumRows;
    TScrollBar* ScrollBarNumCols;
    TBitBtn* OKBtn;
    TBitBtn* CancelBtn;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void ScrollBarNumRowsChange(TObject* Sender);
    void ScrollBarNumColsChange(TObject* Sender);
};

extern TFormNewImg* FormNewImg;
