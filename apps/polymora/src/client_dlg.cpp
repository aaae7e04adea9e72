#include "client_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "apps/common/dlu.h"
#include "apps/common/gui_thread.h"
#include "apps/common/image_frame.h"
#include "apps/common/prompts.h"
#include "korvell/fingerprint_wnd.h"
#include "plat/clock.h"
#include "polymora_user_dlg.h"
#include "select_database_dlg.h"
#include "select_user_dlg.h"
#include "velmora/select_sensor_dlg.h"

namespace {

using Beep = apps::SoundPlayer::Beep;

// Dialog 131 "Client", in dialog units.
using Control = apps::DialogControl;
constexpr Control kTypeGroup{"Transaction Type", 0, 160, 4, 112, 94};
constexpr Control kTypeRadios[] = {
    {"&Enroll (high-level)", 1001, 168, 17, 98, 10},
    {"E&nroll (primitive)", 1030, 168, 30, 98, 10},
    {"&Identify (high-level)", 1002, 168, 43, 98, 10},
    {"I&dentify (primitive)", 1031, 168, 56, 98, 10},
    {"&Verify", 1004, 168, 69, 98, 10},
    {"&Data Capture", 1005, 168, 82, 98, 10},
};
constexpr Control kCountGroup{"Loop Count", 0, 280, 4, 100, 44};
constexpr Control kCountEdit{"", 1014, 288, 16, 50, 12};
constexpr Control kLoopForever{"&Loop Forever", 1016, 288, 32, 84, 10};
constexpr Control kModeGroup{"API Mode", 0, 280, 52, 100, 46};
constexpr Control kModeRadios[] = {{"&CallBack", 1021, 288, 65, 80, 10}, {"&Polled", 1024, 288, 80, 80, 10}};
constexpr Control kStart{"Start", 1007, 280, 104, 48, 14};
constexpr Control kClose{"Close", 1, 332, 104, 48, 14};
constexpr Control kStatusGroup{"Status:", 0, 7, 122, 373, 114};
constexpr Control kLog{"", 1032, 14, 134, 300, 82};
constexpr Control kClear{"Clear", 1033, 322, 134, 50, 14};
constexpr Control kStatus{"", 1011, 14, 221, 358, 10};
constexpr int kDialogWidth = 387, kDialogHeight = 242;

constexpr QPoint kImagePlace(90, 30);
constexpr uint32_t kMostLoops = 1000000;
constexpr int kLogExtent = 750;
constexpr int kPixelCapacity = CFingerprintWnd::kPixelCapacity;

template <typename Widget>
Widget* Place(Widget* widget, const Control& control) {
    widget->setGeometry(apps::dlu(control.x, control.y, control.width, control.height));
    if (control.id) widget->setObjectName(QString("control%1").arg(control.id));
    return widget;
}

QString Narrow(const char* text, std::size_t most) { return QString::fromLocal8Bit(text, int(strnlen(text, most))); }

// Where the next client goes; shared by every client of the process.
struct Cascade {
    int x = 0, y = 20, round = 0;
};
Cascade g_cascade;

}  // namespace

QPoint CClientDlg::NextCascadePosition(const QSize& screen) {
    const QPoint at(g_cascade.x, g_cascade.y);
    g_cascade.x += 25;
    g_cascade.y += 25;
    if (g_cascade.x + 50 > screen.width() || g_cascade.y + 20 > screen.height()) {
        ++g_cascade.round;
        g_cascade.x = g_cascade.y = 20 * g_cascade.round;
        if (g_cascade.x + 50 > screen.width() || g_cascade.y + 20 > screen.height()) {
            g_cascade.x = 0;
            g_cascade.y = 20;
        }
    }
    return at;
}

void CClientDlg::ResetCascade() { g_cascade = {}; }

