#include "add_sensor_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <vector>

#include "apps/common/dlu.h"
#include "apps/common/gui_thread.h"
#include "apps/common/image_frame.h"
#include "apps/common/prompts.h"
#include "apps/common/trace.h"
#include "korvell/fingerprint_wnd.h"
#include "wizard_pages.h"

namespace {

const std::initializer_list<ControlSpec> kControls = {
    {1000, ControlSpec::Static, 150, 16, 225, 11, nullptr},
    {1005, ControlSpec::Static, 145, 154, 235, 26, nullptr},
};
const QRect kNameEdit = apps::dlu(145, 185, 130, 14);

// The name field of a sensor's record holds 254 characters; a name that
// begins with a backslash is not stored by the transport, so it is refused
// here rather than reported as stored.
constexpr int kMaxNameChars = 254;

}  // namespace

CWizardAddSensorName::CWizardAddSensorName(CWizardSheet* sheet) : CWizardPage(sheet, CWizardSheet::kAddSensor) {
    MakeControls(this, kControls, nullptr);
    m_prompt = findChild<QLabel*>("static1000");
    m_nameText = findChild<QLabel*>("static1005");
    m_name = new QLineEdit(this);
    m_name->setObjectName("edit1012");
    m_name->setGeometry(kNameEdit);
    m_name->setMaxLength(kMaxNameChars);
    m_name->setValidator(new QRegularExpressionValidator(QRegularExpression("([^\\\\].*)?"), m_name));
    m_fingerprint = new CFingerprintWnd("Quorvanel Fingerprint Window (Wizard)", this);
    m_fingerprint->setObjectName("fingerprint4660");
    m_fingerprint->setGeometry(QRect(kImageAt, QSize(m_width, m_height)));
}

CWizardAddSensorName::~CWizardAddSensorName() {
    {
        std::lock_guard guard(m_lock);
        m_pageGone = true;
        m_closing = true;
    }
    CloseManagers();
}

void CWizardAddSensorName::OnCreate() {
    m_prompt->setText(m_pSheet->Text(14));
    m_nameText->setText(m_pSheet->Text(15));
    m_nameText->hide();
    m_name->hide();
}

void CWizardAddSensorName::OnSetActive() {
    m_pSheet->SetWizardButtons(0);
    m_nameText->hide();
    m_name->hide();
    {
        std::lock_guard guard(m_lock);
        m_chosen = false;
        m_chosenManager = nullptr;
        m_closing = false;
    }
    QTimer::singleShot(0, this, &CWizardAddSensorName::OnBeginImageAquire);
}

void CWizardAddSensorName::OnBeginImageAquire() {
    const auto arm = [](Record* record) {
        return record->manager->QVBeginAcquireImage(ImageCallback, record, 0, nullptr) == QV_LIB_OK;
    };
    const auto newRecord = [this] {
        m_records.push_front(std::make_unique<Record>(Record{this, std::make_unique<norvik51::CQVServicesMgr>()}));
        return m_records.front().get();
    };
    if (m_pSheet->usb) {
        int armed = 0;
        for (;;) {
            Record* record = newRecord();
            if (record->manager->QVCreate() != QV_LIB_OK) {
                apps::trace("CWizardAddSensorName::OnBeginImageAquire() QVCreate failed!");
                return FailureExit();
            }
            QVOpenSensorRequest request{};
            request.commType = QV_LIB_COMM_USB;
            if (record->manager->QVOpenSpecifiedSensor(&request) != QV_LIB_OK) {
                record->manager->QVClose();
                m_records.pop_front();
                if (armed > 0) return;  // waiting for a finger
                apps::prompts().message(this, m_pSheet->Text(16), m_pSheet->windowTitle(), apps::Buttons::Ok,
                                        apps::Icon::None);
                return FailureExit();
            }
            if (arm(record)) ++armed;
        }
    }
    Record* record = newRecord();
    if (record->manager->QVCreate() != QV_LIB_OK) {
        apps::trace("CWizardAddSensorName::OnBeginImageAquire() QVCreate failed!");
        return FailureExit();
    }
    QVOpenSensorRequest request{};
    request.commType = QV_LIB_COMM_SERIAL;
    request.baudRate = m_pSheet->baudRate;
    const std::u16string port = m_pSheet->port.toStdU16String();
    std::copy_n(port.begin(), std::min<std::size_t>(port.size(), 254), request.deviceName);
    if (record->manager->QVOpenSpecifiedSensor(&request) != QV_LIB_OK) {
        apps::trace("CWizardAddSensorName::OnBeginImageAquire() QVOpenSpecifiedSensor failed!");
        return FailureExit();
    }
    if (!arm(record)) {
        apps::trace("CWizardAddSensorName::OnBeginImageAquire() QVBeginAcquireImage failed!");
        return FailureExit();
    }
}

