// The transactions of the control dialog: their starts, the events and
// their handling, the poll thread, the acquisitions one after another, and
// the cancel.
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

#include "apps/common/gui_thread.h"
#include "apps/common/prompts.h"
#include "demo_ctl_dlg.h"
#include "scan_dlg.h"
#include "user_dlgs.h"

// An event on its way to the GUI thread, with the serial number of the
// operation it came for; given back to the library when it goes.
struct CDemoCtlDlg::Event {
    Event(QVAPIMsg* m, uint32_t s) : message(m), serial(s) {}
    ~Event() { QVReleaseMessage(message); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    QVAPIMsg* message;
    uint32_t serial;
};

QVAPICallback CDemoCtlDlg::Callback() const {
    return m_settings.apiEventMsgMode == 1 ? &CDemoCtlDlg::ApiCallback : nullptr;
}

void* CDemoCtlDlg::Context() { return m_settings.apiEventMsgMode == 1 ? this : nullptr; }

// The dialogs alive: a callback that the library's thread makes while a
// dialog is being destroyed finds it gone and only gives the event back.
namespace {
std::mutex g_liveLock;
std::set<const CDemoCtlDlg*> g_live;
}  // namespace

void CDemoCtlDlg::SetLive(bool live) {
    std::lock_guard lock(g_liveLock);
    if (live)
        g_live.insert(this);
    else
        g_live.erase(this);
}

bool CDemoCtlDlg::WithLive(void* context, const std::function<void(CDemoCtlDlg&)>& call) {
    std::lock_guard lock(g_liveLock);
    auto* self = static_cast<CDemoCtlDlg*>(context);
    if (!g_live.count(self)) return false;
    call(*self);
    return true;
}

void CDemoCtlDlg::ApiCallback(void* context, QVAPIMsg* event) {
    if (!WithLive(context,
                  [event](CDemoCtlDlg& self) { self.Deliver(std::make_shared<Event>(event, self.m_serial.load())); }))
        QVReleaseMessage(event);
}

void CDemoCtlDlg::Deliver(std::shared_ptr<Event> event) {
    apps::onGuiThread(this, [this, event] {
        // An event of an operation that has ended since goes back unhandled.
        if (event->serial == m_serial.load() && m_operation != kNone) HandleApiEvent(event->message);
    });
}

// The operation's events carry a new serial from here on; set before the
// Begin call, since its first events may come before it returns. The
// previous poll thread has ended by then, so that it takes none of them.
void CDemoCtlDlg::BeginOperation(int operation) {
    StopPollThread();
    ++m_serial;
    m_operation = operation;
}

void CDemoCtlDlg::EndOperation() {
    m_operation = kNone;
    ++m_serial;
}

// Polled mode: one poll thread per operation. The previous one has been
// joined before the stop flag is cleared for the next.
void CDemoCtlDlg::StartPollThread() {
    if (m_settings.apiEventMsgMode == 1) return;
    StopPollThread();  // ended already by BeginOperation
    m_pollStop = false;
    m_pollEnded = false;
    ++m_pollThreadsStarted;
    m_pollThread = std::thread([this] { PollThread(); });
}

void CDemoCtlDlg::StopPollThread() {
    m_pollStop = true;
    // The thread only takes messages and hands them on, so it ends within
    // one 10 ms pause.
    if (m_pollThread.joinable()) m_pollThread.join();
}

void CDemoCtlDlg::PollThread() {
    const uint32_t serial = m_serial.load();
    while (!m_pollStop) {
        if (QVAPIMsg* message = QVGetNextMessage())
            Deliver(std::make_shared<Event>(message, serial));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pollEnded = true;
}

void CDemoCtlDlg::Finish() {
    m_pollStop = true;
    SetFinished();
}

int CDemoCtlDlg::HandleApiEvent(QVAPIMsg* event) {
    const int type = event->type;
    switch (type) {
        case QV_LIB_MSG_DATABASE_CHANGED: break;
        case QV_LIB_MSG_ACQUIRE_IMAGE_DONE:
            ProcessAcquireImageDataReady();
            if (m_operation != kNone) {
                if (m_operation == kEnroll) {
                    m_waitForLift = true;
                    LogResult("   ->Remove and replace finger..", false);
                }
                m_pollStop = true;
                // A cancel before the next start comes ends the operation
                // for good.
                const int operation = m_operation;
                const uint32_t serial = m_serial.load();
                QMetaObject::invokeMethod(
                    this,
                    [this, operation, serial] {
                        if (m_serial.load() == serial && m_operation == operation)
                            StartNextAcquireImageOpUsingOpMode(operation);
                    },
                    Qt::QueuedConnection);
            } else {
                Finish();
            }
            m_acquireGate = true;
            break;
        case QV_LIB_MSG_ENROLL_DONE:
            EndEnroll();
            Finish();
            break;
        case QV_LIB_MSG_VALIDATE_ID_DONE:
            EndValidate();
            Finish();
            break;
        case QV_LIB_MSG_VERIFY_DONE:
            EndVerify();
            Finish();
            break;
        case QV_LIB_MSG_IDENTIFY_DONE:
            EndIdentify();
            Finish();
            break;
        case QV_LIB_MSG_TIMEOUT:
            EndOperation();
            m_verifyItems.clear();
            LogResult("Timeout, the current operation timed out", false);
            Finish();
            break;
        case QV_LIB_MSG_FOCUS_LOST:
            EndOperation();
            m_verifyItems.clear();
            LogResult("Lost Sensor Focus, the current operation has been canceled", false);
            Finish();
            break;
        case QV_LIB_MSG_IMAGE_ITEM: {
            int16_t height = 0, width = 0;
            if (QVGetImageXYSizes(event->data, &height, &width) == QV_LIB_OK && width > 0 && height > 0) {
                std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height));
                if (QVCopyImagePixels(pixels.data(), event->data) == QV_LIB_OK)
                    m_scan->OnApiEvent(type, pixels.data(), width, height);
            }
            break;
        }
        case QV_LIB_MSG_FINGER_ON:
        case QV_LIB_MSG_FINGER_OFF:
        case QV_LIB_MSG_PLACE_FINGER:
        case QV_LIB_MSG_CORE_NOT_FOUND:
        case QV_LIB_MSG_LIFT_AND_REPLACE:
        case QV_LIB_MSG_FAKE_FINGER: m_scan->OnApiEvent(type); break;
        default: LogResult(QString("Invalid API event message - %1").arg(type), false); break;
    }
    return type;
}

