#include "brevio_frame.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "apps/common/prompts.h"
#include "brevio_api.h"
#include "brevio_windows.h"
#include "norvik51.h"

namespace {

constexpr int kMaxText = 23;
// In finger order; the last name is as the list has always had it.
const char* const kFingerNames[10] = {"Left Thumb",  "Left Index",  "Left Middle",  "Left Ring",  "Left Pinkie",
                                      "Right Thumb", "Right Index", "Right Middle", "Right Ring", "Ring Pinkie"};
constexpr int kDefaultFinger = 7;  // "Right Index"

QString StatusName(int16_t status) {
    switch (status) {
        case QV_LIB_OK: return "QV_OK";
        case QV_LIB_MATCH: return "QV_MATCH";
        case QV_LIB_NO_MATCH: return "QV_NO_MATCH";
        case QV_LIB_NO_IMAGE: return "QV_NO_IMAGE";
        case QV_LIB_USER_CANCELED: return "QV_USER_CANCELED";
        case QV_LIB_USER_ALREADY_ENROLLED: return "QV_USER_ALREADY_ENROLLED";
        case QV_LIB_MAX_USER_FINGERS_ENROLLED: return "QV_MAX_USER_FINGERS_ENROLLED";
        default: return QString::number(status);
    }
}

}  // namespace

CSetUserIdDlg::CSetUserIdDlg(QWidget* parent) : QDialog(parent), m_userId(new QLineEdit), m_finger(new QComboBox) {
    setWindowTitle("Set User ID");
    m_userId->setMaxLength(kMaxText);
    m_finger->setEditable(true);
    for (const char* name : kFingerNames) m_finger->addItem(name);
    m_finger->lineEdit()->setMaxLength(kMaxText);
    m_finger->setCurrentIndex(kDefaultFinger - 1);
    auto* form = new QFormLayout;
    form->addRow("User ID:", m_userId);
    form->addRow("Finger:", m_finger);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

int CSetUserIdDlg::Finger() const {
    const QString text = m_finger->currentText();
    for (int i = 0; i < 10; ++i)
        if (text == kFingerNames[i]) return i + 1;
    return 0;
}

CBrevioFrame::CBrevioFrame() {
    setWindowTitle("Brevio API Test");
    QMenu* file = menuBar()->addMenu("&File");
    m_actions[kExit] = file->addAction("&Exit", this, &QWidget::close);
    QMenu* parameters = menuBar()->addMenu("&Parameters");
    m_actions[kUserInformation] = parameters->addAction("&User Information...", this, &CBrevioFrame::OnUserInformation);
    QMenu* functions = menuBar()->addMenu("&Functions");
    m_actions[kEnroll] = functions->addAction("&Enroll", this, &CBrevioFrame::OnEnroll);
    m_actions[kIdentify] = functions->addAction("&Identify User", this, &CBrevioFrame::OnIdentify);
    m_actions[kValidateId] = functions->addAction("&Validate User ID", this, &CBrevioFrame::OnValidateId);
    m_actions[kValidateLast] =
        functions->addAction("Validate Last Enrolled Finger", this, &CBrevioFrame::OnValidateLast);
    QMenu* help = menuBar()->addMenu("&Help");
    m_actions[kAbout] = help->addAction("&About Brevio...", this, &CBrevioFrame::OnAbout);
    UpdateCommands();

    // The client area is 512 x 348 below the menu; the frame centred.
    resize(512, 348 + menuBar()->sizeHint().height());
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));

    QVInit();
    const QString folder = QDir::currentPath();
    const QByteArray path = (folder + (folder.endsWith('/') ? "" : "/") + "DemoDatabase.dat").toLocal8Bit();
    QVOpenDatabase(path.constData(), QV_LIB_ACCESS_SHARED, 100000, nullptr, 0);
    QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED);
    QVBrevioAPIInit(qApp, this);
}

CBrevioFrame::~CBrevioFrame() { QVClose(); }

