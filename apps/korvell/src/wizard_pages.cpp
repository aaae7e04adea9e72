#include "wizard_pages.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include "apps/common/dlu.h"

namespace {

const std::initializer_list<ControlSpec> kWelcomeControls = {
    {1000, ControlSpec::Static, 150, 30, 225, 30, nullptr},
    {1005, ControlSpec::Static, 145, 85, 235, 8, nullptr},
    {1001, ControlSpec::Radio, 145, 103, 235, 10, nullptr},
    {1002, ControlSpec::Radio, 146, 123, 235, 10, nullptr},
    {1003, ControlSpec::Radio, 146, 143, 235, 10, nullptr},
    {1004, ControlSpec::Radio, 146, 163, 235, 10, nullptr},
};

const std::initializer_list<ControlSpec> kSensorTypeControls = {
    {1000, ControlSpec::Static, 150, 30, 225, 30, nullptr},
    {1005, ControlSpec::Static, 145, 85, 235, 8, nullptr},
    {1001, ControlSpec::Radio, 145, 103, 75, 10, nullptr},
    {1002, ControlSpec::Radio, 145, 123, 75, 10, nullptr},
    {1010, ControlSpec::Static, 245, 105, 60, 8, "Select COM Port:"},
    {1008, ControlSpec::DropDownList, 245, 120, 48, 50, nullptr},
    {1011, ControlSpec::Static, 320, 105, 60, 8, "Select Baud Rate:"},
    {1009, ControlSpec::DropDownList, 320, 120, 60, 50, nullptr},
    {1006, ControlSpec::Static, 150, 150, 235, 8, nullptr},
    {1007, ControlSpec::DropDownList, 150, 170, 50, 120, nullptr},
};

const std::initializer_list<ControlSpec> kMessageControls = {
    {1000, ControlSpec::Static, 150, 30, 225, 30, nullptr},
};

// A drop-down list shows one line: its template height is the list's.
constexpr int kDropDownHeight = 12;

QLabel* Static(QWidget* page, int id) { return page->findChild<QLabel*>(QString("static%1").arg(id)); }
QComboBox* List(QWidget* page, int id) { return page->findChild<QComboBox*>(QString("list%1").arg(id)); }

}  // namespace

void MakeControls(QWidget* page, std::initializer_list<ControlSpec> specs, QButtonGroup* group) {
    for (const ControlSpec& spec : specs) {
        const QString text = spec.text ? QString::fromUtf8(spec.text) : QString();
        switch (spec.kind) {
            case ControlSpec::Static: {
                auto* label = new QLabel(text, page);
                label->setObjectName(QString("static%1").arg(spec.id));
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setGeometry(apps::dlu(spec.x, spec.y, spec.width, spec.height));
                break;
            }
            case ControlSpec::Radio: {
                auto* radio = new QRadioButton(text, page);
                radio->setObjectName(QString("radio%1").arg(spec.id));
                radio->setGeometry(apps::dlu(spec.x, spec.y, spec.width, spec.height));
                if (group) group->addButton(radio, spec.id);
                break;
            }
            case ControlSpec::DropDownList: {
                auto* list = new QComboBox(page);
                list->setObjectName(QString("list%1").arg(spec.id));
                list->setGeometry(apps::dlu(spec.x, spec.y, spec.width, kDropDownHeight));
                break;
            }
        }
    }
}

CWizardWelcome::CWizardWelcome(CWizardSheet* sheet)
    : CWizardPage(sheet, CWizardSheet::kWelcome), m_options(new QButtonGroup(this)) {
    MakeControls(this, kWelcomeControls, m_options);
    m_options->button(1003)->hide();  // the edit option is never offered
    connect(m_options, &QButtonGroup::idClicked, this, &CWizardWelcome::OnOptionChosen);
}

void CWizardWelcome::OnCreate() {
    Static(this, 1000)->setText(m_pSheet->Text(3));
    Static(this, 1005)->setText(m_pSheet->Text(4));
    for (int id = 1001; id <= 1004; ++id) m_options->button(id)->setText(m_pSheet->Text(id - 1001 + 5));
    m_options->button(1001)->setChecked(true);
}

void CWizardWelcome::OnSetActive() {
    const int chosen = m_options->checkedId();
    const uint32_t buttons = chosen == 1004 ? CWizardSheet::kFinish : chosen > 0 ? CWizardSheet::kNext : 0u;
    m_pSheet->SetWizardButtons(buttons);
    m_pSheet->ShowCancel(true);
}

