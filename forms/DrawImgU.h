#pragma once
// The drawing window: paints a new image with the mouse and appends it to an image set file.

#include <cstdint>

#include "gui/Form.h"

class TFormDrawImg : public TForm {
public:
    TFormDrawImg();

    uint8_t rows = 0;  // set by the caller before each showing
    uint8_t cols = 0;
};

extern TFormDrawImg* FormDrawImg;
