/*
 * Builds a dialog with two scroll bars for the size of a new image and a label that spells out
 * each position. The constructor creates the controls and attaches the handlers, FormCreate then
 * widens the ranges, and FormShow fills in the labels at each showing. After that, every change of
 * a position rewrites its own label.
 */
#include "forms/NewImgU.h"

#include <functional>
#include <string>

#include "forms/AppForms.h"

TFormNewImg* FormNewImg = nullptr;

TFormNewImg::TFormNewImg() {
    SetCaption("New image parameters");
    SetBorderStyle(bsDialog);
    SetCentred(true);
    SetFont(kFormFont);
    OnCreate = std::bind_front(&TFormNewImg::FormCreate, this);
    OnShow = std::bind_front(&TFormNewImg::FormShow, this);

    Panel1 = new TPanel(this);
    Panel1->SetBounds(8, 8, 449, 121);
    Panel1->SetBevelInner(bvRaised);
    Panel1->SetBevelOuter(bvLowered);

    LabelNumRows = new TLabel(Panel1);
    LabelNumRows->SetLeftTop(24, 25);

    // Wrapping needs a width: the room left of the scroll bars.
    LabelNumCols = new TLabel(Panel1);
    LabelNumCols->SetBounds(24, 65, 240, 20);
    LabelNumCols->SetWordWrap(true);

    // Stored with a maximum of 20; FormCreate gives them 50 before the first showing.
    ScrollBarNumRows = new TScrollBar(Panel1);
    ScrollBarNumRows->SetBounds(272, 25, 120, 18);
    ScrollBarNumRows->SetParams(10, 0, 20);
    ScrollBarNumRows->SetSmallChange(1);
    ScrollBarNumRows->SetLargeChange(5);
    // Attached after SetParams, so setting the starting values cannot run the handler.
    ScrollBarNumRows->OnChange = std::bind_front(&TFormNewImg::ScrollBarNumRowsChange, this);
    ScrollBarNumRows->SetAccessibleName("Number of rows");

    ScrollBarNumCols = new TScrollBar(Panel1);
    ScrollBarNumCols->SetBounds(272, 65, 120, 18);
    ScrollBarNumCols->SetParams(10, 0, 20);
    ScrollBarNumCols->SetSmallChange(1);
    ScrollBarNumCols->SetLargeChange(5);
    ScrollBarNumCols->OnChange = std::bind_front(&TFormNewImg::ScrollBarNumColsChange, this);
    ScrollBarNumCols->SetAccessibleName("Number of columns");

    OKBtn = new TBitBtn(this);
    OKBtn->SetBounds(139, 145, 78, 27);
    // Neither button has a click handler; MIDrawImageClick goes on to the drawing window only when
    // ShowModal returns mrOK.
    OKBtn->SetKind(bkOK);
    OKBtn->SetCaption("&OK");

    CancelBtn = new TBitBtn(this);
    CancelBtn->SetBounds(251, 145, 78, 27);
    CancelBtn->SetKind(bkCancel);
    CancelBtn->SetCaption("&Cancel");

    SetClientSize(484, 185);
}

void TFormNewImg::FormCreate(TObject*) {
    // Matches the 50 x 50 cells an image holds; the caller also narrows the position to uint8_t.
    ScrollBarNumRows->SetMax(50);
    ScrollBarNumCols->SetMax(50);
}

void TFormNewImg::FormShow(TObject*) {
    // The constructor leaves both labels without text, so the handlers are called directly here,
    // whether or not a position has changed.
    ScrollBarNumRowsChange(this);
    ScrollBarNumColsChange(this);
}

void TFormNewImg::ScrollBarNumRowsChange(TObject*) {
    LabelNumRows->SetCaption("Number of rows = " + std::to_string(ScrollBarNumRows->Position()));
}

void TFormNewImg::ScrollBarNumColsChange(TObject*) {
    LabelNumCols->SetCaption("Number of columns = " + std::to_string(ScrollBarNumCols->Position()));
}
