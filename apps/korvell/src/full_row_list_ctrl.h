#pragma once
// A report list that highlights whole rows: mode 1 draws as the list
// itself does, mode 2 fills each row across its columns, mode 3 on to the
// right edge of the view. Labels too wide for their column are cut and end
// in "...". The text, text background and background colours can be set.
#include <QColor>
#include <QTreeWidget>

class QFontMetrics;

class CFullRowListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    enum Mode { kNormal = 1, kFullRow = 2, kFullRowToEdge = 3 };

    explicit CFullRowListCtrl(QWidget* parent = nullptr);

    void SetFullRowMode(int mode);
    int FullRowMode() const { return m_mode; }
    void SetTextColor(const QColor& colour);
    void SetTextBkColor(const QColor& colour);
    void SetBkColor(const QColor& colour);
    QColor TextColor() const { return m_text; }
    QColor TextBkColor() const { return m_textBackground; }

    // `text` as drawn in a column `width` wide with `offset` of padding: the
    // text itself when it fits (or is empty), else as many of its first
    // characters as fit with "..." after them (one at least).
    static QString ShortenToFit(const QFontMetrics& metrics, const QString& text, int width, int offset);
    // What row `row`, column `column` shows.
    QString ShownText(int row, int column) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_mode = kNormal;
    QColor m_text, m_textBackground, m_background;
};
