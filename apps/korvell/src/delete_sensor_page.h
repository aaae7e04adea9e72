#pragma once
// The delete-sensor page: lists the named sensors and deletes the stored
// record of the one picked. Every listing and every deletion uses a
// services manager of its own, made and closed for it.
#include "wizard_sheet.h"

class CFullRowListCtrl;
class QPushButton;

class CWizardDeleteSensor : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardDeleteSensor(CWizardSheet* sheet);

    void OnCreate() override;
    void OnSetActive() override;
    int OnWizardBack() override;

    CFullRowListCtrl* List() const { return m_list; }

private:
    void OnDisplayAllSensors();
    void OnButtonDeleteSensor();
    void OnRefresh();
    void Failed();

    CFullRowListCtrl* m_list;
    QPushButton* m_delete;
    QPushButton* m_refresh;
};
