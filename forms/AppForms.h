#pragma once
// The program's five windows, created once in this order (the first is the main form) and
// destroyed together; tests use the pair to start every case from a fresh program. The
// windows reach into each other only where docs/windows.md says.

#include "gui/Controls.h"

void CreateAppForms();
void DestroyAppForms();

// What the windows share, so that each is written once.
inline const TFontSpec kFormFont{"Arial", 16, false, clBlack};
inline const TFontSpec kButtonFont{"Arial", 12, true, clBlack};
// The image set files, for the main window's open dialog and the save dialog it lends.
inline constexpr const char* kImageFileFilter = "Image files|*.img;|text files|*.txt|All files|*.*";
