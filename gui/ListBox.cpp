#include "gui/ListBox.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QtMath>

#include "gui/QtSupport.h"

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

namespace {

// Paints a line the way Qt's own item painting does, with the text laid out once: Qt's style
// lays a line's text out five times to find where it goes, and a list repaint is mostly that.
// Only a plain line (selected or not, without the focus frame, fitting its width on one line)
// takes this way; every other line is painted by Qt's delegate itself. The selected line is
// the best match after every Calculate, so it is painted on every list repaint.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (!PaintPlain(painter, opt))
            QStyledItemDelegate::paint(painter, option, index);
    }

private:
    static bool PaintPlain(QPainter* painter, const QStyleOptionViewItem& opt) {
        constexpr QStyle::State kSpecial = QStyle::State_HasFocus | QStyle::State_Editing;
        constexpr auto kOther = QStyleOptionViewItem::HasCheckIndicator |
                                QStyleOptionViewItem::HasDecoration |
                                QStyleOptionViewItem::WrapText;
        if ((opt.state & kSpecial) || (opt.features & kOther) ||
            !(opt.features & QStyleOptionViewItem::HasDisplay) || opt.text.isEmpty() ||
            opt.text.contains(QChar::LineFeed) || opt.text.contains(QChar::LineSeparator) ||
            opt.backgroundBrush.style() != Qt::NoBrush)
            return false;
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const int textMargin =
            style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;

        QTextLayout layout(opt.text, opt.font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(opt.direction);
        textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
        layout.setTextOption(textOption);
        layout.setCacheEnabled(true);  // else the drawing below shapes the text once more
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            layout.endLayout();
            return false;
        }
        // Laid out without wrapping: the natural width does not depend on the line width.
        line.setLineWidth(opt.rect.width());
        const qreal natural = line.naturalTextWidth();

        // Where the style puts the text: its natural size plus the margins, aligned in the line.
        const QSize textSize(qCeil(natural) + 2 * textMargin, qCeil(line.height()));
        const QRect display = opt.rect;
        QRect textRect = opt.showDecorationSelected
                             ? display
                             : QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                                   textSize.boundedTo(display.size()), display);
        textRect.adjust(textMargin, 0, -textMargin, 0);
        line.setLineWidth(textRect.width());
        line.setPosition(QPointF(0, 0));
        const bool oneLine = !layout.createLine().isValid();
        layout.endLayout();
        if (!oneLine || natural > textRect.width())
            return false;  // wrapped or elided: the style's own way
        const QRect layoutRect = QStyle::alignedRect(
            opt.direction, opt.displayAlignment, layout.boundingRect().size().toSize(), textRect);

        painter->save();
        painter->setClipRect(opt.rect);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        QPalette::ColorGroup cg =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active))
            cg = QPalette::Inactive;
        painter->setPen(opt.palette.color(
            cg, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        line.draw(painter, layoutRect.topLeft());
        painter->restore();
        return true;
    }
};

}  // namespace

TListBox::TListBox(TWinControl* parent)
    : TControl(parent, new QListView()), model_(std::make_unique<TListLines>(lines_)) {
    Widget<QListView>()->setUniformItemSizes(true);
    Widget<QListView>()->setItemDelegate(new LineDelegate(Widget<QListView>()));
    Widget<QListView>()->setModel(model_.get());
}

TListBox::~TListBox() {
    Widget<QListView>()->setModel(nullptr);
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

void TListBox::SetLines(std::vector<std::string> lines, int selected) {
    if (lines != lines_) {
        model_->BeginClear();
        lines_ = std::move(lines);
        model_->EndClear();
        SetItemIndex(selected);
        return;
    }
    // Selecting the line that is selected already would repaint it, and so does Qt's scrolling
    // to a line in view.
    auto* view = Widget<QListView>();
    const QItemSelectionModel* selection = view->selectionModel();
    if (selected >= 0 && selected < Count() && view->currentIndex().row() == selected &&
        selection->selectedIndexes().size() == 1 && selection->isRowSelected(selected)) {
        const QModelIndex index = model_->index(selected, 0);
        if (!view->viewport()->rect().contains(view->visualRect(index)))
            view->scrollTo(index);
        return;
    }
    SetItemIndex(selected);
}

int TListBox::ItemIndex() const {
    const QModelIndexList selected = Widget<QListView>()->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TListBox::SetItemIndex(int i) {
    auto* view = Widget<QListView>();
    QItemSelectionModel* selection = view->selectionModel();
    if (i < 0 || i >= Count()) {
        selection->clear();
        return;
    }
    const QModelIndex index = model_->index(i, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view->scrollTo(index);
}
