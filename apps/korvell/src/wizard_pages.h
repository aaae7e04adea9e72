#pragma once
// The wizard's fixed pages: welcome (what to do), sensor type (USB or serial
// with its port and rate, and the sensor's rotation), success and failure.
#include "wizard_sheet.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QRadioButton;

// The controls of a page's dialog, as its template lists them.
struct ControlSpec {
    enum Kind { Static, Radio, DropDownList };
    int id;
    Kind kind;
    int x, y, width, height;  // dialog units; a drop-down list's height holds its list
    const char* text;         // a fixed text, or null for one the page sets
};

class CWizardWelcome : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardWelcome(CWizardSheet* sheet);
    void OnCreate() override;
    void OnSetActive() override;
    int OnWizardNext() override;

private:
    void OnOptionChosen(int id);
    QButtonGroup* m_options;
};

class CWizardSensorType : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardSensorType(CWizardSheet* sheet);
    void OnCreate() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override { return CWizardSheet::kWelcome; }

private:
    void ShowSerialControls(bool shown);
    QButtonGroup* m_type;
};

class CWizardSuccess : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardSuccess(CWizardSheet* sheet);
    void OnCreate() override;
    void OnSetActive() override;
    int OnWizardBack() override { return CWizardSheet::kWelcome; }
};

class CWizardFailure : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardFailure(CWizardSheet* sheet);
    void OnCreate() override;
    void OnSetActive() override;
    int OnWizardBack() override { return CWizardSheet::kWelcome; }
};

// The controls of `specs` made on `page`, named "<kind><id>" ("static1000",
// "radio1001", "list1007"); the radios join `group` under their ids.
void MakeControls(QWidget* page, std::initializer_list<ControlSpec> specs, QButtonGroup* group);
