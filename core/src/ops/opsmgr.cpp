#include "core/ops/opsmgr.h"

#include <cstdlib>
#include <limits>
#include <new>

#include "core/etrace.h"
#include "core/imageitem/image_export.h"
#include "core/krypto.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/registry/registry_key.h"
#include "plat/clock.h"

namespace {

constexpr bool in(QVMsgNumber n, QVMsgNumber first, QVMsgNumber last) { return n >= first && n <= last; }

QVOpsPartsFactory& partsOrOwn(QVOpsPartsFactory* parts, std::unique_ptr<QVOpsPartsFactory>& own) {
    if (parts) return *parts;
    own = std::make_unique<QVStandInOpsParts>();
    return *own;
}

template <typename T>
std::unique_ptr<T[]> allocate(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

}  // namespace

CQVOpsManager::CQVOpsManager(const QVManagerQueues& queues, QVOpsPartsFactory* parts, Threading threading)
    : m_pControlQueue(queues.control),
      m_pSensorQueue(queues.sensor),
      m_pServicesQueue(queues.services),
      m_parts(&partsOrOwn(parts, m_ownParts)),
      m_clock(m_parts->QVClock()) {
    m_pM2Matcher = m_parts->QVCreateMatcher(QVMatcherKind::M2);
    m_pVaskMatcher = m_parts->QVCreateMatcher(QVMatcherKind::Vask);
    m_pComboMatcher = m_parts->QVCreateMatcher(QVMatcherKind::Combo);
    m_pMainDatabase = m_parts->QVCreateDatabase(false);
    m_pVerifyDatabase = m_parts->QVCreateDatabase(true);

    m_workBufferSize = QVGetMaxReferenceTemplateSize(nullptr);
    for (auto& buffer : m_workBuffers) buffer = allocate<uint8_t>(m_workBufferSize);

    m_pKrypto.reset(new (std::nothrow) CQVKrypto);
    if (m_pKrypto) {
        uint32_t keyId = kQVOpsManagerKeyId;
        if (m_pKrypto->QVSetKey(&keyId) != QV_OK)
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_CRITICAL, "%s", "CQVOpsManager: the key could not be selected");
        m_pEnvelope = m_parts->QVCreateEnvelope(m_pKrypto.get());
        m_pImportExport.reset(new (std::nothrow) CQVImportExportImageItem(m_pKrypto.get()));
        m_pPDC = m_parts->QVCreatePDC(m_pKrypto.get());
    }
    m_pRegistry.reset(new (std::nothrow) CQVRegistryKey(kQVOpsRegistryPath, HKEY_LOCAL_MACHINE));
    QVReadOpsSettings();
    m_pSavedImage = allocate<uint8_t>(kQVImageItemSize);

    if (threading == Threading::Pumped) {
        m_thread.state = QV_THREAD_RUNNING;
        return;
    }
    if (QVStartThread(MainThreadProc, &m_thread, this, QV_DEFAULT_THREAD_PRIORITY) != 1)
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_FATAL, "%s", "CQVOpsManager: the operations thread could not be started");
}

CQVOpsManager::~CQVOpsManager() {
    if (m_thread.handle) {
        if (m_thread.state.load() != QV_THREAD_ENDED) {
            m_thread.state = QV_THREAD_END_NOW;
            while (m_thread.state.load() != QV_THREAD_ENDED) m_clock.sleep(1);
        }
        QVCloseHandle(m_thread.handle);
        m_thread.handle = nullptr;
    }
    // The key object goes last: the envelope, the exporter and the
    // data-collection object hold it until they are gone.
    m_pPDC.reset();
    m_pM2Matcher.reset();
    m_pVaskMatcher.reset();
    m_pComboMatcher.reset();
    m_pRegistry.reset();
    if (m_mainDatabaseOpen && m_pMainDatabase) m_pMainDatabase->QVClose();
    m_pMainDatabase.reset();
    m_pVerifyDatabase.reset();
    m_pEnvelope.reset();
    m_pImportExport.reset();
    m_pKrypto.reset();
}

uint32_t CQVOpsManager::MainThreadProc(void* self) {
    auto* manager = static_cast<CQVOpsManager*>(self);
    manager->m_thread.state = QV_THREAD_RUNNING;
    while (manager->QVPumpOnce()) {
    }
    manager->m_thread.state = QV_THREAD_ENDED;
    return 0;
}

