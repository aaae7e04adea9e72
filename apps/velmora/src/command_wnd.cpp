#include "command_wnd.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "apps/common/bitmap_button.h"

namespace {

constexpr int kTop = 24;
constexpr int kButtonLeft = 24;
constexpr int kButtonSide = 48;

const char* const kPictures[5][2] = {{"enroll117", "enroll118"},     {"identify122", "identify123"},
                                     {"validate124", "validate125"}, {"capture119", "capture120"},
                                     {"database126", "database127"}};

QPixmap Asset(const char* name) { return QPixmap(QString(":/assets/%1.png").arg(name)); }

}  // namespace

const std::array<CCommandWnd::Entry, 5>& CCommandWnd::Entries() {
    static const std::array<Entry, 5> entries = {{
        {200, "Enroll", "Enroll a new finger in the Quarrin database."},
        {201, "Identify", "Identify the finger on the sensor using the Quarrin database."},
        {202, "Validate ID", "Validate a specific user's identity using fingers enrolled in the database."},
        {203, "Data Capture", "View streaming images from the Quarrin sensor."},
        {204, "Database", "View the list of users in the Quarrin database, delete users."},
    }};
    return entries;
}

CCommandWnd::CCommandWnd(std::function<void(int)> command, QWidget* parent)
    : CScreenWnd(parent), m_command(std::move(command)) {
    setObjectName("Command Window");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        auto* button = new apps::BitmapButton(Asset(kPictures[i][0]), Asset(kPictures[i][1]), this);
        const int id = Entries()[i].command;
        button->setObjectName(QString("button%1").arg(id));
        button->resize(kButtonSide, kButtonSide);
        connect(button, &QAbstractButton::clicked, this, [this, id] { m_command(id); });
        m_buttons[i] = button;
    }
    Layout();
}

int CCommandWnd::RowSpacing() const { return std::max(kMinimumSpacing, (height() - kButtonSide) / 5); }

void CCommandWnd::Layout() {
    const int spacing = RowSpacing();
    for (std::size_t i = 0; i < m_buttons.size(); ++i) m_buttons[i]->move(kButtonLeft, kTop + int(i) * spacing);
}

void CCommandWnd::resizeEvent(QResizeEvent*) { Layout(); }

QFont CCommandWnd::TitleFont() const { return ClickableTitleFont(font()); }

QRect CCommandWnd::TitleRect(int entry) const {
    const QFontMetrics metrics(TitleFont());
    return QRect(kTextLeft, kTop + entry * RowSpacing(), metrics.horizontalAdvance(Entries()[std::size_t(entry)].title),
                 metrics.height());
}

void CCommandWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    const QFont title = TitleFont();
    const QFont description = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFontMetrics titleMetrics(title), descriptionMetrics(description);
    for (int i = 0; i < int(Entries().size()); ++i) {
        const Entry& e = Entries()[std::size_t(i)];
        const QRect where = TitleRect(i);
        painter.setFont(title);
        painter.setPen(QColor(0, 0, 255));
        painter.drawText(where.left(), where.top() + titleMetrics.ascent(), e.title);
        painter.setFont(description);
        painter.setPen(Qt::black);
        painter.drawText(where.left(), where.bottom() + 1 + descriptionMetrics.ascent(), e.description);
    }
}

void CCommandWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < int(Entries().size()); ++i)
        if (TitleRect(i).contains(event->position().toPoint())) {
            m_command(Entries()[std::size_t(i)].command);
            return;
        }
}

void CCommandWnd::mouseMoveEvent(QMouseEvent* event) {
    bool over = false;
    for (int i = 0; i < int(Entries().size()); ++i) over |= TitleRect(i).contains(event->position().toPoint());
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
