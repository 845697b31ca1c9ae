/*
 * Paints the program picture in code and lays out the About box, whose constructor puts that
 * picture into its icon control.
 */
#include "forms/About.h"

#include <QPainter>

#include "forms/AppForms.h"

TAboutBox* AboutBox = nullptr;

QImage ProgramPicture(int size) {
    // An 8 x 8 cell figure: a white "M" on black, with a grey cell grid.
    static const char* const kCells[8] = {
        "........",  //
        ".#....#.",  //
        ".##..##.",  //
        ".#.##.#.",  //
        ".#....#.",  //
        ".#....#.",  //
        ".#....#.",  //
        "........",
    };
    QImage img(size, size, QImage::Format_RGB32);
    // A new QImage starts with uninitialised pixels and only '#' cells are filled below, so black
    // must go down first.
    img.fill(Qt::black);
    QPainter p(&img);
    // Kept fractional so the figure spans the whole image: size 20 gives cells of 2.5 pixels,
    // where integer division would stop at 16.
    const double cell = size / 8.0;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const QRectF rect(c * cell, r * cell, cell, cell);
            if (kCells[r][c] == '#')
                p.fillRect(rect, Qt::white);
            // Outlined after the fill, or white would cover the grid; with no brush set, drawRect
            // leaves the interior as it is.
            p.setPen(QColor(96, 96, 96));
            p.drawRect(rect);
        }
    }
    return img;
}

TAboutBox::TAboutBox() {
    SetCaption("About");
    SetBorderStyle(bsDialog);
    SetCentred(true);

    Panel1 = new TPanel(this);
    Panel1->SetBounds(8, 8, 321, 169);
    Panel1->SetBevelInner(bvRaised);
    Panel1->SetBevelOuter(bvLowered);
    Panel1->SetFont(kFormFont);

    ProgramIcon = new TImage(Panel1);
    ProgramIcon->SetBounds(8, 8, 65, 65);
    ProgramIcon->SetStretch(true);
    ProgramIcon->SetPicture(ProgramPicture(64));
    ProgramIcon->SetAccessibleName("Program icon");

    ProductName = new TLabel(Panel1);
    ProductName->SetLeftTop(88, 16);
    ProductName->SetCaption("Morvex");

    Version = new TLabel(Panel1);
    Version->SetLeftTop(88, 40);
    Version->SetCaption("Version 2.1");

    OKButton = new TBitBtn(this);
    OKButton->SetBounds(143, 186, 77, 27);
    OKButton->SetFont(kButtonFont);
    OKButton->SetKind(bkOK);
    OKButton->SetCancel(true);  // Escape closes the box as OK does

    // Leaves 9 pixels below the button, which ends at 186 + 27 = 213.
    SetClientSize(340, 222);
}