QString CBrevioFrame::UserLine() const { return "User ID: " + (m_userId.isEmpty() ? QString("<NULL>") : m_userId); }

// The buffer's address in full: a pointer does not fit eight digits.
QString CBrevioFrame::TemplateLine() const {
    if (m_template.empty()) return "Template address: <NULL>";
    return QString("Template address: %1").arg(quintptr(m_template.data()), 8, 16, QChar(' '));
}

void CBrevioFrame::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    QPainter p(this);
    p.setFont(QApplication::font());
    const int caption = brevio::CaptionHeight(), top = menuBar()->height();
    const int ascent = p.fontMetrics().ascent();
    p.drawText(8, top + caption + ascent, UserLine());
    p.drawText(8, top + 3 * caption + ascent, TemplateLine());
}

void CBrevioFrame::UpdateCommands() {
    m_actions[kEnroll]->setEnabled(!m_userId.isEmpty());
    m_actions[kValidateId]->setEnabled(!m_userId.isEmpty());
    m_actions[kValidateLast]->setEnabled(HasTemplate());
}

void CBrevioFrame::Tell(const QString& text) {
    apps::prompts().message(this, text, "Brevio", apps::Buttons::Ok, apps::Icon::None);
}

void CBrevioFrame::ShowApiResult(int16_t status) { Tell("Quorvanel API returned: " + StatusName(status)); }

void CBrevioFrame::OnUserInformation() {
    CSetUserIdDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    m_userId = dialog.UserIdEdit().text();
    m_finger = dialog.Finger();
    UpdateCommands();
    update();
}

void CBrevioFrame::OnEnroll() {
    if (m_userId.isEmpty()) return;
    uint16_t size = 0;
    if (QVEnrollFinger(nullptr, 0, nullptr, 0, &size) != 0) return;
    if (m_template.empty()) {
        m_template.assign(size, 0);
        update();
    }
    hide();
    const QByteArray id = m_userId.toLocal8Bit();
    uint16_t written = 0;
    const int16_t status =
        QVEnrollFinger(id.constData(), uint16_t(m_finger), m_template.data(), uint32_t(m_template.size()), &written);
    m_enrolledUserId = m_userId;
    m_enrolledFinger = m_finger;
    if (status != QV_LIB_OK && status != QV_LIB_NO_MATCH) {
        m_template.clear();
        UpdateCommands();
        update();
        ShowApiResult(status);
    } else {
        UpdateCommands();
        Tell(QString("%1 enrolled").arg(m_userId));
    }
    show();
}

void CBrevioFrame::OnIdentify() {
    hide();
    char id[24] = {};
    const int16_t status = QVIdentify(id);
    if (status == QV_LIB_MATCH)
        Tell(QString::fromLocal8Bit(id) + " found");
    else
        ShowApiResult(status);
    show();
}

void CBrevioFrame::OnValidateId() {
    if (m_userId.isEmpty()) return;
    hide();
    const int16_t status = QVValidateId(m_userId.toLocal8Bit().constData());
    if (status == QV_LIB_MATCH)
        Tell(QString("%1 verified").arg(m_userId));
    else
        ShowApiResult(status);
    show();
}

void CBrevioFrame::OnValidateLast() {
    if (m_template.empty()) {
        Tell("No template saved to validate with");
        return;
    }
    hide();
    const int16_t status = QVValidateFingers(m_template.data());
    if (status == QV_LIB_MATCH)
        Tell(QString("%1 Template matched").arg(m_enrolledUserId));
    else
        ShowApiResult(status);
    show();
}

void CBrevioFrame::OnAbout() {
    QDialog about(this);
    about.setWindowTitle("About Brevio API Test");
    auto* layout = new QVBoxLayout(&about);
    layout->addWidget(new QLabel("Brevio"));
    layout->addWidget(new QLabel("Version 1.0"));
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(ok, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(ok);
    about.exec();
}

bool CBrevioApp::InitInstance() {
    m_frame = std::make_unique<CBrevioFrame>();
    m_frame->show();
    return true;
}