// Acquisitions one after another.

int CDemoCtlDlg::StartNextAcquireImageOpUsingOpMode(int mode) {
    if (mode != kEnroll && mode != kAcquire) {
        LogResult("CDemoCtlDlg::StartNextAcquireImageOpUsingOpMode -- Invalid OPS mode passed in", false);
        return 0;
    }
    m_pendingMode = mode;
    SetBusy();
    if (m_waitForLift) {
        // The finger is looked at every 50 ms until it has gone.
        m_liftTimer.start();
        return 1;
    }
    // The period of continuous acquisition, and the previous acquisition's
    // end, are waited for on the event loop.
    const int period = mode == kAcquire ? int(std::min<uint32_t>(m_settings.timeBetweenImageAcquires, 9999)) : 0;
    if (period > 0 || !m_acquireGate) {
        m_startTimer.start(std::max(period, 10));
        return 1;
    }
    BeginAcquisition(mode);
    return m_operation == mode ? 1 : 0;
}

void CDemoCtlDlg::OnLiftTimer() {
    uint32_t state = 1;
    if (QVGetFingerState(&state) != QV_LIB_OK || state != 0) return;
    m_liftTimer.stop();
    m_waitForLift = false;
    StartNextAcquireImageOpUsingOpMode(m_pendingMode);
}

void CDemoCtlDlg::BeginAcquisition(int mode) {
    if (!m_acquireGate) {
        m_startTimer.start(10);
        return;
    }
    const int previous = m_operation;
    BeginOperation(mode);
    const QVLibStatus status = QVBeginAcquireImage(Callback(), Context(), 0, nullptr);
    if (status != QV_LIB_OK) {
        m_operation = previous;
        EndOperation();
        LogResult("CDemoCtlDlg::StartNextAcquireImageOpUsingOpMode -- QVBeginAcquireImage failed", true, status);
        SetFinished();
        return;
    }
    m_acquireGate = false;
    StartPollThread();
    SetBusy();
    LogResult(mode == kEnroll ? "Starting acquisition of next image to be enrolled" : "Acquire image started", true);
}

