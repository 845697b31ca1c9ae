#include "forms/Glyphs.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// The greyed glyph keeps every shape and turns its colours into light greys, so a disabled
// button shows the same picture faded.
QColor Tone(QColor c, bool greyed) {
    if (!greyed)
        return c;
    const int g = 112 + qGray(c.rgb()) * 128 / 255;
    return QColor(g, g, g, c.alpha());
}

void Outline(QPainter& p, QColor c, bool greyed, qreal width = 1.0) {
    p.setPen(QPen(Tone(c, greyed), width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
}

void Fill(QPainter& p, QColor c, bool greyed) {
    p.setBrush(Tone(c, greyed));
}

// The pen and the brush of an outlined shape.
void Outlined(QPainter& p, QColor line, QColor fill, bool greyed) {
    Outline(p, line, greyed);
    Fill(p, fill, greyed);
}

}  // namespace

void PaintCalculatorGlyph(QPainter& p, bool greyed) {
    p.setRenderHint(QPainter::Antialiasing, false);
    // Body.
    Outlined(p, QColor(40, 40, 40), QColor(176, 180, 190), greyed);
    p.drawRect(3, 0, 12, 17);
    // Display.
    Outlined(p, QColor(40, 60, 40), QColor(170, 220, 170), greyed);
    p.drawRect(5, 2, 8, 4);
    // Keys: three rows of three, the last column in red.
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            Fill(p, col == 2 ? QColor(200, 40, 40) : QColor(30, 30, 30), greyed);
            p.drawRect(5 + col * 3, 9 + row * 3, 2, 2);
        }
    }
}

void PaintSaveGlyph(QPainter& p, bool greyed) {
    p.setRenderHint(QPainter::Antialiasing, false);
    // The page, drawn first so that the disk hides its lower part: it is half way in.
    Outlined(p, QColor(60, 60, 60), QColor(255, 255, 240), greyed);
    p.drawRect(4, 0, 8, 10);
    Outline(p, QColor(90, 90, 160), greyed);
    for (int y = 2; y <= 6; y += 2)
        p.drawLine(6, y, 10, y);
    // The disk, with its slot at the top, its metal shutter and its label.
    Outlined(p, QColor(0, 0, 64), QColor(40, 70, 170), greyed);
    p.drawRect(1, 7, 15, 10);
    p.setPen(Qt::NoPen);
    Fill(p, QColor(20, 20, 60), greyed);
    p.drawRect(4, 8, 9, 1);
    Fill(p, QColor(200, 200, 210), greyed);
    p.drawRect(11, 10, 4, 3);
    Fill(p, QColor(255, 255, 255), greyed);
    p.drawRect(3, 13, 11, 3);
    // An arrow beside the page, pointing down into the disk.
    Fill(p, QColor(200, 30, 30), greyed);
    p.drawRect(14, 0, 2, 3);
    for (int row = 0; row < 3; ++row)
        p.drawRect(12 + row, 3 + row, 6 - 2 * row, 1);
}

void PaintDoorGlyph(QPainter& p, bool greyed) {
    p.setRenderHint(QPainter::Antialiasing, false);
    // The frame and the dark opening behind the door.
    Outlined(p, QColor(60, 40, 20), QColor(40, 40, 40), greyed);
    p.drawRect(3, 0, 12, 17);
    // The door, swung towards the viewer: its free edge is taller than its hinge edge.
    p.setRenderHint(QPainter::Antialiasing, true);
    Outlined(p, QColor(70, 40, 10), QColor(170, 100, 40), greyed);
    p.drawPolygon(QPolygonF(
        {QPointF(3.5, 0.5), QPointF(11.5, 2.5), QPointF(11.5, 17.5), QPointF(3.5, 17.5)}));
    // Panels and the knob.
    Outline(p, QColor(120, 70, 25), greyed);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(5.5, 4.5), QPointF(9.5, 5.5));
    p.drawLine(QPointF(5.5, 10.5), QPointF(9.5, 10.5));
    p.setPen(Qt::NoPen);
    Fill(p, QColor(240, 200, 40), greyed);
    p.drawEllipse(QPointF(10, 10), 1.2, 1.2);
}
