#include "gui/ListBox.h"

#include <QListWidget>
#include <QStringList>

TListBox::TListBox(TWinControl* parent) : TControl(parent, new QListWidget()) {
    List()->setSortingEnabled(false);
    List()->setUniformItemSizes(true);
}

QListWidget* TListBox::List() const {
    return static_cast<QListWidget*>(Widget());
}

void TListBox::Add(const std::string& line) {
    lines_.push_back(line);
    List()->addItem(ToQ(line));
}

void TListBox::AddLines(const std::vector<std::string>& lines) {
    QStringList items;
    items.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) {
        lines_.push_back(line);
        items.push_back(ToQ(line));
    }
    List()->addItems(items);
}

void TListBox::Clear() {
    lines_.clear();
    List()->clear();
}