void CDemoCtlDlg::ProcessAcquireImageDataReady() {
    std::vector<uint8_t> image(QVGetImageItemSize());
    if (image.empty()) {
        CancelOperation(true);
        LogResult("There is not enough memory to complete the operation, terminating..", false);
        return;
    }
    QVAcquireResult result{};
    result.size = sizeof result;
    result.imageBuffer = image.data();
    const QVLibStatus status = QVEndAcquireImageEx(&result, 0);
    if (status != QV_LIB_OK) {
        // The operation stays: the next acquisition follows.
        if (status == QV_LIB_BAD_IMAGE)
            LogResult(
                "QV_BAD_IMAGE was returned by the QVEndAcquireImage function. The finger on the sensor was not "
                "of high enough quality to image properly",
                true, status);
        else if (status == QV_LIB_CORE_NOT_FOUND)
            LogResult(
                "QV_CORE_NOT_FOUND was returned by the QVEndAcquireImage function. This can be caused by poor "
                "finger placement or a problem finger",
                true, status);
        else
            LogResult("An general error was returned by the QVEndAcquireImage function, terminating operation", true,
                      status);
        return;
    }
    if (m_operation == kEnroll) {
        if (m_imageCount == 0) {
            m_minimumImages = m_touchLimit = 0;
            QVGetEnrollMaxTouch(image.data(), &m_minimumImages, &m_touchLimit);
            m_reference.assign(QVGetReferenceTemplateSize(image.data()), 0);
            if (m_reference.empty()) {
                LogResult("Not enough memory to create a refernce template, terminating enroll operation", false);
                EndOperation();
                return;
            }
        }
        // The template so far is read from the buffer it is rewritten into.
        const std::vector<uint8_t> previous = m_imageCount == 0 ? std::vector<uint8_t>() : m_reference;
        QVReferenceTemplateParams params{};
        params.size = sizeof params;
        params.image = image.data();
        params.previousTemplate = previous.empty() ? nullptr : previous.data();
        params.templateBuffer.size = sizeof params.templateBuffer;
        params.templateBuffer.buffer = m_reference.data();
        params.templateBuffer.bufferSize = uint32_t(m_reference.size());
        const QVLibStatus built = QVBuildOrUpdateReferenceTemplate(&params);
        if (built != QV_LIB_OK) {
            m_reference.clear();
            EndOperation();
            LogResult(QString("CDemoCtlDlg::ProcessAcquireImageDataReady ... QVBuildOrUpdateReferenceTemplate "
                              "returned error %1")
                          .arg(built),
                      false);
            return;
        }
        if (params.complete || m_imageCount + 1 < m_touchLimit) {
            if (params.complete && m_imageCount + 1 >= m_minimumImages) {
                auto item = std::make_shared<ExternalTemplate>();
                item->kind = m_templateKind;
                CopyUserId(item->userId, m_userId);
                item->finger = m_finger;
                item->bytes = std::move(m_reference);
                item->bytes.resize(std::min<std::size_t>(item->bytes.size(), params.templateBuffer.bytesWritten
                                                                                 ? params.templateBuffer.bytesWritten
                                                                                 : item->bytes.size()));
                m_reference.clear();
                AddExternalTemplate(std::move(item));
                LogResult(QString("Enroll External Template Success - User Id %1, Finger# %2")
                              .arg(QString::fromLatin1(m_userId))
                              .arg(m_finger),
                          false);
                EndOperation();
            } else {
                ++m_imageCount;
                LogResult("... Enroll needs another image to build complete template", false);
            }
        } else {
            m_reference.clear();
            EndOperation();
            LogResult(QString("Enroll operation cancelled as unsuccessful, no complete template after the touch "
                              "limit of %1 images")
                          .arg(m_touchLimit),
                      false);
        }
    } else if (m_operation == kAcquire) {
        m_scan->ShowImage(image.data());
        m_scan->SetPrompt("Acquire Image...Final Image");
        if (!m_settings.continousAcquireImages) EndOperation();
        LogResult("Acquire Image Operation Completed Successfully...final image displayed in scan window", false);
        if (m_settings.bufferImages) m_buffered = image;
    } else {
        LogResult("Illegal operation...terminating", false);
        EndOperation();
    }
}

// Enrollment.

