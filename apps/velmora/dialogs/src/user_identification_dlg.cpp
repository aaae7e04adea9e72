#include "velmora/user_identification_dlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "apps/common/dlu.h"
#include "apps/common/prompts.h"

namespace {

constexpr int kLongestId = 23;

}  // namespace

CUserIdentificationDlg::CUserIdentificationDlg(bool checkId, QWidget* parent)
    : QDialog(parent), m_checkId(checkId) {
    setWindowTitle("User Identification");
    setFixedSize(apps::dluX(272), apps::dluY(144));
    auto* label = new QLabel("User ID:", this);
    label->setObjectName("static1016");
    label->setGeometry(apps::dlu(34, 10, 27, 8));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("edit1002");
    m_edit->setGeometry(apps::dlu(63, 8, 94, 14));
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("button1");
    ok->setGeometry(apps::dlu(214, 7, 50, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("button2");
    cancel->setGeometry(apps::dlu(214, 24, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_group = new QGroupBox(this);
    m_group->setObjectName("group1020");
    m_group->setGeometry(apps::dlu(12, 48, 183, 82));
    auto* hint = new QLabel("Please select the finger you wish to enroll.", this);
    hint->setObjectName("static1015");
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    hint->setGeometry(apps::dlu(18, 117, 175, 8));

    auto* buttons = new QButtonGroup(this);
    m_fingers = std::make_unique<CFingerRadios>(this, m_group->geometry(), buttons);
    for (int finger = 1; finger <= 10; ++finger) m_radios[std::size_t(finger - 1)] = &m_fingers->Radio(finger);
    connect(buttons, &QButtonGroup::idClicked, this, [this](int finger) { m_finger = uint16_t(finger); });
    m_radios[6]->setChecked(true);
}

QString CUserIdentificationDlg::UserId() const { return m_edit->text(); }

void CUserIdentificationDlg::accept() {
    if (m_checkId) {
        QString refusal;
        if (m_edit->text().isEmpty())
            refusal = "Name cannot be blank.";
        else if (m_edit->text().size() > kLongestId)
            refusal = QString("Name cannot be longer than %1 characters.").arg(kLongestId);
        if (!refusal.isEmpty()) {
            apps::prompts().message(this, refusal, windowTitle(), apps::Buttons::Ok, apps::Icon::Warning);
            m_edit->setFocus();
            return;
        }
    }
    QDialog::accept();
}

void CUserIdentificationDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_fingers->PaintHands(painter);
}

void CUserIdentificationDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_edit->setFocus();
}