CClientDlg::CClientDlg(QWidget* frame) : QDialog(frame, Qt::Window) {
    setWindowTitle("Client");
    setFixedSize(apps::dluX(kDialogWidth), apps::dluY(kDialogHeight));
    setAttribute(Qt::WA_DeleteOnClose, false);

    Place(new QGroupBox(kTypeGroup.text, this), kTypeGroup);
    m_types = new QButtonGroup(this);
    for (int type = kEnroll; type <= kDataCapture; ++type)
        m_types->addButton(Place(new QRadioButton(kTypeRadios[type].text, this), kTypeRadios[type]), type);
    m_types->button(kDataCapture)->setChecked(true);

    Place(new QGroupBox(kCountGroup.text, this), kCountGroup);
    m_countEdit = Place(new QLineEdit("1", this), kCountEdit);
    m_countEdit->setValidator(new QIntValidator(1, int(kMostLoops), m_countEdit));
    m_loopForever = Place(new QCheckBox(kLoopForever.text, this), kLoopForever);

    Place(new QGroupBox(kModeGroup.text, this), kModeGroup);
    m_modes = new QButtonGroup(this);
    for (int mode = kCallback; mode <= kPolled; ++mode)
        m_modes->addButton(Place(new QRadioButton(kModeRadios[mode].text, this), kModeRadios[mode]), mode);
    m_modes->button(kPolled)->setChecked(true);

    m_start = Place(new QPushButton(kStart.text, this), kStart);
    m_close = Place(new QPushButton(kClose.text, this), kClose);
    Place(new QGroupBox(kStatusGroup.text, this), kStatusGroup);
    m_log = Place(new QListWidget(this), kLog);
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_log->setUniformItemSizes(true);
    // Every line is as wide as the list's extent, which the list scrolls to.
    connect(m_log->model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        const QSize line(kLogExtent, m_log->fontMetrics().height() + 2);
        for (int row = first; row <= last; ++row) m_log->item(row)->setSizeHint(line);
    });
    m_clear = Place(new QPushButton(kClear.text, this), kClear);
    m_status = Place(new QLabel(this), kStatus);

    m_image = new CFingerprintWnd("Quorvanel Fingerprint Window (Polymora)", this);
    m_image->setObjectName("control56814");
    m_image->setGeometry(QRect(kImagePlace, QSize(m_imageWidth, m_imageHeight)));

    connect(m_start, &QPushButton::clicked, this, &CClientDlg::OnStart);
    connect(m_close, &QPushButton::clicked, this, &CClientDlg::OnCloseClient);
    connect(m_loopForever, &QCheckBox::clicked, this, &CClientDlg::OnLoopForever);
    connect(m_clear, &QPushButton::clicked, this, &CClientDlg::OnClear);
    m_pauseTimer.setSingleShot(true);
    connect(&m_pauseTimer, &QTimer::timeout, this, [this] {
        m_paused = false;
        Drain();
    });
    m_pollTimer.setInterval(50);
    connect(&m_pollTimer, &QTimer::timeout, this, &CClientDlg::OnPollTimer);
    m_liftTimer.setInterval(50);
    connect(&m_liftTimer, &QTimer::timeout, this, &CClientDlg::OnLiftTimer);
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &CClientDlg::OnRestartTimer);
}

CClientDlg::~CClientDlg() { Shutdown(); }

QRadioButton& CClientDlg::TypeRadio(Type type) { return *static_cast<QRadioButton*>(m_types->button(type)); }
QRadioButton& CClientDlg::ModeRadio(Mode mode) { return *static_cast<QRadioButton*>(m_modes->button(mode)); }

uint32_t CClientDlg::Count() const {
    std::lock_guard lock(m_lock);
    return m_count;
}

bool CClientDlg::Create() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    move(NextCascadePosition(screen ? screen->size() : QSize(800, 600)));
    show();
    PostLog("Ready.");
    if (!OpenSensor()) {
        apps::prompts().message(this, "Failed to Open the specified sensor!", "Polymora", apps::Buttons::Ok,
                                apps::Icon::Warning);
        return false;
    }
    m_databasePath = ChooseDatabase();
    if (m_manager->QVOpenDatabase(m_databasePath.toLocal8Bit().constData(), QV_LIB_ACCESS_SHARED, 100000, nullptr, 0) !=
        QV_LIB_OK) {
        apps::prompts().message(this, "Failed to Open the specified Database!", "Polymora", apps::Buttons::Ok,
                                apps::Icon::Warning);
        return false;
    }
    m_databaseOpen = true;
    return true;
}

