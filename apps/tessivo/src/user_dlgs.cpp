#include "user_dlgs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "apps/common/dlu.h"
#include "apps/common/prompts.h"

namespace {

constexpr uint32_t kBlobWord = 0xB10BDA7Au;
constexpr uint32_t kBlobBytes = 1600;

QPushButton* Button(QWidget* parent, const QString& text, int id, QRect at) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString("button%1").arg(id));
    button->setGeometry(at);
    return button;
}

}  // namespace

std::vector<uint8_t> CUserDetailsDlg::TestBlob() {
    std::vector<uint8_t> blob(kBlobBytes);
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(kBlobWord >> (8 * (i % 4)));
    return blob;
}

CUserDetailsDlg::CUserDetailsDlg(Target& target, Exporter exporter, QWidget* parent)
    : QDialog(parent), m_target(target), m_exporter(std::move(exporter)) {
    setWindowTitle("User Details");
    setFixedSize(apps::dluX(272), apps::dluY(196));
    auto* idLabel = new QLabel("User ID:", this);
    idLabel->setGeometry(apps::dlu(12, 10, 30, 8));
    m_id = new QLineEdit(this);
    m_id->setObjectName("edit1030");
    m_id->setReadOnly(true);
    m_id->setGeometry(apps::dlu(44, 8, 110, 12));
    auto* countLabel = new QLabel("Fingers enrolled:", this);
    countLabel->setGeometry(apps::dlu(12, 26, 60, 8));
    m_count = new QLabel(this);
    m_count->setObjectName("static1050");
    m_count->setGeometry(apps::dlu(74, 26, 30, 8));
    auto* close = Button(this, "OK", 1, apps::dlu(214, 7, 50, 14));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    m_group = new QGroupBox("Enrolled Fingers", this);
    m_group->setObjectName("group1047");
    m_group->setGeometry(apps::dlu(12, 42, 183, 82));
    m_buttons = new QButtonGroup(this);
    m_fingers = std::make_unique<CFingerRadios>(this, m_group->geometry(), m_buttons);
    m_deleteFinger = Button(this, "Delete Finger", 1062, apps::dlu(204, 60, 60, 14));
    m_export = Button(this, "Export Tmplt", 1063, apps::dlu(204, 78, 60, 14));

    auto* blob = new QGroupBox("BLOB Data", this);
    blob->setGeometry(apps::dlu(12, 132, 183, 50));
    m_set = new QRadioButton("Set", this);
    m_set->setObjectName("radio1027");
    m_set->setGeometry(apps::dlu(22, 146, 40, 10));
    m_none = new QRadioButton("None", this);
    m_none->setObjectName("radio1033");
    m_none->setGeometry(apps::dlu(22, 162, 40, 10));
    auto* blobChoice = new QButtonGroup(this);
    blobChoice->addButton(m_set);
    blobChoice->addButton(m_none);
    m_blobState = new QLabel(this);
    m_blobState->setObjectName("static1065");
    m_blobState->setGeometry(apps::dlu(80, 154, 60, 8));

    connect(m_deleteFinger, &QPushButton::clicked, this, &CUserDetailsDlg::OnDeleteFinger);
    connect(m_export, &QPushButton::clicked, this, &CUserDetailsDlg::OnExport);
    connect(m_set, &QRadioButton::clicked, this, &CUserDetailsDlg::OnBlobSet);
    connect(m_none, &QRadioButton::clicked, this, &CUserDetailsDlg::OnBlobNone);

    m_target.deleteUser = false;
    m_info.size = sizeof m_info;
    QVGetUserInfo(m_target.userId, &m_info);
    uint32_t blobSize = 0;
    const bool hasBlob = QVGetSizeOfBlobData(m_target.userId, &blobSize) == QV_LIB_OK && blobSize > 0;
    (hasBlob ? m_set : m_none)->setChecked(true);
    Refresh();
}

int CUserDetailsDlg::SelectedFinger() const {
    for (const int finger : CFingerRadios::kScanOrder)
        if (m_fingers->Radio(finger).isChecked()) return finger;
    return 0;
}

void CUserDetailsDlg::Refresh() {
    m_id->setText(QString::fromLatin1(m_target.userId));
    m_count->setText(QString::number(m_info.fingerCount));
    bool has[11] = {};
    for (uint32_t i = 0; i < m_info.fingerCount && i < 10; ++i)
        if (m_info.fingers[i] >= 1 && m_info.fingers[i] <= 10) has[m_info.fingers[i]] = true;
    m_buttons->setExclusive(false);
    for (int finger = 1; finger <= 10; ++finger) {
        m_fingers->Radio(finger).setEnabled(has[finger]);
        m_fingers->Radio(finger).setChecked(false);
    }
    m_buttons->setExclusive(true);
    for (const int finger : CFingerRadios::kScanOrder)
        if (has[finger]) {
            m_fingers->Radio(finger).setChecked(true);
            break;
        }
    m_deleteFinger->setEnabled(m_info.fingerCount > 0);
    m_export->setEnabled(m_info.fingerCount > 0);
    uint32_t blobSize = 0;
    if (QVGetSizeOfBlobData(m_target.userId, &blobSize) == QV_LIB_OK && blobSize > 0) {
        m_blobState->setText(BlobCheck() ? "VALID" : "INVALID");
        m_blobState->show();
    } else {
        m_blobState->hide();
    }
}

