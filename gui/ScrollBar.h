#pragma once
// A scroll bar whose position, minimum and maximum are signed 32-bit integers. Every change of
// any of the three keeps the position inside [Min, Max]; a maximum below the minimum (or a
// minimum above the maximum) is refused with "Scrollbar property out of range" before anything
// changes. Whenever the position changes, by the user or by the program (clamping included),
// OnChange runs before the assignment returns.
//
// The user's steps: arrows by SmallChange, the trough and Page Up/Down by LargeChange, dragging
// the thumb to any value, Home and End to Min and Max.

#include <cstdint>

#include "gui/Controls.h"

class TScrollBar : public TControl {
public:
    // A horizontal bar, as every window has.
    explicit TScrollBar(TWinControl* parent);

    int32_t Position() const { return position_; }
    int32_t Min() const { return min_; }
    int32_t Max() const { return max_; }
    void SetPosition(int32_t v);
    void SetMin(int32_t v);
    void SetMax(int32_t v);
    // All three at once: one check, one clamp, at most one OnChange.
    void SetParams(int32_t position, int32_t min, int32_t max);

    int32_t SmallChange() const { return smallChange_; }
    int32_t LargeChange() const { return largeChange_; }
    void SetSmallChange(int32_t v);
    void SetLargeChange(int32_t v);

    TNotifyEvent OnChange;

private:
    void Sync();
    int32_t position_ = 0;
    int32_t min_ = 0;
    int32_t max_ = 100;
    int32_t smallChange_ = 1;
    int32_t largeChange_ = 1;
};
