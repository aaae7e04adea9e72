#include "select_user_dlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "apps/common/dlu.h"
#include "apps/common/prompts.h"
#include "norvik51.hpp"

CSelectUserDlg::CSelectUserDlg(QWidget* parent, norvik51::CQVServicesMgr* manager)
    : QDialog(parent), m_manager(manager) {
    setWindowTitle("Select User ID");
    setFixedSize(apps::dluX(187), apps::dluY(167));
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("button1");
    ok->setGeometry(apps::dlu(130, 7, 50, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("button2");
    cancel->setGeometry(apps::dlu(130, 24, 50, 14));
    m_list = new QListWidget(this);
    m_list->setObjectName("list1000");
    m_list->setGeometry(apps::dlu(7, 7, 114, 102));
    auto* hint = new QLabel("Please select a user ID from the list above, then press \"OK\" to continue.  Select "
                            "\"Cancel\" to return to the main menu.",
                            this);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hint->setGeometry(apps::dlu(7, 125, 173, 35));
    connect(ok, &QPushButton::clicked, this, &CSelectUserDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CSelectUserDlg::OnOK);
    Fill();
}

void CSelectUserDlg::Fill() {
    m_list->clear();
    QVUserList* users = m_manager ? m_manager->QVGetListOfAllUsers() : QVGetListOfAllUsers();
    if (!users) {
        apps::prompts().message(this, "Database error - failure reading user data.", "Velmora", apps::Buttons::Ok,
                                apps::Icon::Warning);
        return;
    }
    const uint32_t count = std::min<uint32_t>(users->count, kMostUsers);
    for (uint32_t i = 0; i < count; ++i)
        m_list->addItem(QString::fromLocal8Bit(users->userIds[i], int(strnlen(users->userIds[i], 24))));
    if (m_manager)
        m_manager->QVReleaseUserList(users);
    else
        QVReleaseUserList(users);
}

void CSelectUserDlg::OnOK() {
    const QListWidgetItem* selected = m_list->currentItem();
    if (!selected || !selected->isSelected()) {
        apps::prompts().message(this, "Please select a user ID.", "Velmora", apps::Buttons::Ok, apps::Icon::Warning);
        return;
    }
    m_userId = selected->text();
    accept();
}
