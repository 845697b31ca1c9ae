#pragma once
// A list of text lines, unsorted: lines stay in the order they were added. The lines are kept
// here once; the view reads them through a model and paints only the lines it shows, all of
// one height, so a line costs no allocation of its own and a long list no more paint than a
// short one.

#include <memory>
#include <string>
#include <vector>

#include "gui/Controls.h"

class TListLines;

class TListBox : public TControl {
public:
    explicit TListBox(TWinControl* parent);
    ~TListBox() override;

    void Add(const std::string& line);
    // Appends many lines with one update of the view.
    void AddLines(const std::vector<std::string>& lines);
    void Clear();
    // What Clear, AddLines(lines) and SetItemIndex(selected) leave, with the view's lines, its
    // selection and its scroll position as they would be; when the lines are the ones already
    // listed, nothing is repainted that did not change (a repeated calculation paints nothing).
    void SetLines(std::vector<std::string> lines, int selected);
    int Count() const { return static_cast<int>(lines_.size()); }
    // Line i, from 0.
    const std::string& Line(int i) const { return lines_.at(static_cast<size_t>(i)); }
    const std::vector<std::string>& Lines() const { return lines_; }
    // The selected line, from 0, as the user or SetItemIndex left it; -1 when none is.
    int ItemIndex() const;
    // Selects line i and scrolls it into view; an i that names no line selects none. The
    // lines stay as they are.
    void SetItemIndex(int i);

private:
    std::vector<std::string> lines_;
    std::unique_ptr<TListLines> model_;
};
