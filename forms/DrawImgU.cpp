#include "forms/DrawImgU.h"

TFormDrawImg* FormDrawImg = nullptr;

TFormDrawImg::TFormDrawImg() {
    SetCaption("Draw Image");
    SetBorderStyle(bsSingle);
    SetClientSize(367, 394);
}
