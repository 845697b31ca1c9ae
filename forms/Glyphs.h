#pragma once
// The glyphs of the classification window's buttons, each painted once in colour and once
// greyed for a disabled button (TBitBtn::SetGlyph calls the painter twice).

class QPainter;

// Width and height of every glyph, in pixels.
constexpr int kGlyphSize = 18;

// A pocket calculator: display and keys (Calculate, Moments).
void PaintCalculatorGlyph(QPainter& p, bool greyed);
// A page sliding down into a floppy disk (Save).
void PaintSaveGlyph(QPainter& p, bool greyed);
// A door standing ajar in its frame (Close).
void PaintDoorGlyph(QPainter& p, bool greyed);
