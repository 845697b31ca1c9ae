#include "gui/Image.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gui/Application.h"
#include "gui/QtSupport.h"

namespace {

TShiftState ShiftOf(const QMouseEvent* e) {
    TShiftState s = 0;
    if (e->buttons() & Qt::LeftButton)
        s |= ssLeft;
    if (e->buttons() & Qt::RightButton)
        s |= ssRight;
    return s;
}

TMouseButton ButtonOf(const QMouseEvent* e) {
    switch (e->button()) {
        case Qt::RightButton:
            return mbRight;
        case Qt::MiddleButton:
            return mbMiddle;
        default:
            return mbLeft;
    }
}

}  // namespace

// Shows the bitmap at its top-left corner (or stretched) and turns mouse events into the
// component's events. Qt keeps sending moves to the widget that took the press while a button
// is held, wherever the pointer goes.
class TImageWidget : public QWidget {
public:
    TImage* image = nullptr;
    bool stretch = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!image)
            return;
        image->Painted();
        const QImage& bmp = image->Bitmap();
        if (bmp.isNull())
            return;
        QPainter p(this);
        // On a screen with a pixel ratio above 1 (or stretched) each bitmap pixel becomes a block
        // of device pixels; blending them would blur the cell edges into greys.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (stretch)
            p.drawImage(rect(), bmp);
        else
            p.drawImage(0, 0, bmp);
    }
    void mousePressEvent(QMouseEvent* e) override { Deliver(image->OnMouseDown, e); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!image || !image->OnMouseMove)
            return;
        const QPoint pos = e->position().toPoint();
        const TShiftState shift = ShiftOf(e);
        Application->Dispatch([&] { image->OnMouseMove(image, shift, pos.x(), pos.y()); });
    }

private:
    void Deliver(const TMouseEvent& handler, QMouseEvent* e) {
        if (!image || !handler)
            return;
        const QPoint pos = e->position().toPoint();
        const TShiftState shift = ShiftOf(e);
        const TMouseButton button = ButtonOf(e);
        Application->Dispatch([&] { handler(image, button, shift, pos.x(), pos.y()); });
    }
};

namespace {

// A screen reader meets a picture as a graphic with the window's name and description for it,
// not as an anonymous pane.
QAccessibleInterface* PictureAccessible(const QString&, QObject* object) {
    if (auto* w = dynamic_cast<TImageWidget*>(object))
        return new QAccessibleWidget(w, QAccessible::Graphic);
    return nullptr;
}

// Pictures are redrawn whole on every change, so the fills are most of a redraw. gcc at -O2
// does not vectorise a fill loop of unknown length (std::fill included); the stores are
// spelled out in SSE2, which every x86-64 processor has.
void FillPixels(QRgb* pixels, int count, QRgb value) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(value));
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i + 4), four);
    }
    if (i + 4 <= count) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), four);
        i += 4;
    }
#endif
    for (; i < count; ++i)
        pixels[i] = value;
}

}  // namespace

// ---- TCanvas

// A row that already holds the pixels it is given is left as it is, and a picture drawn again
// the same asks for no paint: a repeated Calculate or a redraw of an unchanged image would
// otherwise paint and flush the whole picture to the window system for the same pixels. Reading
// a row to compare costs less than writing it, so a changed picture costs about what it did.
bool TCanvas::Fill(int left, int top, int right, int bottom, TColor color) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image_->bitmapWidth_);
    bottom = std::min(bottom, image_->bitmapHeight_);
    if (left >= right || top >= bottom)
        return false;
    const QRgb value = 0xFF000000u | color;
    const uchar* current = image_->bitmap_->constBits();
    uchar* bits = nullptr;  // one detach check per operation, not per line, and none unwritten
    const qsizetype stride = image_->bitmapStride_;
    const int count = right - left;
    for (int y = top; y < bottom; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(current + y * stride) + left;
        if (std::all_of(row, row + count, [value](QRgb p) { return p == value; }))
            continue;
        if (!bits) {
            bits = image_->bitmap_->bits();
            current = bits;
        }
        FillPixels(reinterpret_cast<QRgb*>(bits + y * stride) + left, count, value);
    }
    return bits != nullptr;
}

