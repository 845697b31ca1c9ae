#include "gui/ListBox.h"

#include <QAbstractListModel>

// The component's lines as Qt's list model; a line gets its QString only while it is painted
// or read out.
class TListLines : public QAbstractListModel {
public:
    explicit TListLines(const std::vector<std::string>& lines) : lines_(lines) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(lines_.size()))
            return {};
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        return ToQ(lines_[static_cast<size_t>(index.row())]);
    }
    // The flags of a plain list widget's lines, so that the view draws, selects and describes
    // them to a screen reader as it would those.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled |
               Qt::ItemIsDragEnabled;
    }

    // Called around every change of the lines.
    void BeginAppend(int first, int last) { beginInsertRows({}, first, last); }
    void EndAppend() { endInsertRows(); }
    void BeginClear() { beginResetModel(); }
    void EndClear() { endResetModel(); }

private:
    const std::vector<std::string>& lines_;
};

int TListView::count() const {
    return model() ? model()->rowCount() : 0;
}

int TListView::currentRow() const {
    return currentIndex().row();
}

TListBox::TListBox(TWinControl* parent)
    : TControl(parent, new TListView()), model_(std::make_unique<TListLines>(lines_)) {
    List()->setUniformItemSizes(true);
    List()->setModel(model_.get());
}

TListBox::~TListBox() {
    List()->setModel(nullptr);
}

TListView* TListBox::List() const {
    return static_cast<TListView*>(Widget());
}

void TListBox::Add(const std::string& line) {
    const int row = Count();
    model_->BeginAppend(row, row);
    lines_.push_back(line);
    model_->EndAppend();
}

void TListBox::AddLines(const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    const int first = Count();
    model_->BeginAppend(first, first + static_cast<int>(lines.size()) - 1);
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    model_->EndAppend();
}

void TListBox::Clear() {
    model_->BeginClear();
    lines_.clear();
    model_->EndClear();
}
