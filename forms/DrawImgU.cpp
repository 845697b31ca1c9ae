#include "forms/DrawImgU.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "forms/AppForms.h"
#include "forms/UnitClass.h"
#include "gui/Progress.h"
#include "imgsets/ImgFile.h"

TFormDrawImg* FormDrawImg = nullptr;

namespace {

// The cells a size can reach: the image is 50 x 50 whatever a caller puts into rows and cols.
int InGrid(int count, int limit) {
    return std::min(count, limit);
}

}  // namespace

TFormDrawImg::TFormDrawImg() {
    SetCaption("Draw Image");
    SetBorderStyle(bsSingle);
    // The user cannot drag its size, but may maximise it: the picture and the buttons stay at
    // their places and the rest is background, so no click outside the picture reaches a cell.
    SetBorderIcons(biSystemMenu | biMinimize | biMaximize);
    SetFont(kFormFont);
    OnShow = std::bind_front(&TFormDrawImg::FormShow, this);

    PanelDown = new TPanel(this);
    PanelDown->SetBounds(0, 312, 367, 82);
    PanelDown->SetAlign(alBottom);

    ImageDraw = new TImage(this);
    ImageDraw->SetBounds(0, 0, 367, 312);
    ImageDraw->SetAlign(alClient);
    ImageDraw->OnMouseDown = std::bind_front(&TFormDrawImg::ImageDrawMouseDown, this);
    ImageDraw->OnMouseMove = std::bind_front(&TFormDrawImg::ImageDrawMouseMove, this);
    ImageDraw->SetAccessibleName("Drawing area");

    BitBtnAppend = new TBitBtn(PanelDown);
    BitBtnAppend->SetBounds(139, 35, 78, 27);
    BitBtnAppend->SetCaption("&Append");
    BitBtnAppend->SetDefault(true);
    BitBtnAppend->SetHint("Append the current image to a file");
    BitBtnAppend->OnClick = std::bind_front(&TFormDrawImg::BitBtnAppendClick, this);

    // Closes the window through its modal result; it is no cancel button, so Escape does not.
    CancelBtn = new TBitBtn(PanelDown);
    CancelBtn->SetBounds(251, 35, 78, 27);
    CancelBtn->SetCaption("Close");
    CancelBtn->SetModalResult(mrCancel);
    CancelBtn->SetHint("Close the form");

    BitBtnClear = new TBitBtn(PanelDown);
    BitBtnClear->SetBounds(27, 35, 78, 27);
    BitBtnClear->SetCaption("&Clear");
    BitBtnClear->SetHint("Clear the current image");
    BitBtnClear->OnClick = std::bind_front(&TFormDrawImg::BitBtnClearClick, this);

    LabelImgProps = new TLabel(PanelDown);
    LabelImgProps->SetLeftTop(32, 8);

    SetClientSize(367, 394);
}

// The picture is black, then every figure cell a white rectangle. Drawn band by band: one line
// of pixels per row of cells copied down the band, and black below the last band, so each
// pixel is written once with the same result.
void RedrawDrawing() {
    TFormDrawImg* f = FormDrawImg;
    TImage* picture = f->ImageDraw;
    TCanvas* canvas = picture->Canvas();
    const int width = picture->Width();
    const int height = picture->Height();

    canvas->Brush.Color = clBlack;
    if (f->rows == 0 || f->cols == 0)
        canvas->FillRect(Rect(0, 0, width, height));
    const std::string caption =
        "Image " + std::to_string(f->rows) + " x " + std::to_string(f->cols);
    if (f->LabelImgProps->Caption() != caption)
        f->LabelImgProps->SetCaption(caption);
    picture->SetAccessibleDescription("Drawing, " + std::to_string(f->rows) + " x " +
                                      std::to_string(f->cols) + " cells");
    const int cellWidth = DivOrThrow(width, f->cols);
    const int cellHeight = DivOrThrow(height, f->rows);

    const int rows = InGrid(f->rows, kMaxRows);
    const int cols = InGrid(f->cols, kMaxCols);
    std::vector<TColor> line(static_cast<size_t>(std::max(width, 0)), clBlack);
    for (int r = 1; r <= rows; ++r) {
        TColor* cell = line.data();
        for (int c = 1; c <= cols; ++c, cell += cellWidth)
            std::fill_n(cell, cellWidth, f->image(r, c) != 0 ? clWhite : clBlack);
        const int top = (r - 1) * cellHeight;
        canvas->FillRows(top, top + cellHeight, line.data(), width);
    }
    canvas->FillRect(Rect(0, rows * cellHeight, width, height));
    // The canvas is left with the brush the cell by cell drawing ends with.
    canvas->Brush.Color = clWhite;
}

int DrawingCellOf(int pos, int extent, int count) {
    // In integers: a quotient taken first in floating point can round just below a whole
    // number and name the cell above or left of the pointer.
    if (extent == 0)
        throw DivByZeroError();
    const int64_t scaled = int64_t{pos} * count;
    // Division truncates toward 0; below 0 (a drag that left the picture) the clamp below
    // gives the first cell whatever the rounding.
    const int64_t cell = scaled / extent + 1;
    static_assert(kMaxRows == kMaxCols, "one limit serves both axes");
    const int64_t last = std::clamp(count, 1, kMaxRows);
    return static_cast<int>(std::clamp<int64_t>(cell, 1, last));
}

void TFormDrawImg::FormShow(TObject*) {
    RedrawDrawing();
}

void TFormDrawImg::ImageDrawMouseDown(TObject* Sender, TMouseButton, TShiftState Shift, int X,
                                      int Y) {
    ImageDrawMouseMove(Sender, Shift, X, Y);
}

void TFormDrawImg::ImageDrawMouseMove(TObject*, TShiftState Shift, int X, int Y) {
    if (!(Shift & (ssLeft | ssRight)))
        return;
    const int row = DrawingCellOf(Y, ImageDraw->Height(), rows);
    const int col = DrawingCellOf(X, ImageDraw->Width(), cols);
    image(row, col) = (Shift & ssLeft) ? 1 : 0;
    RedrawDrawing();
}

void TFormDrawImg::BitBtnClearClick(TObject*) {
    const int r1 = InGrid(rows, kMaxRows);
    const int c1 = InGrid(cols, kMaxCols);
    for (int r = 1; r <= r1; ++r)
        for (int c = 1; c <= c1; ++c)
            image(r, c) = 0;
    RedrawDrawing();
}

void TFormDrawImg::BitBtnAppendClick(TObject*) {
    TSaveDialog* dialog = FormFigs->SaveDialog;
    dialog->SetFilter(kImageFileFilter);
    dialog->SetTitle("Append image to file");
    // Appending keeps what the file holds, so there is nothing to confirm.
    dialog->SetOverwritePrompt(false);
    if (!dialog->Execute())
        return;
    const std::string fileName = dialog->FileName();
    std::error_code ec;
    const auto status = std::filesystem::status(fileName, ec);
    const uint8_t exists =
        std::filesystem::exists(status) && !std::filesystem::is_directory(status) ? 1 : 0;
    TProgress progress("Writing " + fileName, CancelError::Operation::Write);
    AppendImgFile(fileName, exists, image, rows, cols, progress.Callback());
}