bool CClientDlg::OpenSensor() {
    if (!m_manager) {
        // The object's layout is the library's: made by new, never by size.
        m_manager = new norvik51::CQVServicesMgr;
        if (m_manager->QVCreate() != QV_LIB_OK) {
            delete m_manager;
            m_manager = nullptr;
            return false;
        }
    }
    QStringList names;
    char name[64] = {};
    while (m_manager->QVGetNextSensorName(name) == QV_LIB_OK) names << Narrow(name, sizeof name);
    QString chosen;
    if (!names.isEmpty()) {
        if (m_manager->QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED) == QV_LIB_OK) {
            m_manager->QVCloseSensor();
            names << "<Unnamed>";
        }
        chosen = names.size() == 1 ? names.front() : CSelectSensorDlg(this).ChooseFrom(names);
        if (chosen.isEmpty()) return false;
        const QByteArray narrow = chosen.toLocal8Bit();
        if (m_manager->QVOpenSensor(chosen == "<Unnamed>" ? nullptr : narrow.constData(), QV_LIB_ACCESS_SHARED) !=
            QV_LIB_OK)
            return false;
    } else {
        if (m_manager->QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED) != QV_LIB_OK) return false;
        chosen = "<Unnamed>";
    }
    m_sensorName = chosen;
    setWindowTitle(QString("PROCID: 0x%1   SENSOR: %2").arg(QApplication::applicationPid(), 0, 16).arg(chosen));
    return true;
}

QString CClientDlg::ChooseDatabase() {
    CSelectDatabaseDlg choice(this);
    return DatabasePathFor(choice.exec() == QDialog::Accepted ? choice.Choice() : 0, this);
}

void CClientDlg::ReadControls() {
    m_type = m_types->checkedId();
    m_mode = m_modes->checkedId();
    m_loopForeverOn = m_loopForever->isChecked();
    const uint32_t count = std::clamp<uint32_t>(m_countEdit->text().toUInt(), 1, kMostLoops);
    std::lock_guard lock(m_lock);
    m_count = count;
}

void CClientDlg::OnStart() {
    if (!m_manager) return;
    ReadControls();
    if (m_running) {
        m_start->setText("Start");
        OnStopTransaction();
        return;
    }
    m_running = true;
    m_start->setText("Stop!");
    if (m_loopForeverOn) {
        std::lock_guard lock(m_lock);
        m_count = 0;
    }
    OnStartTransaction();
}

void CClientDlg::OnLoopForever() { m_countEdit->setEnabled(!m_loopForever->isChecked()); }

void CClientDlg::OnClear() { m_log->clear(); }

void CClientDlg::OnCloseClient() { close(); }

void CClientDlg::closeEvent(QCloseEvent* event) {
    Shutdown();
    event->accept();
}

QVAPICallback CClientDlg::Callback() const { return m_mode == kCallback ? &CClientDlg::EventCallback : nullptr; }