void CUserDetailsDlg::Box(const QString& text, bool warning) {
    apps::prompts().message(this, text, windowTitle(), warning ? apps::Buttons::YesNo : apps::Buttons::Ok,
                            warning ? apps::Icon::Warning : apps::Icon::Information);
}

void CUserDetailsDlg::OnDeleteFinger() {
    const int finger = SelectedFinger();
    if (finger == 0) return;
    if (m_info.fingerCount > 1) {
        QVDeleteFinger(m_target.userId, uint16_t(finger));
        m_info.size = sizeof m_info;
        QVGetUserInfo(m_target.userId, &m_info);
        Refresh();
        return;
    }
    const apps::Answer answer = apps::prompts().message(
        this,
        "Deleting the only enrolled finger will also delete the entire user from the database and this dialog "
        "will close. Continue?",
        windowTitle(), apps::Buttons::YesNo, apps::Icon::Warning);
    if (answer != apps::Answer::Yes) return;
    m_target.deleteUser = true;
    accept();
}

void CUserDetailsDlg::OnBlobNone() {
    if (QVSetBlobData(m_target.userId, nullptr, 0) != QV_LIB_OK)
        Box("An error has occurred while making a call to QVSetBlobData clearing existing data.");
    Refresh();
}

void CUserDetailsDlg::OnBlobSet() {
    const std::vector<uint8_t> blob = TestBlob();
    if (QVSetBlobData(m_target.userId, blob.data(), uint32_t(blob.size())) != QV_LIB_OK)
        Box("An error has occurred while making a call to QVSetBlobData setting new data.");
    // The check runs again as the dialog refreshes.
    Refresh();
}

bool CUserDetailsDlg::BlobCheck() {
    uint32_t size = 0;
    if (QVGetSizeOfBlobData(m_target.userId, &size) != QV_LIB_OK || size != kBlobBytes) return false;
    std::vector<uint8_t> read(kBlobBytes);
    if (QVGetBlobData(m_target.userId, read.data(), kBlobBytes, &size) != QV_LIB_OK) {
        Box("Error returned from call QVGetBlobData()");
        return false;
    }
    if (size != kBlobBytes) {
        Box("Error, BLOB data size returned from QVGetBlobData() is incorrect.");
        return false;
    }
    if (read != TestBlob()) {
        Box("Error, BLOB data returned is INVALID.");
        return false;
    }
    return true;
}

void CUserDetailsDlg::OnExport() {
    const int finger = SelectedFinger();
    if (finger == 0 || !m_exporter) return;
    const QVLibStatus status = m_exporter(m_target.userId, uint16_t(finger));
    if (status != QV_LIB_OK)
        Box(QString("An error occurred trying to export finger #%1 template, QV Return Code is %2.")
                .arg(finger)
                .arg(status));
    else
        Box(QString("Export template successfully created for finger #%1.").arg(finger));
    Refresh();
}

void CUserDetailsDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_fingers->PaintHands(painter);
}

CEnterUserIdDlg::CEnterUserIdDlg(bool smallChecked, bool smallEnabled, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Enter User ID");
    setFixedSize(apps::dluX(272), apps::dluY(150));
    auto* label = new QLabel("User ID:", this);
    label->setGeometry(apps::dlu(34, 10, 27, 8));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("edit1002");
    m_edit->setMaxLength(kLongestId);
    m_edit->setGeometry(apps::dlu(63, 8, 94, 14));
    auto* ok = Button(this, "OK", 1, apps::dlu(214, 7, 50, 14));
    ok->setDefault(true);
    auto* cancel = Button(this, "Cancel", 2, apps::dlu(214, 24, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_small = new QCheckBox("Export Small Type Template", this);
    m_small->setObjectName("check1003");
    m_small->setGeometry(apps::dlu(63, 27, 120, 10));
    m_small->setChecked(smallChecked);
    m_small->setEnabled(smallEnabled);
    auto* group = new QGroupBox(this);
    group->setObjectName("group1047");
    group->setGeometry(apps::dlu(12, 48, 183, 82));
    auto* buttons = new QButtonGroup(this);
    m_fingers = std::make_unique<CFingerRadios>(this, group->geometry(), buttons);
    connect(buttons, &QButtonGroup::idClicked, this, [this](int finger) { m_finger = uint16_t(finger); });
    m_fingers->Radio(7).setChecked(true);
    auto* hint = new QLabel("Please select the finger you wish to enroll.", this);
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    hint->setGeometry(apps::dlu(18, 134, 175, 8));
}

QString CEnterUserIdDlg::UserId() const { return m_edit->text(); }
bool CEnterUserIdDlg::ExportSmall() const { return m_small->isChecked(); }

void CEnterUserIdDlg::accept() {
    if (m_edit->text().isEmpty()) {
        apps::prompts().message(this, "User ID cannot be blank.", windowTitle(), apps::Buttons::Ok,
                                apps::Icon::Warning);
        m_edit->setFocus();
        return;
    }
    QDialog::accept();
}

void CEnterUserIdDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_fingers->PaintHands(painter);
}

void CEnterUserIdDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_edit->setFocus();
}
