#include "full_row_list_ctrl.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kLabelOffset = 4, kLabelPadding = 2;
constexpr int kSubitemOffset = 12, kSubitemPadding = 6;

// Draws each cell of a full-row list: the row's fill, then its text cut to
// the column.
class FullRowDelegate : public QStyledItemDelegate {
public:
    explicit FullRowDelegate(CFullRowListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (m_list->FullRowMode() == CFullRowListCtrl::kNormal) return QStyledItemDelegate::paint(painter, option, index);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = m_list->palette();
        painter->save();
        painter->fillRect(option.rect, selected ? palette.color(QPalette::Active, QPalette::Highlight) : m_list->TextBkColor());
        painter->setPen(selected ? palette.color(QPalette::Active, QPalette::HighlightedText) : m_list->TextColor());
        const bool label = index.column() == 0;
        const int offset = label ? kLabelOffset : kSubitemOffset;
        const int padding = label ? kLabelPadding : kSubitemPadding;
        const QString text = index.data().toString();
        const QString shown = CFullRowListCtrl::ShortenToFit(option.fontMetrics, text, option.rect.width(), offset);
        Qt::Alignment horizontal = Qt::AlignLeft;
        if (!label && shown == text) {
            const int format = m_list->headerItem()->textAlignment(index.column());
            if (format & Qt::AlignRight) horizontal = Qt::AlignRight;
            if (format & Qt::AlignHCenter) horizontal = Qt::AlignHCenter;
        }
        painter->drawText(option.rect.adjusted(padding, 0, -padding, 0), int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                          shown);
        painter->restore();
    }

private:
    CFullRowListCtrl* m_list;
};

}  // namespace

CFullRowListCtrl::CFullRowListCtrl(QWidget* parent)
    : QTreeWidget(parent),
      m_text(palette().color(QPalette::WindowText)),
      m_textBackground(palette().color(QPalette::Base)),
      m_background(palette().color(QPalette::Base)) {
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // The selection stays shown while another control has the focus.
    QPalette shown = palette();
    shown.setColor(QPalette::Inactive, QPalette::Highlight, shown.color(QPalette::Active, QPalette::Highlight));
    shown.setColor(QPalette::Inactive, QPalette::HighlightedText, shown.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(shown);
    setItemDelegate(new FullRowDelegate(this));
}

void CFullRowListCtrl::SetFullRowMode(int mode) {
    if (mode == m_mode || mode < kNormal || mode > kFullRowToEdge) return;
    m_mode = mode;
    viewport()->update();
}

void CFullRowListCtrl::SetTextColor(const QColor& colour) {
    m_text = colour;
    viewport()->update();
}

void CFullRowListCtrl::SetTextBkColor(const QColor& colour) {
    m_textBackground = colour;
    viewport()->update();
}

void CFullRowListCtrl::SetBkColor(const QColor& colour) {
    m_background = colour;
    QPalette p = palette();
    p.setColor(QPalette::Base, colour);
    setPalette(p);
}

QString CFullRowListCtrl::ShortenToFit(const QFontMetrics& metrics, const QString& text, int width, int offset) {
    if (text.isEmpty() || metrics.horizontalAdvance(text) + offset <= width) return text;
    static const QString kEllipsis = "...";
    const int ellipsis = metrics.horizontalAdvance(kEllipsis);
    QString shortened = text;
    while (shortened.size() > 1 && metrics.horizontalAdvance(shortened) + ellipsis + offset > width) shortened.chop(1);
    return shortened + kEllipsis;
}

QString CFullRowListCtrl::ShownText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return {};
    const int offset = column == 0 ? kLabelOffset : kSubitemOffset;
    return ShortenToFit(fontMetrics(), item->text(column), columnWidth(column), offset);
}

void CFullRowListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (m_mode == kFullRowToEdge) {
        // The row's fill runs on past its last column to the view's edge.
        const bool selected = selectionModel()->isSelected(index);
        QRect rest = option.rect;
        rest.setLeft(header()->length() - header()->offset());
        rest.setRight(viewport()->width());
        if (rest.isValid())
            painter->fillRect(rest, selected ? palette().color(QPalette::Active, QPalette::Highlight) : m_textBackground);
    }
    QTreeWidget::drawRow(painter, option, index);
}