bool CClientDlg::OnStartTransaction() {
    // A start that was on its way when the client stopped is not taken.
    if (!m_manager || !m_running) return false;
    if (m_active) return true;
    m_restartTimer.stop();
    QVLibStatus status = QV_LIB_FUNCTION_FAILED;
    const QVAPICallback callback = Callback();
    // In callback mode the first events can come before the call that
    // begins the transaction has returned: they belong to it.
    const auto begin = [this](auto call) {
        m_active = true;
        return call();
    };
    switch (m_type) {
        case kEnroll: {
            CPolymoraUserDlg dialog(this);
            if (dialog.exec() != QDialog::Accepted) break;
            QByteArray id;
            {
                std::lock_guard lock(m_lock);
                m_userId = dialog.UserId();
                m_finger = dialog.Finger();
                id = m_userId.toLocal8Bit();
            }
            uint32_t templateSize = 0;
            status = begin([&] {
                return m_manager->QVBeginEnroll(callback, this, id.constData(), dialog.Finger(), 3, &templateSize);
            });
            break;
        }
        case kEnrollPrimitive: {
            bool haveTemplate;
            {
                std::lock_guard lock(m_lock);
                haveTemplate = !m_reference.empty();
            }
            if (!haveTemplate) {
                CPolymoraUserDlg dialog(this);
                if (dialog.exec() != QDialog::Accepted) break;
                std::lock_guard lock(m_lock);
                m_userId = dialog.UserId();
                m_finger = dialog.Finger();
            }
            status = begin([&] { return m_manager->QVBeginAcquireImage(callback, this, 0, nullptr); });
            break;
        }
        case kIdentify: status = begin([&] { return m_manager->QVBeginIdentify(callback, this); }); break;
        case kIdentifyPrimitive:
        case kDataCapture:
            status = begin([&] { return m_manager->QVBeginAcquireImage(callback, this, 0, nullptr); });
            break;
        case kVerify: {
            CSelectUserDlg dialog(this, m_manager);
            if (dialog.exec() != QDialog::Accepted) break;
            QByteArray id;
            {
                std::lock_guard lock(m_lock);
                m_verifyUserId = dialog.UserId();
                id = m_verifyUserId.toLocal8Bit();
            }
            status = begin([&] { return m_manager->QVBeginValidateID(callback, this, id.constData()); });
            break;
        }
        default: break;
    }
    if (status != QV_LIB_OK) {
        m_active = false;
        apps::prompts().message(this, "Failed to start the transaction!", "Polymora", apps::Buttons::Ok,
                                apps::Icon::Warning);
        OnStopTransaction();
        return false;
    }
    EnableControls(false);
    m_start->setText("Stop!");
    PostLog("Transaction started...");
    uint32_t shown;
    {
        std::lock_guard lock(m_lock);
        shown = m_count;
        if (m_loopForeverOn) ++m_count;
    }
    Post({Message::Status, "Transaction count:", shown});
    if (m_mode == kPolled) m_pollTimer.start();
    return true;
}

void CClientDlg::OnStopTransaction() {
    if (m_active && m_manager) m_manager->QVAbortTransaction();
    m_active = false;
    m_pollTimer.stop();
    m_liftTimer.stop();
    if (m_manager)
        while (QVAPIMsg* event = m_manager->QVGetNextMessage()) m_manager->QVReleaseMessage(event);
    EnableControls(true);
    m_start->setText("Start");
    m_log->addItem("Transaction inactive.");
    m_log->addItem("");
    m_log->scrollToBottom();
    m_status->clear();
    m_image->SetImage(nullptr, 0, 0);
    {
        std::lock_guard lock(m_lock);
        m_reference.clear();
    }
    m_running = false;
}

void CClientDlg::EnableControls(bool enabled) {
    for (QAbstractButton* radio : m_types->buttons()) radio->setEnabled(enabled);
    for (QAbstractButton* radio : m_modes->buttons()) radio->setEnabled(enabled);
    m_close->setEnabled(enabled);
    m_loopForever->setEnabled(enabled);
    m_countEdit->setEnabled(enabled && !m_loopForever->isChecked());
}

void CClientDlg::OnLostFocus() {
    OnStopTransaction();
    m_log->addItem("Lost Sensor Focus!");
    m_log->scrollToBottom();
    m_image->SetImage(nullptr, 0, 0);
    const uint32_t low = plat::currentClock().tickCount() & 7;
    m_restartTimer.start(low < 5 ? 4000 : int(low) * 1000);
}

void CClientDlg::OnRestartTimer() {
    m_restartTimer.stop();
    m_running = true;
    m_start->setText("Stop!");
    OnStartTransaction();
}

void CClientDlg::OnPollTimer() {
    if (!m_running || !m_active || !m_manager) return;
    if (QVAPIMsg* event = m_manager->QVGetNextMessage()) HandleApiEvent(event);
}