void CWizardAddSensorName::FailureExit() {
    {
        std::lock_guard guard(m_lock);
        m_chosen = false;
    }
    m_pSheet->SetWizardButtons(CWizardSheet::kNext);
    m_pSheet->PressButton(CWizardSheet::kNext);
}

void CWizardAddSensorName::ImageCallback(void* context, QVAPIMsg* message) {
    auto* record = static_cast<Record*>(context);
    record->page->OnApiMessage(record, message);
}

bool CWizardAddSensorName::TakeImage(Record* record, const void* item) {
    norvik51::CQVServicesMgr& manager = *record->manager;
    if (m_chosen && m_chosenManager != &manager) return false;
    int16_t height = 0, width = 0;
    if (manager.QVGetImageXYSizes(item, &height, &width) != QV_LIB_OK || height < 1 || width < 1 ||
        int(height) * width > int(m_pixels.size()))
        return false;
    m_width = uint16_t(width);
    m_height = uint16_t(height);
    return !m_pageGone && manager.QVCopyImagePixels(m_pixels.data(), item) == QV_LIB_OK;
}

void CWizardAddSensorName::OnApiMessage(Record* record, QVAPIMsg* message) {
    norvik51::CQVServicesMgr& manager = *record->manager;
    bool show = false, detected = false, clear = false, rearm = false;
    switch (message->type) {
        case QV_LIB_MSG_IMAGE_ITEM:
        case QV_LIB_MSG_ACQUIRE_IMAGE_DONE: {
            std::vector<uint8_t> fetched;
            const void* item = message->data;
            if (message->type == QV_LIB_MSG_ACQUIRE_IMAGE_DONE) {
                fetched.resize(manager.QVGetImageItemSize());
                item = !fetched.empty() && manager.QVEndAcquireImage(fetched.data()) == QV_LIB_OK ? fetched.data()
                                                                                                 : nullptr;
            }
            std::lock_guard guard(m_lock);
            show = item && TakeImage(record, item);
            rearm = message->type == QV_LIB_MSG_ACQUIRE_IMAGE_DONE && !m_pageGone && !m_closing;
            if (!m_chosen) {
                m_chosen = true;
                m_chosenManager = &manager;
                detected = true;
            }
            break;
        }
        case QV_LIB_MSG_FINGER_OFF: {
            std::lock_guard guard(m_lock);
            clear = !m_pageGone;
            break;
        }
        case QV_LIB_MSG_TIMEOUT: {
            std::lock_guard guard(m_lock);
            rearm = !m_pageGone && !m_closing;
            break;
        }
        default: break;
    }
    if (show || clear) apps::onGuiThread(this, [this, show] { OnNewImage(show); });
    if (detected) apps::onGuiThread(this, [this] { OnSensorDetected(); });
    if (rearm) manager.QVBeginAcquireImage(ImageCallback, record, 0, nullptr);
    manager.QVReleaseMessage(message);
}

void CWizardAddSensorName::OnNewImage(bool show) {
    std::lock_guard guard(m_lock);
    const QSize size(m_width, m_height);
    if (m_fingerprint->size() != size) {
        m_fingerprint->setGeometry(QRect(kImageAt, size));
        update();  // the frame follows the image
    }
    m_fingerprint->SetImage(show ? m_pixels.data() : nullptr, m_width, m_height);
}

void CWizardAddSensorName::OnSensorDetected() {
    m_pSheet->SetWizardButtons(CWizardSheet::kNext);
    m_nameText->show();
    m_name->show();
    m_name->setFocus();
}

void CWizardAddSensorName::paintEvent(QPaintEvent* event) {
    CWizardPage::paintEvent(event);
    QPainter painter(this);
    apps::drawImageFrame(painter, m_fingerprint->geometry(), palette());
}

int CWizardAddSensorName::OnWizardNext() {
    bool chosen;
    norvik51::CQVServicesMgr* manager;
    {
        std::lock_guard guard(m_lock);
        m_closing = true;
        chosen = m_chosen;
        manager = m_chosenManager;
    }
    if (chosen && manager) {
        QVSensorParams params{};
        params.chipType = 0;
        params.rotation = uint16_t(m_pSheet->rotation);
        const std::u16string name = m_name->text().left(kMaxNameChars).toStdU16String();
        std::copy(name.begin(), name.end(), params.friendlyName);
        if (manager->QVStoreSensorParams(&params) != QV_LIB_OK) {
            apps::trace("CWizardAddSensorName::OnWizardNext() QVStoreSensorParams failed!");
            chosen = false;
        }
    }
    CloseManagers();
    {
        std::lock_guard guard(m_lock);
        m_chosen = chosen;
        m_chosenManager = nullptr;
    }
    return chosen ? CWizardSheet::kSuccess : CWizardSheet::kFailure;
}

// Closing a manager ends its callback thread, which may wait for the page's
// lock meanwhile: the lock is never held here.
void CWizardAddSensorName::CloseManagers() {
    for (auto& record : m_records) record->manager->QVClose();
    m_records.clear();
}