void CDemoCtlDlg::OnEnroll() {
    const uint32_t mode = m_settings.enrollMode;
    if (mode != 1 && mode != 2) {
        apps::prompts().message(this, "Invalid Enroll Mode, enroll terminating.", "Tessivo", apps::Buttons::Ok,
                                apps::Icon::Error);
        return;
    }
    const bool smallEnabled = mode == 2 || m_settings.exportEnrollTmplt;
    CEnterUserIdDlg dialog(false, smallEnabled, this);
    if (dialog.exec() != QDialog::Accepted) return;
    m_templateKind = dialog.ExportSmall() ? 1 : 2;
    CopyUserId(m_userId, dialog.UserId().toLatin1().constData());
    m_finger = dialog.Finger();
    if (mode == 1) {
        const bool intoDatabase = !m_settings.disableIntDb && m_databaseOpen && m_settings.enrollIntoIntDb;
        m_templateSize = 0;
        BeginOperation(kEnroll);
        const QVLibStatus status = QVBeginEnroll(Callback(), Context(), intoDatabase ? m_userId : nullptr, m_finger,
                                                 m_settings.maxTouchCount, &m_templateSize);
        if (status != QV_LIB_OK) {
            EndOperation();
            LogResult("Enroll FAILED:QVBeginEnroll", true, status);
            return;
        }
        StartPollThread();
        SetBusy();
        LogResult("Auto-Enroll Started", true);
        return;
    }
    m_imageCount = 0;
    LogResult("Enroll Ext Tmplts Started", true);
    StartNextAcquireImageOpUsingOpMode(kEnroll);
}

void CDemoCtlDlg::EndEnroll() {
    std::vector<uint8_t> buffer(m_settings.exportEnrollTmplt ? m_templateSize : 0);
    QVEnrollResult result{};
    result.size = sizeof result;
    result.templateBuffer = buffer.empty() ? nullptr : buffer.data();
    const QVLibStatus status = QVEndEnroll(&result, 0);
    EndOperation();
    if (status != QV_LIB_OK) {
        LogResult("QVEndEnroll Failure", true, status);
        return;
    }
    if (m_settings.exportEnrollTmplt && !buffer.empty()) {
        auto item = std::make_shared<ExternalTemplate>();
        item->kind = m_templateKind;
        CopyUserId(item->userId, m_userId);
        item->finger = m_finger;
        buffer.resize(std::min<std::size_t>(result.templateLength, buffer.size()));
        if (m_templateKind == 1) {
            const uint32_t smallSize = QVGetSmallTemplateSize(nullptr);
            item->bytes.resize(smallSize);
            uint32_t written = 0;
            if (QVConvertToSmallTemplate(buffer.data(), item->bytes.data(), smallSize, &written) == QV_LIB_OK) {
                item->bytes.resize(std::min(written, smallSize));
                AddExternalTemplate(std::move(item));
            }
        } else {
            item->bytes = std::move(buffer);
            AddExternalTemplate(std::move(item));
        }
    }
    if (m_settings.enrollIntoIntDb && m_databaseOpen) {
        QVUserInfo info{};
        info.size = sizeof info;
        if (QVGetUserInfo(m_userId, &info) == QV_LIB_OK) SetUserRow(info);
    }
    LogResult(QString("Enroll Success - User Id %1, Finger# %2").arg(QString::fromLatin1(m_userId)).arg(m_finger),
              false);
}

// Identification.

void CDemoCtlDlg::OnIdentify() {
    BeginOperation(kIdentify);
    const QVLibStatus status = QVBeginIdentify(Callback(), Context());
    if (status != QV_LIB_OK) {
        EndOperation();
        LogResult("Identify FAILED:QVBeginIdentify", true, status);
        return;
    }
    StartPollThread();
    SetBusy();
    LogResult("Identify Started", true);
}

void CDemoCtlDlg::EndIdentify() {
    QVIdentifyResult result{};
    result.size = sizeof result;
    const QVLibStatus status = QVEndIdentify(&result, 0);
    EndOperation();
    char id[24];
    CopyUserId(id, result.userId);
    if (status == QV_LIB_MATCH)
        LogResult(QString("Match of User Id %1, Finger # %2, Identify Operation Complete")
                      .arg(QString::fromLatin1(id))
                      .arg(result.finger),
                  false);
    else if (status == QV_LIB_NO_MATCH)
        LogResult("No-Match, Identify Operation Complete", false);
    else
        LogResult("An error was returned from the QVEndIdentify function, terminating operation", true, status);
}