void CClientDlg::EventCallback(void* context, QVAPIMsg* event) {
    static_cast<CClientDlg*>(context)->HandleApiEvent(event);
}

void CClientDlg::HandleApiEvent(QVAPIMsg* event) {
    if (!event) return;
    norvik51::CQVServicesMgr& m = *m_manager;
    if (!m_active) {
        m.QVReleaseMessage(event);
        return;
    }
    const uint16_t type = event->type;
    switch (type) {
        case QV_LIB_MSG_IMAGE_ITEM: PostImage(static_cast<const uint8_t*>(event->data)); break;
        case QV_LIB_MSG_FINGER_OFF: Post({Message::Image}); break;
        case QV_LIB_MSG_CORE_NOT_FOUND:
        case QV_LIB_MSG_LIFT_AND_REPLACE:
            PostLog("Please lift and replace this finger on the Sensor.", 0, Beep::Ok);
            break;
        case QV_LIB_MSG_FOCUS_LOST: Post({Message::LostFocus}); break;
        default: break;
    }
    m.QVReleaseMessage(event);

    switch (type) {
        case QV_LIB_MSG_ACQUIRE_IMAGE_DONE: AcquireDone(); break;
        case QV_LIB_MSG_ENROLL_DONE: {
            const QVLibStatus status = m.QVEndEnroll(nullptr, 0);
            QString user;
            uint16_t finger;
            {
                std::lock_guard lock(m_lock);
                user = m_userId;
                finger = m_finger;
            }
            if (status == QV_LIB_OK)
                PostLog(QString("User: %1 enrolled finger # %2").arg(user).arg(finger), 0, Beep::Ok);
            else if (status == QV_LIB_NO_IMAGE)
                PostLog("Enroll did not receive an image to process.", 0, Beep::Warning);
            else if (status == QV_LIB_BAD_IMAGE)
                PostLog("Enroll was unable to obtain a usable fingerprint image.", 0, Beep::Warning);
            else if (status == QV_LIB_FUNCTION_FAILED)
                PostLog("Enroll: general failure error.", 0, Beep::Warning);
            EndOfTransaction();
            break;
        }
        case QV_LIB_MSG_VALIDATE_ID_DONE: {
            QVValidateIDResult result{};
            result.size = sizeof result;
            const QVLibStatus status = m.QVEndValidateID(&result, 0);
            QString user;
            {
                std::lock_guard lock(m_lock);
                user = m_verifyUserId;
            }
            if (status == QV_LIB_MATCH)
                PostLog("User: " + user + " Verified.", 750, Beep::Ok);
            else if (status == QV_LIB_NO_MATCH)
                PostLog("No Match!", 750, Beep::Warning);
            else
                Post({Message::Log, QString(), 0, 750});
            EndOfTransaction();
            break;
        }
        case QV_LIB_MSG_IDENTIFY_DONE: {
            QVIdentifyResult result{};
            result.size = sizeof result;
            const QVLibStatus status = m.QVEndIdentify(&result, 0);
            if (status == QV_LIB_MATCH)
                PostLog("User: " + Narrow(result.userId, sizeof result.userId) + " Identified.", 750, Beep::Ok);
            else if (status == QV_LIB_NO_MATCH)
                PostLog("No Match!", 750, Beep::Warning);
            else
                Post({Message::Log, QString(), 0, 750});
            EndOfTransaction();
            break;
        }
        case QV_LIB_MSG_TIMEOUT:
            PostLog("Transaction timed out...", 750);
            EndOfTransaction();
            break;
        default: break;
    }
}

void CClientDlg::EndOfTransaction() {
    m_active = false;
    bool stop = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_loopForeverOn) {
            stop = m_count <= 1;
            if (m_count > 0) --m_count;
        }
    }
    Post({stop ? Message::Stop : Message::Start});
}