void TCanvas::FillRows(int top, int bottom, const TColor* colors, int count) {
    image_->EnsureBitmap();
    top = std::max(top, 0);
    bottom = std::min(bottom, image_->bitmapHeight_);
    count = std::min(count, image_->bitmapWidth_);
    if (count <= 0 || top >= bottom)
        return;
    line_.resize(static_cast<size_t>(count));
    int x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= count; x += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line_.data() + x), _mm_or_si128(c, opaque));
    }
#endif
    for (; x < count; ++x)
        line_[static_cast<size_t>(x)] = 0xFF000000u | colors[x];
    const uchar* current = image_->bitmap_->constBits();
    uchar* bits = nullptr;
    const qsizetype stride = image_->bitmapStride_;
    const size_t bytes = static_cast<size_t>(count) * sizeof(QRgb);
    for (int y = top; y < bottom; ++y) {
        if (std::memcmp(current + y * stride, line_.data(), bytes) == 0)
            continue;
        if (!bits) {
            bits = image_->bitmap_->bits();
            current = bits;
        }
        std::memcpy(bits + y * stride, line_.data(), bytes);
    }
    if (bits)
        image_->Invalidate();
}

void TCanvas::FillRect(const TRect& r) {
    image_->EnsureBitmap();
    if (Fill(r.Left, r.Top, r.Right, r.Bottom, Brush.Color))
        image_->Invalidate();
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
    image_->EnsureBitmap();
    if (left >= right || top >= bottom)
        return;
    // The ring in the pen colour, the inside in the brush colour, each pixel written once:
    // what filling the whole in the pen colour and then the inside would give.
    bool changed = Fill(left, top, right, top + 1, Pen.Color);
    if (bottom - top > 1)
        changed |= Fill(left, bottom - 1, right, bottom, Pen.Color);
    if (bottom - top > 2) {
        changed |= Fill(left, top + 1, left + 1, bottom - 1, Pen.Color);
        if (right - left > 1)
            changed |= Fill(right - 1, top + 1, right, bottom - 1, Pen.Color);
        changed |= Fill(left + 1, top + 1, right - 1, bottom - 1, Brush.Color);
    }
    if (changed)
        image_->Invalidate();
}

// ---- TImage

TImage::TImage(TWinControl* parent)
    : TControl(parent, new TImageWidget()), canvas_(this), bitmap_(std::make_unique<QImage>()) {
    auto* w = Widget<TImageWidget>();
    w->image = this;
    // Moves without a button arrive too; the handler decides what they mean.
    w->setMouseTracking(true);
    InstallAccessibleFactory(PictureAccessible);
}

TImage::~TImage() {
    Widget<TImageWidget>()->image = nullptr;
}

void TImage::EnsureBitmap() {
    if (bitmap_->isNull()) {
        *bitmap_ = QImage(std::max(Width(), 1), std::max(Height(), 1), QImage::Format_RGB32);
        bitmap_->fill(Qt::white);
        BitmapChanged();
        // The widget showed nothing before: the white bitmap is a change even if the first
        // drawing leaves it white.
        Invalidate();
    }
}

TCanvas* TImage::Canvas() {
    EnsureBitmap();
    return &canvas_;
}

// A redraw is thousands of canvas operations; one pending update of the widget covers them
// all. A hidden widget drops the update but is painted whole when it shows again, and that
// paint ends the pending state like any other.
void TImage::Invalidate() {
    if (updatePending_)
        return;
    updatePending_ = true;
    Widget()->update();
}

void TImage::BitmapChanged() {
    bitmapWidth_ = bitmap_->width();
    bitmapHeight_ = bitmap_->height();
    bitmapStride_ = bitmap_->bytesPerLine();
    UpdateOpaque();
}

void TImage::BoundsChanged() {
    TControl::BoundsChanged();
    UpdateOpaque();
}

void TImage::UpdateOpaque() {
    auto* w = Widget<TImageWidget>();
    const bool covers = !bitmap_->isNull() &&
                        (w->stretch || (bitmapWidth_ >= Width() && bitmapHeight_ >= Height()));
    w->setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

void TImage::Painted() {
    updatePending_ = false;
}

void TImage::SetPicture(const QImage& picture) {
    *bitmap_ = picture.convertToFormat(QImage::Format_RGB32);
    BitmapChanged();
    if (autoSize_)
        SetBounds(Left(), Top(), bitmap_->width(), bitmap_->height());
    Invalidate();
}

void TImage::SetStretch(bool v) {
    Widget<TImageWidget>()->stretch = v;
    UpdateOpaque();
    Invalidate();
}
