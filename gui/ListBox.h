#pragma once
// A list of text lines, unsorted: lines stay in the order they were added.

#include <string>
#include <vector>

#include "gui/Controls.h"

class QListWidget;

class TListBox : public TControl {
public:
    explicit TListBox(TWinControl* parent);

    void Add(const std::string& line);
    // Appends many lines with one update of the view.
    void AddLines(const std::vector<std::string>& lines);
    void Clear();
    int Count() const { return static_cast<int>(lines_.size()); }
    // Line i, from 0.
    const std::string& Line(int i) const { return lines_.at(static_cast<size_t>(i)); }
    const std::vector<std::string>& Lines() const { return lines_; }

    QListWidget* List() const;

private:
    std::vector<std::string> lines_;
};