void CClientDlg::AcquireDone() {
    norvik51::CQVServicesMgr& m = *m_manager;
    std::vector<uint8_t> image(m.QVGetImageItemSize());
    if (image.empty() || m.QVEndAcquireImage(image.data()) != QV_LIB_OK) {
        PostLog("AcquireImage: Failed to acquire an image.", 750, Beep::Warning);
        m_active = false;
        Post({Message::Stop});
        return;
    }
    PostImage(image.data());
    switch (m_type) {
        case kIdentifyPrimitive: {
            const uint32_t size = m.QVGetMatchTemplateSize(image.data());
            std::vector<uint8_t> match(size);
            uint32_t written = 0;
            if (size != 0 && m.QVBuildMatchTemplate(image.data(), match.data(), size, &written) == QV_LIB_OK) {
                QVIdentifyResult result{};
                result.size = sizeof result;
                const QVLibStatus status = m.QVIdentifyMatchTemplate(match.data(), &result, 0);
                if (status == QV_LIB_MATCH)
                    PostLog("User: " + Narrow(result.userId, sizeof result.userId) + " Identified.", 0, Beep::Ok);
                else if (status == QV_LIB_NO_MATCH)
                    PostLog("No Match!", 0, Beep::Warning);
                else
                    PostLog("Identify error.", 0, Beep::Warning);
            }
            EndOfTransaction();
            break;
        }
        case kEnrollPrimitive: PrimitiveEnrollView(image); break;
        default: EndOfTransaction(); break;
    }
}

void CClientDlg::PrimitiveEnrollView(const std::vector<uint8_t>& image) {
    norvik51::CQVServicesMgr& m = *m_manager;
    std::unique_lock lock(m_lock);
    std::vector<uint8_t> previous;
    if (m_reference.empty()) {
        m_reference.assign(m.QVGetReferenceTemplateSize(image.data()), 0);
        m.QVGetEnrollMaxTouch(image.data(), &m_minimumImages, &m_touchLimit);
        m_imageCount = 1;
    } else {
        previous = m_reference;
        ++m_imageCount;
    }
    QVReferenceTemplateParams params{};
    params.size = sizeof params;
    params.image = image.data();
    params.previousTemplate = previous.empty() ? nullptr : previous.data();
    params.templateBuffer.size = sizeof params.templateBuffer;
    params.templateBuffer.buffer = m_reference.data();
    params.templateBuffer.bufferSize = uint32_t(m_reference.size());
    if (m_reference.empty() || m.QVBuildOrUpdateReferenceTemplate(&params) != QV_LIB_OK) {
        lock.unlock();
        PostLog("Enroll: general failure error.", 750, Beep::Warning);
        m_active = false;
        Post({Message::Stop});
        return;
    }
    const QString user = m_userId;
    const uint16_t finger = m_finger;
    if (params.complete && m_imageCount >= m_minimumImages) {
        const QByteArray id = user.toLocal8Bit();
        const QVLibStatus stored = m.QVImportTemplate(id.constData(), finger, m_reference.data(), 1);
        // The next enrolment asks for its user again, as after a stop.
        m_reference.clear();
        lock.unlock();
        if (stored == QV_LIB_OK) {
            PostLog(QString("User: %1 enrolled finger # %2").arg(user).arg(finger), 750, Beep::Information);
            EndOfTransaction();
        } else {
            PostLog("Enroll: Failed to save the template in the database.", 750, Beep::Warning);
            m_active = false;
            Post({Message::Stop});
        }
        return;
    }
    if (m_imageCount >= m_touchLimit) {
        lock.unlock();
        PostLog("Enroll: Failed to create an enroll template for this finger!", 1000, Beep::Warning);
        m_active = false;
        Post({Message::Stop});
        return;
    }
    lock.unlock();
    PostLog("Please lift and replace this finger on the Sensor.", 0, Beep::Ok);
    Post({Message::AwaitLift});
}

