#pragma once
// A picture component that draws on a bitmap of its own. The bitmap (a QImage) is created at the
// component's size the first time something draws on it and keeps what was drawn until it is
// drawn over; the widget only shows it. Mouse presses and moves arrive with the buttons held
// and the position in picture pixels, also while a held button drags outside the picture.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/Controls.h"

class QImage;
class TImage;

struct TRect {
    int Left, Top, Right, Bottom;
};
inline TRect Rect(int left, int top, int right, int bottom) {
    return {left, top, right, bottom};
}

// Drawing on a picture's bitmap with the pixel rules the windows rely on. Every operation is
// clipped to the bitmap.
class TCanvas {
public:
    struct TBrush {
        TColor Color = clWhite;
    };
    struct TPen {
        TColor Color = clBlack;  // solid, one pixel wide
    };
    TBrush Brush;
    TPen Pen;

    // Every pixel from (left, top) up to, not including, (right, bottom) in the brush colour.
    void FillRect(const TRect& r);
    // The same pixels: the outermost ring (x = left, x = right - 1, y = top, y = bottom - 1)
    // in the pen colour, the inside in the brush colour.
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    // Every row from top up to, not including, bottom gets the same line of pixels: colors[i]
    // at x = i, for x from 0 up to count. A picture made of horizontal bands (a grid of cells)
    // is drawn this way in one pass, each pixel written once.
    void FillRows(int top, int bottom, const TColor* colors, int count);

private:
    friend class TImage;
    explicit TCanvas(TImage* image) : image_(image) {}
    // Whether any pixel changed.
    bool Fill(int left, int top, int right, int bottom, TColor color);
    TImage* image_;
    std::vector<uint32_t> line_;  // FillRows's line as 0xAARRGGBB pixels, kept for the next call
};

class TImage : public TControl {
public:
    explicit TImage(TWinControl* parent);
    ~TImage() override;

    // The canvas of the bitmap; the first use creates the bitmap at the component's size.
    TCanvas* Canvas();
    // The bitmap as it stands (null before anything was drawn).
    const QImage& Bitmap() const { return *bitmap_; }

    // Replaces the bitmap by a picture; with AutoSize the component takes the picture's size.
    void SetPicture(const QImage& picture);
    // Stretch: the bitmap is scaled to the component's size when shown.
    void SetStretch(bool v);
    void SetAutoSize(bool v) { autoSize_ = v; }

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;

protected:
    void BoundsChanged() override;

private:
    friend class TCanvas;
    friend class TImageWidget;  // the Qt widget that shows the bitmap
    // Shows the bitmap's changes on the next paint. Any number of calls before that paint ask
    // the widget for one update.
    void Invalidate();
    // Called by the widget as it paints.
    void Painted();
    void EnsureBitmap();
    // A bitmap that covers the whole widget hides what lies under it: Qt need not paint the
    // parent there first.
    void UpdateOpaque();
    TCanvas canvas_;
    std::unique_ptr<QImage> bitmap_;  // a null QImage until the first drawing
    bool autoSize_ = false;
    bool updatePending_ = false;
    // The bitmap's geometry, kept at hand for the canvas's many small fills.
    void BitmapChanged();
    int bitmapWidth_ = 0;
    int bitmapHeight_ = 0;
    std::ptrdiff_t bitmapStride_ = 0;
};