void CDemoCtlDlg::OnIdentifyImage() {
    const void* image = GetRawQvImageObj();
    if (!image) {
        LogResult("Identify with Image FAILED: GetRawQvImageObj returned NULL", false);
        return;
    }
    std::vector<uint8_t> match(QVGetMatchTemplateSize(static_cast<const uint8_t*>(image)));
    if (match.empty()) {
        LogResult("Identify with Image FAILED: Not Enough Memory", false);
        return;
    }
    m_operation = kIdentify;
    SetBusy();
    const QVLibStatus built =
        QVBuildMatchTemplate(static_cast<const uint8_t*>(image), match.data(), uint32_t(match.size()), nullptr);
    if (built != QV_LIB_OK) {
        LogResult("Identify with Image FAILED: QVBuildMatchTemplate", false, built);
        EndOperation();
        SetFinished();
        return;
    }
    m_scan->ShowImage(image);
    QVIdentifyResult result{};
    result.size = sizeof result;
    const QVLibStatus status = QVIdentifyMatchTemplate(match.data(), &result, 0);
    char id[24];
    CopyUserId(id, result.userId);
    if (status == QV_LIB_MATCH)
        LogResult(QString("Match of User Id %1, Finger # %2, Identify Operation Complete")
                      .arg(QString::fromLatin1(id))
                      .arg(result.finger),
                  false);
    else if (status == QV_LIB_NO_MATCH)
        LogResult("No-Match, Identify with Image Operation Complete", false);
    else
        LogResult("An error was returned from the QVIdentifyMatchTemplate function, terminating operation", false,
                  status);
    EndOperation();
    SetFinished();
}

// Validation.

void CDemoCtlDlg::OnValidate() {
    const auto selected = UserList().selectedItems();
    if (selected.isEmpty()) {
        LogResult("There is not a selected User Id to Validate, terminating operation", false);
        return;
    }
    CopyUserId(m_validateId, selected.front()->text(0).toLatin1().constData());
    BeginOperation(kValidate);
    const QVLibStatus status = QVBeginValidateID(Callback(), Context(), m_validateId);
    if (status != QV_LIB_OK) {
        EndOperation();
        LogResult("Validate Id Operation FAILED:QVValidateId", true, status);
        return;
    }
    StartPollThread();
    SetBusy();
    LogResult("Validate Id Operation Started", true);
}

void CDemoCtlDlg::EndValidate() {
    QVValidateIDResult result{};
    result.size = sizeof result;
    const QVLibStatus status = QVEndValidateID(&result, 0);
    EndOperation();
    if (status == QV_LIB_MATCH)
        LogResult(QString("Match of User Id %1, Finger # %2, Validate Id Operation Complete")
                      .arg(QString::fromLatin1(m_validateId))
                      .arg(result.finger),
                  false);
    else if (status == QV_LIB_NO_MATCH)
        LogResult("No-Match, Validate Id Complete", false);
    else
        LogResult("An error was returned from the QVEndValidateID function, terminating operation", true, status);
}

// Verification against the selected external templates.

void CDemoCtlDlg::OnVerify() {
    m_verifyItems = SelectedExternal();
    if (m_verifyItems.empty()) {
        LogResult("There are no selected external templates to verify, operation terminating", false);
        return;
    }
    std::vector<const uint8_t*> templates;
    for (const auto& item : m_verifyItems) templates.push_back(item->bytes.data());
    BeginOperation(kVerify);
    const QVLibStatus status = QVBeginVerify(Callback(), Context(), templates.data(), uint32_t(templates.size()));
    if (status != QV_LIB_OK) {
        EndOperation();
        m_verifyItems.clear();
        LogResult("Verify FAILED:QVBeginVerify", true, status);
        return;
    }
    StartPollThread();
    SetBusy();
    LogResult("Verify External Templates Operation Started", true);
}

// A match's grown template replaces the matched item's, which grows to its
// size; an index the library gives outside the list is refused.
bool CDemoCtlDlg::ReplaceVerifiedTemplate(uint32_t index, const QVTemplateBuffer& updated, const QString& matchText) {
    if (index >= m_verifyItems.size()) {
        LogResult(QString("The matching template's index %1 is not one of the %2 verified, terminating operation")
                      .arg(index)
                      .arg(m_verifyItems.size()),
                  false);
        return false;
    }
    ExternalTemplate& item = *m_verifyItems[index];
    LogResult(matchText.arg(QString::fromLatin1(item.userId)).arg(item.finger), false);
    if (updated.bytesWritten != 0 && updated.bytesWritten <= updated.bufferSize)
        item.bytes.assign(updated.buffer, updated.buffer + updated.bytesWritten);
    return true;
}