void CClientDlg::OnLiftTimer() {
    if (!m_active || !m_manager) {
        m_liftTimer.stop();
        return;
    }
    uint32_t state = 0;
    if (m_manager->QVGetFingerState(&state) != QV_LIB_OK) {
        m_liftTimer.stop();
        m_log->addItem("Enroll: Failed to get the finger state!");
        OnStopTransaction();
        return;
    }
    if (state != 0) return;
    m_liftTimer.stop();
    m_image->SetImage(nullptr, 0, 0);
    if (m_manager->QVBeginAcquireImage(Callback(), this, 0, nullptr) != QV_LIB_OK) {
        m_log->addItem("Enroll: Failed to start another image acquire!");
        OnStopTransaction();
    }
}

void CClientDlg::PostImage(const uint8_t* image) {
    int16_t height = 0, width = 0;
    Message message{Message::Image};
    if (image && m_manager->QVGetImageXYSizes(image, &height, &width) == QV_LIB_OK && width > 0 && height > 0 &&
        width * height <= kPixelCapacity) {
        message.pixels.resize(std::size_t(width) * std::size_t(height));
        if (m_manager->QVCopyImagePixels(message.pixels.data(), image) != QV_LIB_OK) message.pixels.clear();
        message.width = width;
        message.height = height;
    }
    if (!message.pixels.empty()) Post(std::move(message));
}

void CClientDlg::PostLog(const QString& text, int pauseMs) { Post({Message::Log, text, 0, pauseMs}); }

void CClientDlg::PostLog(const QString& text, int pauseMs, Beep beep) {
    Message message{Message::Log, text, 0, pauseMs};
    message.beep = true;
    message.beepKind = beep;
    Post(std::move(message));
}

void CClientDlg::Post(Message message) {
    apps::onGuiThread(this, [this, message = std::move(message)]() mutable {
        if (m_shutDown) return;
        m_queue.push_back(std::move(message));
        Drain();
    });
}

void CClientDlg::Drain() {
    while (!m_paused && !m_queue.empty() && !m_shutDown) {
        const Message message = std::move(m_queue.front());
        m_queue.pop_front();
        Handle(message);
        if (message.kind == Message::Log && message.pauseMs > 0) {
            m_paused = true;
            m_pauseTimer.start(message.pauseMs);
        }
    }
}

void CClientDlg::Handle(const Message& message) {
    switch (message.kind) {
        case Message::Log:
            if (!message.text.isEmpty()) {
                m_log->addItem(message.text);
                m_log->scrollToBottom();
            }
            if (message.beep) apps::soundPlayer().beep(message.beepKind);
            break;
        case Message::Status: m_status->setText(message.text + QString(" 0x%1").arg(message.value, 0, 16)); break;
        case Message::Start: OnStartTransaction(); break;
        case Message::Stop: OnStopTransaction(); break;
        case Message::LostFocus: OnLostFocus(); break;
        case Message::Image: RefreshImage(message); break;
        case Message::AwaitLift: m_liftTimer.start(); break;
    }
}

void CClientDlg::RefreshImage(const Message& message) {
    if (message.pixels.empty()) {
        m_image->SetImage(nullptr, 0, 0);
        return;
    }
    if (message.width != m_imageWidth || message.height != m_imageHeight) {
        m_imageWidth = message.width;
        m_imageHeight = message.height;
        m_image->setGeometry(QRect(kImagePlace, QSize(m_imageWidth, m_imageHeight)));
        update();
    }
    m_image->SetImage(message.pixels.data(), uint16_t(message.width), uint16_t(message.height));
}

void CClientDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    apps::drawImageFrame(painter, QRect(kImagePlace, QSize(m_imageWidth, m_imageHeight)), palette());
}

void CClientDlg::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    m_pollTimer.stop();
    m_liftTimer.stop();
    m_restartTimer.stop();
    m_pauseTimer.stop();
    if (m_manager) {
        if (m_active) m_manager->QVAbortTransaction();
        m_active = false;
        if (m_databaseOpen) m_manager->QVCloseDatabase();
        m_databaseOpen = false;
        // Its destructor ends the library's use; no QVClose.
        delete m_manager;
        m_manager = nullptr;
    }
    emit Closed(this);
}
