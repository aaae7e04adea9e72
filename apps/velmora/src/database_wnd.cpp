#include "database_wnd.h"

#include <QFontDatabase>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFrame>

#include "apps/common/bitmap_button.h"
#include "apps/common/prompts.h"
#include "norvik51.h"
#include "velmora_frame.h"

namespace {

struct Entry {
    int command;
    const char* title;
    const char* description;
    const char* pictures[2];
};

const Entry kEntries[] = {
    {CDatabaseWnd::kDelete, "Delete", "Delete selected user from the Quarrin database.", {"delete109", "delete110"}},
    {CDatabaseWnd::kDeleteAll, "Delete All", "Delete all users from the Quarrin database.",
     {"deleteall111", "deleteall112"}},
    {CDatabaseWnd::kBack, "", "", {"back105", "back106"}},
};

}  // namespace

CDatabaseWnd::CDatabaseWnd(CVelmoraFrame& frame) : m_frame(frame) {
    setObjectName("Database Window");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const Entry& e = kEntries[i];
        auto* button = new apps::BitmapButton(QPixmap(QString(":/assets/%1.png").arg(e.pictures[0])),
                                              QPixmap(QString(":/assets/%1.png").arg(e.pictures[1])), this);
        button->setObjectName(QString("button%1").arg(e.command));
        button->resize(48, 48);
        const int id = e.command;
        connect(button, &QAbstractButton::clicked, this, [this, id] { Command(id); });
        m_buttons[i] = button;
    }
    m_list = new QListWidget(this);
    m_list->setObjectName("userList");
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Layout();
    FillUserList();
}

void CDatabaseWnd::FillUserList() {
    m_list->clear();
    QVUserList* users = QVGetListOfAllUsers();
    if (!users) return;
    const uint32_t count = std::min<uint32_t>(users->count, kMostUsers);
    for (uint32_t i = 0; i < count; ++i)
        m_list->addItem(QString::fromLocal8Bit(users->userIds[i], int(strnlen(users->userIds[i], 24))));
    QVReleaseUserList(users);
}

void CDatabaseWnd::Command(int id) {
    switch (id) {
        case kDelete: OnDelete(); break;
        case kDeleteAll: OnDeleteAll(); break;
        default:
            QMetaObject::invokeMethod(&m_frame, [frame = &m_frame] { frame->OnCommand(CVelmoraFrame::kBack); },
                                      Qt::QueuedConnection);
            break;
    }
}

void CDatabaseWnd::OnDelete() {
    const QListWidgetItem* selected = m_list->currentItem();
    if (!selected || !selected->isSelected()) {
        apps::prompts().message(window(), "Please select a user ID before attempting a delete command.", "Velmora",
                                apps::Buttons::Ok, apps::Icon::None);
        return;
    }
    const QString id = selected->text();
    if (apps::prompts().message(window(),
                                "This operation will remove all fingerprint data for this user from the Quarrin "
                                "database.  Are you sure you wish to delete this user from the database?",
                                "Delete user: " + id, apps::Buttons::OkCancel,
                                apps::Icon::Question) != apps::Answer::Ok)
        return;
    QVDeleteUser(id.toLocal8Bit().constData());
    FillUserList();
}

void CDatabaseWnd::OnDeleteAll() {
    if (apps::prompts().message(window(),
                                "WARNING: This operation will remove all fingerprint data for all users in the "
                                "Quarrin database! Are you sure you want to continue?",
                                "Delete All Users", apps::Buttons::OkCancel, apps::Icon::Warning) != apps::Answer::Ok)
        return;
    QVDeleteAllUsers();
    FillUserList();
}

int CDatabaseWnd::RowSpacing() const { return (height() - 48) / 3; }

QRect CDatabaseWnd::TitleRect(int entry) const {
    const QFontMetrics metrics(ClickableTitleFont(font()));
    const int y = entry == 2 ? height() - 72 : 24 + entry * RowSpacing();
    return QRect(width() / 2 + 96, y, metrics.horizontalAdvance(kEntries[entry].title), metrics.height());
}

void CDatabaseWnd::Layout() {
    const int c = width() / 2;
    m_buttons[0]->move(c + 24, 24);
    m_buttons[1]->move(c + 24, 24 + RowSpacing());
    m_buttons[2]->move(width() - 72, height() - 72);
    m_list->setGeometry(24, 24, std::max(1, c - 48), std::max(1, height() - 48));
}

void CDatabaseWnd::resizeEvent(QResizeEvent*) { Layout(); }

void CDatabaseWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int cx = width(), cy = height();
    painter.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    QStyleOptionFrame edge;
    edge.initFrom(this);
    edge.rect = m_list->geometry().adjusted(-1, -1, 2, 2);
    edge.state |= QStyle::State_Sunken;
    edge.lineWidth = 2;
    style()->drawPrimitive(QStyle::PE_Frame, &edge, &painter, this);
    painter.setPen(QColor(63, 63, 63));
    painter.drawLine(cx / 2 - 1, 0, cx / 2 - 1, cy - 1);
    painter.setPen(Qt::white);
    painter.drawLine(0, 0, cx / 2 - 1, 0);
    const QFont title = ClickableTitleFont(font());
    const QFont description = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFontMetrics titleMetrics(title);
    for (int i = 0; i < 3; ++i) {
        const QRect where = TitleRect(i);
        painter.setFont(title);
        painter.setPen(QColor(0, 0, 255));
        painter.drawText(where.left(), where.top() + titleMetrics.ascent(), kEntries[i].title);
        painter.setFont(description);
        painter.setPen(Qt::black);
        painter.drawText(QRect(where.left(), where.bottom() + 1, std::max(1, cx - 24 - where.left()), 60),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, kEntries[i].description);
    }
}

void CDatabaseWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < 3; ++i)
        if (TitleRect(i).contains(event->position().toPoint())) return Command(kEntries[i].command);
}

void CDatabaseWnd::mouseMoveEvent(QMouseEvent* event) {
    bool over = false;
    for (int i = 0; i < 3; ++i) over |= TitleRect(i).contains(event->position().toPoint());
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