bool CQVOpsManager::QVPumpOnce() {
    QVThreadMsg* msg = m_pControlQueue->QVGetMsg();
    if (!msg) {
        m_clock.sleep(kQVOpsPollMs);
        // Saturates rather than wraps after weeks of idleness.
        if (m_inactivityMs <= std::numeric_limits<uint32_t>::max() - kQVOpsPollMs) m_inactivityMs += kQVOpsPollMs;
        if (m_mainDatabaseOpen && m_pMainDatabase && m_pMainDatabase->QVHasChanged()) {
            QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "MainThreadProc: Sending database changed message");
            QVPostNewServices(OPS_SVC_DATABASE_CHANGED, QV_OK, 0, nullptr);
        }
        QVCheckInactivity();
        return m_thread.state.load() < QV_THREAD_END_NOW;
    }

    const QVMsgNumber number = msg->number;
    if (in(number, API_OPS_BEGIN_ACQUIRE_IMAGE, SEN_OPS_GAIN_CONTROL_TYPE)) {
        // A finger put on and lifted again brings no frame: a user who keeps
        // touching a sensor that sends nothing still meets the time limit.
        if (number != SVC_OPS_FINGER_ON && number != SVC_OPS_FINGER_OFF) m_inactivityMs = 0;
        if (m_thread.state.load() == QV_THREAD_FINISH) {
            if (number == SVC_OPS_EXIT_MANAGER) {
                m_thread.state = QV_THREAD_END_NOW;
                msg->number = OPS_SVC_MGR_STOPPED;
                QVPostServices(msg);
            } else {
                QVFreeMessageData(msg);
                CQVMsgQueue::QVFreeMsg(msg);
            }
        } else if (QVProcessMessage(msg) == 1) {
            QVFreeMessageData(msg);
            CQVMsgQueue::QVFreeMsg(msg);
        }
    } else if (in(number, SVC_SEN_ATTACH_SENSOR, API_SEN_END_IMAGE_STREAM)) {
        if (!m_pSensorQueue->QVPostMsg(msg)) CQVMsgQueue::QVFreeMsg(msg);
    } else if (in(number, 1, SVC_SVC_FTP_XFER_DONE)) {
        if (!m_pServicesQueue->QVPostMsg(msg)) CQVMsgQueue::QVFreeMsg(msg);
    } else {
        if (CQVETrace* channel = QVGetETrace())
            channel->QVETraceMsg(QV_TRACE_OPS_MGR, QV_TRACE_WARNING, "CQVOpsManager::MainThreadProc(): Unknown message!!! ", msg);
        CQVMsgQueue::QVFreeMsg(msg);
    }
    return m_thread.state.load() < QV_THREAD_END_NOW;
}

void CQVOpsManager::QVFreeMessageData(QVThreadMsg* msg) {
    if (!msg) return;
    switch (msg->number) {
        case API_OPS_BEGIN_ENROLL:
        case API_OPS_BEGIN_VALIDATE_ID:
        case API_OPS_OPEN_DATABASE:
        case API_OPS_GET_BLOB_DATA:
        case API_OPS_SET_BLOB_DATA:
        case API_OPS_COPY_IMAGE_PIXELS:
        case SVC_OPS_IMAGE_ITEM:
        case SVC_OPS_SET_PDC_PARAMS:
            std::free(msg->data);
            msg->data = nullptr;
            break;
        default:
            break;
    }
}

int32_t CQVOpsManager::QVProcessMessage(QVThreadMsg* msg) {
    if (int32_t result = 1; QVProcessAnyModeMessage(msg, result)) return result;
    if (QVDropStaleSpoofAnswer(msg)) return 1;
    switch (m_mode) {
        case QV_OPS_MODE_IDLE: return QVIdle(msg);
        case QV_OPS_MODE_ENROLL: return QVEnroll(msg);
        case QV_OPS_MODE_VERIFY:
        case QV_OPS_MODE_IDENTIFY:
        case QV_OPS_MODE_VALIDATE_ID: return QVMatch(msg);
        case QV_OPS_MODE_ACQUIRE_IMAGE: return QVAcquireImage(msg);
        case QV_OPS_MODE_WAIT_FOR_FINGER_ON_MSG: QVWaitForFingerOnMsg(msg); return 1;
        case QV_OPS_MODE_SPOOF_CHECK_WAIT: return QVSpoofCheckWait(msg);
        default: return 1;
    }
}

void CQVOpsManager::QVFinishOpsTransaction(QVMsgNumber reply, QVStatus status, uintptr_t parameter, void* record,
                                           QVThreadMsg* reuse) {
    if (reuse) {
        reuse->number = reply;
        reuse->status = status;
        reuse->parameter = parameter;
        reuse->data = record;
        QVPostServices(reuse);
    } else {
        QVPostNewServices(reply, status, parameter, record);
    }
    m_mode = QV_OPS_MODE_IDLE;
    QVEndSensorTransaction();
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_STATE, "%s", "QVFinishOpsTransaction: transitioning to QV_OPS_MODE_IDLE");
}

void CQVOpsManager::QVEnterMode(uint16_t mode) {
    m_mode = mode;
    m_inactivityLimitMs = QVOpsInactivityLimit(mode);
}

void CQVOpsManager::QVCloseVerifyDatabase() {
    if (!m_verifyDatabaseLoaded) return;
    if (m_pVerifyDatabase) m_pVerifyDatabase->QVClose();
    m_verifyDatabaseLoaded = false;
}

void CQVOpsManager::QVPostServices(QVThreadMsg* msg) {
    if (m_pServicesQueue->QVPostMsg(msg)) return;
    QVFreeMessageData(msg);
    CQVMsgQueue::QVFreeMsg(msg);
}

void CQVOpsManager::QVPostNewServices(QVMsgNumber number, QVStatus status, uintptr_t parameter, void* data) {
    if (m_pServicesQueue->QVPostNewMsg(number, status, parameter, data) != QV_OK)
        QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_CRITICAL, "CQVOpsManager: could not post %u", unsigned{number});
}

void CQVOpsManager::QVEndSensorTransaction() {
    m_pSensorQueue->QVPostNewUniqueMsg(OPS_SEN_END_TRANSACTION, 0, 0, nullptr);
}

std::unique_ptr<IQVManager> QVCreateOpsManager(const QVManagerQueues& queues, QVOpsPartsFactory* parts) {
    auto manager = std::unique_ptr<CQVOpsManager>(new (std::nothrow) CQVOpsManager(queues, parts));
    if (manager && manager->QVThreadState() != QV_THREAD_RUNNING) return nullptr;
    return manager;
}
