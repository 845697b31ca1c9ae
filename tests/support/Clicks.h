#pragma once
// Where a test's user clicks on the form layer's controls, in the control's own pixels.

#include <QPoint>
#include <QTest>
#include <QWidget>

// Over the mark of a radio button or check box, and on the same line right of a short
// caption (still inside the box).
inline const QPoint kOnIndicator(6, 8);
inline const QPoint kRightOfCaption(100, 8);

// A left click on the mark of a radio button or check box, as a user checks it.
inline void ClickIndicator(QWidget* box) {
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, kOnIndicator);
}