void CDemoCtlDlg::EndVerify() {
    // Room for the largest template the matched one can grow to.
    uint32_t room = QVGetReferenceTemplateSize(nullptr);
    for (const auto& item : m_verifyItems) room = std::max(room, item->Length());
    std::vector<uint8_t> buffer(room);
    QVVerifyResult result{};
    result.size = sizeof result;
    QVTemplateBuffer updated{};
    updated.size = sizeof updated;
    updated.buffer = buffer.data();
    updated.bufferSize = room;
    const QVLibStatus status = QVEndVerify(&result, &updated);
    EndOperation();
    if (status == QV_LIB_MATCH)
        ReplaceVerifiedTemplate(result.matchIndex, updated,
                                "Match of User Id %1, Finger # %2, Verify Operation Complete");
    else if (status == QV_LIB_NO_MATCH)
        LogResult("No-Match, Verify Operation Complete", false);
    else
        LogResult("An error was returned from the QVEndVerify function, terminating operation", true, status);
    m_verifyItems.clear();
}

void CDemoCtlDlg::OnVerifyImage() {
    const void* image = GetRawQvImageObj();
    if (!image) {
        LogResult("Verify FAILED: GetRawQvImageObj returned NULL", false);
        return;
    }
    m_verifyItems = SelectedExternal();
    if (m_verifyItems.empty()) {
        LogResult("There are no selected external templates to verify, operation terminating", false);
        return;
    }
    std::vector<uint8_t> match(QVGetMatchTemplateSize(static_cast<const uint8_t*>(image)));
    if (match.empty()) {
        LogResult("Verify Image FAILED: Not Enough Memory", false);
        m_verifyItems.clear();
        return;
    }
    m_operation = kVerify;
    SetBusy();
    const QVLibStatus built =
        QVBuildMatchTemplate(static_cast<const uint8_t*>(image), match.data(), uint32_t(match.size()), nullptr);
    if (built != QV_LIB_OK) {
        LogResult("Verify Image FAILED: QVBuildMatchTemplate", false, built);
    } else {
        m_scan->ShowImage(image);
        std::vector<const uint8_t*> templates;
        uint32_t room = QVGetReferenceTemplateSize(nullptr);
        for (const auto& item : m_verifyItems) {
            templates.push_back(item->bytes.data());
            room = std::max(room, item->Length());
        }
        std::vector<uint8_t> buffer(room);
        QVVerifyResult result{};
        result.size = sizeof result;
        QVTemplateBuffer updated{};
        updated.size = sizeof updated;
        updated.buffer = buffer.data();
        updated.bufferSize = room;
        const QVLibStatus status =
            QVVerifyMatchTemplate(match.data(), templates.data(), uint32_t(templates.size()), &result, &updated);
        if (status == QV_LIB_MATCH)
            ReplaceVerifiedTemplate(result.matchIndex, updated,
                                    "Match of Ext Tmplt User Id %1, Finger # %2, Verify Operation Complete");
        else if (status == QV_LIB_NO_MATCH)
            LogResult("No-Match, Verify Image Operation Complete", false);
        else
            LogResult("An error was returned from the QVVerifyMatchTemplate function, terminating operation", false,
                      status);
    }
    m_verifyItems.clear();
    EndOperation();
    SetFinished();
}

void CDemoCtlDlg::OnAcquire() { StartNextAcquireImageOpUsingOpMode(kAcquire); }

// Cancel: the poll thread ends first, then the transaction.
void CDemoCtlDlg::CancelOperation(bool quiet) {
    StopPollThread();
    const bool waiting = m_startTimer.isActive() || m_liftTimer.isActive();
    m_startTimer.stop();
    m_liftTimer.stop();
    if (m_operation != kNone || waiting) {
        QVAbortTransaction();
        EndOperation();
        if (!quiet) {
            SetFinished();
            LogResult("Operation Canceled By User..", false);
        }
    }
    m_acquireGate = true;
    m_verifyItems.clear();
    m_waitForLift = false;
}
