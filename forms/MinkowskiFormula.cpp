#include "forms/MinkowskiFormula.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include "gui/Image.h"

namespace {

// Writes text left to right along one baseline at a time, variables in italics.
class FormulaWriter {
public:
    explicit FormulaWriter(QPainter& p) : p_(p) {}

    qreal x = 0;

    // Draws text with its left edge at x on baseline y; moves x past it.
    void Put(const QString& text, qreal y, int pixelSize, bool italic) {
        const QFont font = Font(pixelSize, italic);
        p_.setFont(font);
        p_.drawText(QPointF(x, y), text);
        x += QFontMetricsF(font).horizontalAdvance(text);
    }
    // Width of text in that font.
    static qreal Width(const QString& text, int pixelSize, bool italic) {
        return QFontMetricsF(Font(pixelSize, italic)).horizontalAdvance(text);
    }

private:
    static QFont Font(int pixelSize, bool italic) {
        QFont f("Times New Roman");
        f.setStyleHint(QFont::Serif);
        f.setPixelSize(pixelSize);
        f.setItalic(italic);
        return f;
    }
    QPainter& p_;
};

// A parenthesis as tall as the span from top to bottom, opening to the right (left one) or to
// the left, drawn as a curve thick in the middle and thin at its ends like a printed one.
void Paren(QPainter& p, qreal x, qreal top, qreal bottom, bool left) {
    const qreal mid = (top + bottom) / 2;
    const qreal bow = left ? -7 : 7;
    QPainterPath path;
    path.moveTo(x, top);
    path.quadTo(x + bow * 1.6, mid, x, bottom);
    path.quadTo(x + bow * 1.15, mid, x, top);
    p.setPen(QPen(Qt::black, 1.0));
    p.setBrush(Qt::black);
    p.drawPath(path);
}

// A capital sigma from top to bottom: thick top and bottom bars, a thick stroke in from the
// top left to the middle and a thin one back out to the bottom left.
void Sigma(QPainter& p, qreal left, qreal top, qreal width, qreal height) {
    const qreal right = left + width, bottom = top + height, mid = top + height / 2;
    QPainterPath path;
    path.moveTo(left, top);
    path.lineTo(right, top);
    path.lineTo(right + 1, top + 8);
    path.lineTo(right - 1, top + 8);
    path.quadTo(right - 3, top + 3.5, right - 9, top + 3.5);
    path.lineTo(left + 6, top + 3.5);
    path.lineTo(left + width * 0.5 + 2, mid);
    path.lineTo(left + 7, bottom - 4);
    path.lineTo(right - 8, bottom - 4);
    path.quadTo(right - 2, bottom - 4, right, bottom - 10);
    path.lineTo(right + 2, bottom - 10);
    path.lineTo(right, bottom);
    path.lineTo(left, bottom);
    path.lineTo(left + width * 0.5 - 1.5, mid);
    path.closeSubpath();
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(Qt::black);
    p.drawPath(path);
}

QImage MinkowskiFormulaPicture() {
    QImage picture(kFormulaWidth, kFormulaHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::black);

    // The picture sits 6 pixels left of its panel's edge, so the formula starts further in.
    const qreal base = 68;  // baseline of the main line
    const int big = 24, small = 14, tiny = 12;
    FormulaWriter w(p);
    w.x = 10;
    w.Put("D", base, big, true);
    w.Put("M", base + 5, small, true);
    w.x += 6;
    w.Put("=", base, big, false);
    w.x += 5;

    // The opening parenthesis spans the sum with its limits.
    const qreal parenTop = 26, parenBottom = 98;
    Paren(p, w.x + 6, parenTop, parenBottom, true);
    w.x += 9;

    // The sum sign with d above and k = 1 below, centred on it.
    const qreal sigmaWidth = 22, sigmaTop = 42, sigmaHeight = 32;
    const qreal sigmaLeft = w.x + 2;
    Sigma(p, sigmaLeft, sigmaTop, sigmaWidth, sigmaHeight);
    const qreal centre = sigmaLeft + sigmaWidth / 2;
    FormulaWriter limits(p);
    limits.x = centre - FormulaWriter::Width("d", tiny, true) / 2;
    limits.Put("d", sigmaTop - 4, tiny, true);
    limits.x =
        centre -
        (FormulaWriter::Width("k", tiny, true) + FormulaWriter::Width("=1", tiny, false)) / 2;
    limits.Put("k", sigmaTop + sigmaHeight + 13, tiny, true);
    limits.Put("=1", sigmaTop + sigmaHeight + 13, tiny, false);
    w.x = sigmaLeft + sigmaWidth + 5;

    // |x_k - w_k|^M
    w.Put("|", base, big, false);
    w.Put("x", base, big, true);
    w.Put("k", base + 5, small, true);
    w.x += 2;
    w.Put(QString(QChar(0x2212)), base, big, false);  // minus sign
    w.x += 2;
    w.Put("w", base, big, true);
    w.Put("k", base + 5, small, true);
    w.Put("|", base, big, false);
    w.Put("M", base - 12, small, true);

    // The closing parenthesis and the outer exponent 1/M at its top right.
    w.x += 3;
    Paren(p, w.x + 2, parenTop, parenBottom, false);
    w.x += 7;
    w.Put("1/", parenTop + 10, small, false);
    w.Put("M", parenTop + 10, small, true);
    return picture;
}

}  // namespace

void ShowMinkowskiFormula(TImage* image) {
    image->SetPicture(MinkowskiFormulaPicture());
}
