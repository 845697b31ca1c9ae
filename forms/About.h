#pragma once
// The About box: the program's picture, name and version, and an OK button.

#include "gui/Buttons.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/Panels.h"

class QImage;

class TAboutBox : public TForm {
public:
    TAboutBox();

    TPanel* Panel1;
    TImage* ProgramIcon;
    TLabel* ProductName;
    TLabel* Version;
    TBitBtn* OKButton;
};

extern TAboutBox* AboutBox;

// The program's own picture: a small black-and-white figure on a grid of cells, the kind of
// image the program classifies.
QImage ProgramPicture(int size);