void CWizardWelcome::OnOptionChosen(int id) {
    m_pSheet->SetWizardButtons(id == 1004 ? uint32_t{CWizardSheet::kFinish} : uint32_t{CWizardSheet::kNext});
}

int CWizardWelcome::OnWizardNext() {
    switch (m_options->checkedId()) {
        case 1001: m_pSheet->mode = CWizardSheet::kModeAdd; return CWizardSheet::kSensorType;
        case 1002: m_pSheet->mode = CWizardSheet::kModeDelete; return CWizardSheet::kDeleteSensor;
        default: return kNextInOrder;
    }
}

CWizardSensorType::CWizardSensorType(CWizardSheet* sheet)
    : CWizardPage(sheet, CWizardSheet::kSensorType), m_type(new QButtonGroup(this)) {
    MakeControls(this, kSensorTypeControls, m_type);
    connect(m_type, &QButtonGroup::idClicked, this, [this](int id) { ShowSerialControls(id == 1002); });
}

void CWizardSensorType::OnCreate() {
    Static(this, 1000)->setText(m_pSheet->Text(9));
    Static(this, 1005)->setText(m_pSheet->Text(10));
    Static(this, 1006)->setText(m_pSheet->Text(13));
    m_type->button(1001)->setText(m_pSheet->Text(11));
    m_type->button(1002)->setText(m_pSheet->Text(12));
    List(this, 1007)->addItems({"0", "90", "180", "270"});
    List(this, 1007)->setCurrentIndex(2);
    List(this, 1008)->addItems({"COM1", "COM2", "COM3", "COM4"});
    List(this, 1009)->addItems({"115K", "230K", "460K", "921K"});
    m_type->button(1001)->setChecked(true);
    ShowSerialControls(false);
}

void CWizardSensorType::OnSetActive() { m_pSheet->SetWizardButtons(CWizardSheet::kBack | CWizardSheet::kNext); }

void CWizardSensorType::ShowSerialControls(bool shown) {
    for (int id : {1010, 1011}) Static(this, id)->setVisible(shown);
    for (int id : {1008, 1009}) List(this, id)->setVisible(shown);
}

int CWizardSensorType::OnWizardNext() {
    if (m_type->checkedId() == 1002) {
        static const uint32_t kRates[] = {115200, 230400, 460800, 921600};
        const int rate = List(this, 1009)->currentIndex();
        m_pSheet->usb = 0;
        m_pSheet->baudRate = rate >= 0 && rate < 4 ? kRates[rate] : kRates[0];
        const int port = List(this, 1008)->currentIndex();
        m_pSheet->port = port >= 1 && port <= 3 ? QString("COM%1").arg(port + 1) : QString("COM1");
    } else {
        m_pSheet->usb = 1;
    }
    static const uint32_t kRotations[] = {0, 90, 180, 270};
    const int rotation = List(this, 1007)->currentIndex();
    m_pSheet->rotation = rotation >= 1 && rotation <= 3 ? kRotations[rotation] : 0;
    return CWizardSheet::kAddSensor;
}

CWizardSuccess::CWizardSuccess(CWizardSheet* sheet) : CWizardPage(sheet, CWizardSheet::kSuccess) {
    MakeControls(this, kMessageControls, nullptr);
}

void CWizardSuccess::OnCreate() {
    if (m_pSheet->mode == CWizardSheet::kModeAdd) Static(this, 1000)->setText(m_pSheet->Text(17));
}

void CWizardSuccess::OnSetActive() {
    m_pSheet->SetWizardButtons(CWizardSheet::kBack | CWizardSheet::kFinish);
    m_pSheet->ShowCancel(false);
}

CWizardFailure::CWizardFailure(CWizardSheet* sheet) : CWizardPage(sheet, CWizardSheet::kFailure) {
    MakeControls(this, kMessageControls, nullptr);
}

// The text is the one of the mode in which the page was first shown.
void CWizardFailure::OnCreate() {
    Static(this, 1000)->setText(m_pSheet->Text(m_pSheet->mode == CWizardSheet::kModeDelete ? 23 : 18));
}

void CWizardFailure::OnSetActive() { m_pSheet->SetWizardButtons(CWizardSheet::kBack); }
