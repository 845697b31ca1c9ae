#pragma once
// Containers and text: TPanel (a box with bevels that can align itself to an edge of its
// parent), TGroupBox (a framed box with a caption), TLabel (a line of text that sizes itself).

#include <string>

#include "gui/Controls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TWinControl* parent);

    // Outer ring drawn first, inner ring inside it; raised is light at the top left.
    void SetBevelOuter(TBevelCut b);
    void SetBevelInner(TBevelCut b);

private:
    TBevelCut outer_ = bvRaised;
    TBevelCut inner_ = bvNone;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TWinControl* parent);
    void SetCaption(const std::string& caption);
    using TControl::Caption;
};

class TLabel : public TControl {
public:
    explicit TLabel(TWinControl* parent);

    // Plain text, always: markup shows as the characters it is made of. The label grows or
    // shrinks to its text (unless word wrap is on).
    void SetCaption(const std::string& caption);
    using TControl::Caption;
    void SetWordWrap(bool v);

private:
    void Fit();
    bool wordWrap_ = false;
};
