#include "velmora/select_sensor_dlg.h"

#include <QListWidget>
#include <QPushButton>

#include "apps/common/dlu.h"

CSelectSensorDlg::CSelectSensorDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Select Sensor to Attach to");
    setFixedSize(apps::dluX(242), apps::dluY(146));
    m_list = new QListWidget(this);
    m_list->setObjectName("list1019");
    m_list->setGeometry(apps::dlu(20, 15, 200, 90));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("button1");
    ok->setGeometry(apps::dlu(95, 120, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSelectSensorDlg::OnOK);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CSelectSensorDlg::OnOK);
}

QString CSelectSensorDlg::ChooseFrom(const QStringList& names, Start start) {
    m_start = start;
    m_chosen.clear();
    m_list->clear();
    m_list->addItems(names);
    if (start == Start::FirstSelected && !names.isEmpty()) m_list->setCurrentRow(0);
    exec();
    return m_chosen;
}

void CSelectSensorDlg::OnOK() {
    const QListWidgetItem* selected = m_list->currentItem();
    if (!selected || !selected->isSelected()) {
        if (m_start == Start::FirstSelected) return;
        m_chosen.clear();
    } else {
        m_chosen = selected->text();
    }
    accept();
}
