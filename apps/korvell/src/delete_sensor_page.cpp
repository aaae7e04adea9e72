#include "delete_sensor_page.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "apps/common/dlu.h"
#include "apps/common/prompts.h"
#include "apps/common/trace.h"
#include "full_row_list_ctrl.h"
#include "norvik51.hpp"
#include "wizard_pages.h"

namespace {

const std::initializer_list<ControlSpec> kControls = {
    {1000, ControlSpec::Static, 150, 36, 225, 20, nullptr},
};
const QRect kList = apps::dlu(145, 65, 235, 90);
const QRect kDeleteButton = apps::dlu(195, 170, 95, 14);
const QRect kRefreshButton = apps::dlu(335, 170, 45, 14);

}  // namespace

CWizardDeleteSensor::CWizardDeleteSensor(CWizardSheet* sheet)
    : CWizardPage(sheet, CWizardSheet::kDeleteSensor),
      m_list(new CFullRowListCtrl(this)),
      m_delete(new QPushButton(this)),
      m_refresh(new QPushButton(this)) {
    MakeControls(this, kControls, nullptr);
    m_list->setObjectName("list1013");
    m_list->setGeometry(kList);
    m_delete->setObjectName("button1014");
    m_delete->setGeometry(kDeleteButton);
    m_refresh->setObjectName("button1015");
    m_refresh->setGeometry(kRefreshButton);
    connect(m_delete, &QPushButton::clicked, this, &CWizardDeleteSensor::OnButtonDeleteSensor);
    connect(m_refresh, &QPushButton::clicked, this, &CWizardDeleteSensor::OnRefresh);
}

void CWizardDeleteSensor::OnCreate() {
    findChild<QLabel*>("static1000")->setText(m_pSheet->Text(19));
    m_delete->setText(m_pSheet->Text(21));
    m_refresh->setText(m_pSheet->Text(22));
    m_list->SetFullRowMode(CFullRowListCtrl::kFullRow);
    m_list->setHeaderLabels({m_pSheet->Text(24), m_pSheet->Text(25)});
    m_list->setColumnWidth(0, 90);
    m_list->setColumnWidth(1, 400);
    OnDisplayAllSensors();
}

void CWizardDeleteSensor::OnSetActive() {
    if (m_list->topLevelItemCount() == 0) OnRefresh();
    m_pSheet->SetWizardButtons(CWizardSheet::kBack);
}

int CWizardDeleteSensor::OnWizardBack() {
    m_list->clear();
    return CWizardSheet::kWelcome;
}

void CWizardDeleteSensor::OnRefresh() {
    m_list->clear();
    QTimer::singleShot(0, this, &CWizardDeleteSensor::OnDisplayAllSensors);
}

void CWizardDeleteSensor::OnDisplayAllSensors() {
    norvik51::CQVServicesMgr manager;
    if (manager.QVCreate() != QV_LIB_OK) {
        apps::trace("CWizardDeleteSensor::OnDisplayAllSensors() Failed to create a Services Manager object!",
                    apps::kTraceCritical);
        return;
    }
    char name[254] = "";
    while (manager.QVGetNextSensorName(name) == QV_LIB_OK) {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, QString("%1").arg(m_list->topLevelItemCount()));
        row->setText(1, QString::fromLocal8Bit(name));
    }
    manager.QVClose();
    if (m_list->topLevelItemCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
        m_list->topLevelItem(0)->setSelected(true);
    }
    m_delete->setEnabled(m_list->topLevelItemCount() > 0);
}

void CWizardDeleteSensor::Failed() {
    apps::prompts().message(this, m_pSheet->Text(23), m_pSheet->windowTitle(), apps::Buttons::Ok, apps::Icon::None);
}

void CWizardDeleteSensor::OnButtonDeleteSensor() {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) return Failed();
    QTreeWidgetItem* row = selected.front();
    const QByteArray name = row->text(1).left(260).toLocal8Bit();
    if (name.isEmpty()) return Failed();
    if (apps::prompts().message(this, m_pSheet->Text(20), m_pSheet->windowTitle(), apps::Buttons::YesNo,
                                apps::Icon::None) != apps::Answer::Yes)
        return;

    norvik51::CQVServicesMgr manager;
    const char* failure = nullptr;
    if (manager.QVCreate() != QV_LIB_OK)
        failure = "CWizardDeleteSensor::OnButtonDeleteSensor() QVCreate failed!";
    else if (manager.QVOpenSensor(name.constData(), QV_LIB_ACCESS_EXCLUSIVE) != QV_LIB_OK)
        failure = "CWizardDeleteSensor::OnButtonDeleteSensor() QVOpenSensor failed!";
    else if (manager.QVStoreSensorParams(nullptr) != QV_LIB_OK)
        failure = "CWizardDeleteSensor::OnButtonDeleteSensor() QVStoreSensorParams failed!";
    manager.QVClose();
    if (failure) {
        apps::trace(failure);
        return Failed();
    }
    delete row;
    if (m_list->topLevelItemCount() > 0)
        OnRefresh();
    else
        m_delete->setEnabled(false);
    m_pSheet->SetWizardButtons(CWizardSheet::kBack | CWizardSheet::kFinish);
    m_pSheet->ShowCancel(false);
}
