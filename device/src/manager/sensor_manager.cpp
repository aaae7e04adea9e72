#include "device/manager/sensor_manager.h"

#include <cstdlib>
#include <cstring>

#include "core/etrace.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/sensor/sensor_block.h"
#include "core/sensor/sensor_context.h"
#include "device/chips/base_chip.h"
#include "device/hook/keyboard_hook.h"
#include "device/image/image_pipeline.h"
#include "device/link/frame_auth.h"
#include "device/transport/commio.h"
#include "plat/clock.h"

namespace {

constexpr uint16_t kHealthFlushTimeoutMs = 100;

bool GuardPasses(const void* data) { return qvlink::CheckCommandGuard(uint32_t(reinterpret_cast<uintptr_t>(data))); }
bool GuardPasses(uintptr_t parameter) { return qvlink::CheckCommandGuard(uint32_t(parameter)); }

}  // namespace

CQVSensorManager::CQVSensorManager(const QVManagerQueues& queues, QVSensorManagerParts parts, Threading threading)
    : m_pOpsQueue(queues.control),
      m_pSensorQueue(queues.sensor),
      m_pServicesQueue(queues.services),
      m_parts(std::move(parts)) {
    if (threading == Threading::Pumped) {
        m_thread.state = QV_THREAD_RUNNING;
        return;
    }
    if (QVStartThread(SensorThreadMain, &m_thread, this, QV_DEFAULT_THREAD_PRIORITY) != 1)
        qvtrace::sensor.text(QV_TRACE_FATAL, "CQVSensorManager: the sensor thread could not be started");
}

CQVSensorManager::~CQVSensorManager() {
    if (m_thread.handle) {
        if (m_thread.state.load() != QV_THREAD_ENDED) {
            m_thread.state = QV_THREAD_END_NOW;
            while (m_thread.state.load() != QV_THREAD_ENDED) plat::currentClock().sleep(1);
        }
        QVCloseHandle(m_thread.handle);
        m_thread.handle = nullptr;
    }
    QVDetachSensor();
}

uint32_t CQVSensorManager::SensorThreadMain(void* self) {
    auto* manager = static_cast<CQVSensorManager*>(self);
    manager->m_thread.state = QV_THREAD_RUNNING;
    manager->m_failedCalibrations = 0;
    while (manager->QVRunCycle()) {
    }
    manager->m_thread.state = QV_THREAD_ENDED;
    return 0;
}

bool CQVSensorManager::QVRunCycle() {
    while (QVThreadMsg* msg = m_pSensorQueue->QVGetMsg()) {
        QVDispatchMsg(msg);
        if (m_thread.state.load() >= QV_THREAD_END_NOW) return false;
    }
    if (m_pContext && QVCommRunning() && !QVHeld() &&
        (QVBlockWord(m_pBlock->registerBlockCount).load() == 0 || !m_chipReady))
        QVChipCheck();
    if (m_pKeyboardHook) {
        if (m_focusHeld) m_pKeyboardHook->QVMonitorKeyboardHook();
        m_pKeyboardHook->QVCheckKeySequence();
    }
    if (m_pContext) QVDriveSensor();
    plat::currentClock().sleep(kQVSensorCycleMs);
    return m_thread.state.load() < QV_THREAD_END_NOW;
}

void CQVSensorManager::QVDispatchMsg(QVThreadMsg* msg) {
    const QVMsgNumber number = msg->number;
    if (number >= SVC_SEN_ATTACH_SENSOR && number <= API_SEN_END_IMAGE_STREAM) {
        if (m_thread.state.load() == QV_THREAD_FINISH) {
            if (number == SVC_SEN_STOP) {
                m_thread.state = QV_THREAD_END_NOW;
                QVReply(msg, SEN_SVC_MGR_STOPPED, QV_OK);
                return;
            }
            QVFreeMsgData(msg);
            CQVMsgQueue::QVFreeMsg(msg);
            return;
        }
        if (QVProcessSensorMsg(msg)) CQVMsgQueue::QVFreeMsg(msg);
        return;
    }
    if (number >= API_OPS_BEGIN_ACQUIRE_IMAGE && number <= SEN_OPS_GAIN_CONTROL_TYPE) {
        m_pOpsQueue->QVPostMsg(msg);
        return;
    }
    if (number >= 1 && number <= SVC_SVC_FTP_XFER_DONE) {
        // The services thread replaces the chip object and sends 2050.
        if (number == SEN_SVC_INVALID_CHIP_TYPE) QVDetachSensor();
        m_pServicesQueue->QVPostMsg(msg);
        return;
    }
    qvtrace::sensor.dword(QV_TRACE_CRITICAL, "CQVSensorManager::QVDispatchMsg(): Unknown message!!! ", number);
    CQVMsgQueue::QVFreeMsg(msg);
}

void CQVSensorManager::QVFreeMsgData(QVThreadMsg* msg) {
    if (msg->number != SVC_SEN_SET_PDC_PARAMS) return;
    std::free(msg->data);
    msg->data = nullptr;
}

void CQVSensorManager::QVReply(QVThreadMsg* msg, QVMsgNumber number, QVStatus status) {
    msg->number = number;
    msg->status = status;
    m_pServicesQueue->QVPostMsg(msg);
}

// The duty cycle powers the board down between its looks for a finger; a
// pattern set then is written with the power on for the moment.
bool CQVSensorManager::QVSetLEDPattern(uint8_t pattern) {
    const bool poweredDown = m_pCommIO && m_pCommIO->commState() == QV_COMM_POWER_DISABLED;
    if (poweredDown && m_pCommIO->QVChangeHWSensorPowerState(false) != QV_OK) return false;
    const bool done = m_pChip->SetLEDState(pattern);
    if (poweredDown) m_pCommIO->QVChangeHWSensorPowerState(true);
    return done;
}

bool CQVSensorManager::QVHeld() const {
    return m_pBlock && (QVBlockWord(m_pBlock->holdWord).load(std::memory_order_acquire) & 0xFF) != 0;
}

bool CQVSensorManager::QVCommRunning() const { return m_pCommIO && m_pCommIO->IsCommRunning(); }

QVStatus CQVSensorManager::QVArbitrate() { return m_pContext->QVArbitrateSensorFocus(); }

int CQVSensorManager::QVProcessSensorMsg(QVThreadMsg* msg) {
    switch (msg->number) {
        case SVC_SEN_ATTACH_SENSOR:
            QVAttach(msg);
            return 1;
        case SVC_SEN_REATTACH_SENSOR:
            if (m_attached) QVAttach(msg);
            return 1;
        case SVC_SEN_SHUTDOWN:
            m_thread.state = QV_THREAD_FINISH;
            QVReply(msg, SEN_SVC_MGR_STOPPING, QV_OK);
            return 0;
        case SVC_SEN_SET_PDC_PARAMS:
            if (const auto* params = static_cast<const QVPDCParams*>(msg->data)) {
                m_pdcLevel = params->level;
                std::memcpy(m_pdcDirectory, params->directory, sizeof(m_pdcDirectory));
                m_pdcDirectory[sizeof(m_pdcDirectory) - 1] = '\0';
                if (m_pInput) m_pInput->QVSetLogParams(m_pdcLevel, m_pdcDirectory);
            }
            QVFreeMsgData(msg);
            return 1;
        case API_SEN_DETACH_FROM_SENSOR:
            QVDetachSensor();
            m_attached = false;
            QVReply(msg, SEN_API_DETACH_FROM_SENSOR, QV_OK);
            return 0;
        case API_SEN_GET_LED_STATE: {
            auto* pattern = static_cast<uint32_t*>(msg->data);
            const bool done = m_pChip && pattern && m_pChip->GetLEDState(*pattern);
            QVReply(msg, SEN_API_GET_LED_STATE, done ? QV_OK : QV_FUNCTION_FAILED);
            return 0;
        }
        case API_SEN_SET_LED_STATE: {
            const bool done = m_pChip && m_focusHeld && QVSetLEDPattern(uint8_t(msg->parameter));
            QVReply(msg, SEN_API_SET_LED_STATE, done ? QV_OK : QV_FUNCTION_FAILED);
            return 0;
        }
        case API_SEN_HOLD_SENSOR:
            if (!m_pChip || !m_pBlock) {
                QVReply(msg, SEN_API_HOLD_SENSOR, QV_COMM_ERROR);
                return 0;
            }
            QVBlockWord(m_pBlock->holdWord).fetch_or(1, std::memory_order_acq_rel);
            QVReply(msg, SEN_API_HOLD_SENSOR, QV_OK);
            return 0;
        case API_SEN_READ_RAW:
        case API_SEN_WRITE_RAW: {
            const bool read = msg->number == API_SEN_READ_RAW;
            QVThreadMsg*& pending = read ? m_pPendingRead : m_pPendingWrite;
            if (m_pChip && QVHeld() && !pending && msg->data) {
                pending = msg;  // answered once it has run
                return 0;
            }
            QVReply(msg, read ? SEN_API_READ_RAW : SEN_API_WRITE_RAW, QV_FUNCTION_FAILED);
            return 0;
        }
        case API_SEN_RELEASE_SENSOR:
            if (m_pBlock) QVBlockWord(m_pBlock->holdWord).fetch_and(~0xFFu, std::memory_order_acq_rel);
            QVReply(msg, SEN_API_RELEASE_SENSOR, QV_OK);
            return 0;
        case API_SEN_READ_REGISTER:
            if (m_pChip && GuardPasses(msg->data)) {
                msg->parameter = m_pChip->GetValue(uint8_t(msg->status));
                QVReply(msg, SEN_API_READ_REGISTER, QV_OK);
            } else {
                msg->parameter = 0xFF;
                QVReply(msg, SEN_API_READ_REGISTER, QV_FUNCTION_FAILED);
            }
            return 0;
        case API_SEN_WRITE_REGISTER: {
            const uint8_t index = uint8_t(msg->status) & 0x7F;
            QVStatus status = QV_OK;
            if (!m_pChip || !m_pBlock || !GuardPasses(msg->data)) {
                status = QV_FUNCTION_FAILED;
            } else if (index >= kQVStagedRegisterCount) {
                status = QV_INVALID_PARAMETER;
            } else {
                QVStageRegister(*m_pBlock, index, uint8_t(msg->parameter));
            }
            QVReply(msg, SEN_API_WRITE_REGISTER, status);
            return 0;
        }
        case API_SEN_GET_CONTROL_RECORD:
            if (m_pBlock && GuardPasses(msg->parameter)) {
                msg->data = &m_pBlock->params.controlRecord;
                QVReply(msg, SEN_API_GET_CONTROL_RECORD, QV_OK);
            } else {
                msg->data = nullptr;
                QVReply(msg, SEN_API_GET_CONTROL_RECORD, QV_COMM_ERROR);
            }
            return 0;
        case API_SEN_GET_REGISTER_BLOCK: {
            const uint32_t count = uint16_t(msg->status);
            msg->parameter = count;
            if (count == 0 || !m_pChip || !GuardPasses(msg->data)) {
                msg->data = nullptr;
                QVReply(msg, SEN_API_GET_REGISTER_BLOCK, QV_INVALID_PARAMETER);
                return 0;
            }
            // Zeroed: the copy fills only as many bytes as the chip has registers.
            auto* buffer = static_cast<uint8_t*>(std::calloc(count, 1));
            msg->data = buffer;
            if (!buffer) {
                QVReply(msg, SEN_API_GET_REGISTER_BLOCK, QV_OUT_OF_MEMORY);
                return 0;
            }
            QVReply(msg, SEN_API_GET_REGISTER_BLOCK, m_pChip->QVCopyLastRegisterBlock(buffer, &count));
            return 0;
        }
        case API_SEN_WRITE_REGISTERS: {
            const uint16_t count = uint16_t(msg->status);
            const auto* values = static_cast<const uint8_t*>(msg->data);
            if (count > kQVStagedRegisterCount || !values || !m_pChip || !m_pBlock || !GuardPasses(msg->parameter)) {
                QVReply(msg, SEN_API_WRITE_REGISTERS, QV_INVALID_PARAMETER);
                return 0;
            }
            for (uint8_t i = 0; i < count; ++i) QVStageRegister(*m_pBlock, i, values[i]);
            QVReply(msg, SEN_API_WRITE_REGISTERS, QV_OK);
            return 0;
        }
        case API_SEN_CALIBRATE:
            if (!m_pChip || !m_pContext || !m_pBlock) {
                QVReply(msg, SEN_API_CALIBRATE, QV_COMM_ERROR);
                return 0;
            }
            QVBlockWord(m_pBlock->calibrationRequest).store(1);
            QVReply(msg, SEN_API_CALIBRATE, QV_OK);
            return 0;
        case OPS_SEN_MOIST_PCT:
            if (m_pInput) m_pInput->QVSetMoistPct(uint16_t(msg->status), uint16_t(msg->parameter));
            return 1;
        case OPS_SEN_AGC_PUNT:
            if (m_pInput) m_pInput->QVRequestAGCPunt();
            return 1;
        case OPS_SEN_END_TRANSACTION:
            if (m_pCommIO) m_pCommIO->MarkTransactionEnd();
            if (m_pInput) m_pInput->QVRequestEndTransaction();
            return 1;
        case OPS_SEN_BEGIN_AGC_TRANSACTION:
            // The stream's begin-transaction notice changes nothing.
            return 1;
        case OPS_SEN_SPOOF_DETECT: {
            const uint32_t frame = uint32_t(msg->parameter);
            // Without a transport no frame can be vouched for.
            const bool authentic = m_pCommIO && m_pCommIO->frameAuthentication().IsFrameAuthenticated(frame);
            if (authentic && m_pInput && m_pChip->SupportsFoilDetection() && msg->status != 0) {
                m_pInput->QVRequestSpoofCheck();
                return 1;
            }
            msg->number = SEN_OPS_SPOOF_DETECT_RESULT;
            msg->status = QV_OK;
            msg->parameter = authentic ? 0 : 1;
            m_pOpsQueue->QVPostMsg(msg);
            return 0;
        }
        case SEN_SEN_RECOVER_CHIP:
            if (m_pChip && m_pContext && m_pBlock) {
                m_pChip->QVReloadRegisterSet(nullptr);
                QVBlockWord(m_pBlock->calibrationRequest).store(1);
            }
            return 1;
        case API_SEN_END_IMAGE_STREAM:
            if (m_pInput) m_pInput->QVRequestEndImageStream();
            return 1;
        default:
            qvtrace::sensor.dword(QV_TRACE_WARNING, "Unknown message type reveived by the Sensor Manager ", msg->number);
            return 1;
    }
}

void CQVSensorManager::QVAttach(QVThreadMsg* msg) {
    auto* context = dynamic_cast<CQVSensorContext*>(static_cast<IQVSensorContext*>(msg->data));
    const auto parts = context ? QVSensorInputParts::Of(*context) : std::nullopt;
    if (!parts) {
        qvtrace::sensor.text(QV_TRACE_CRITICAL, "CQVSensorManager: attach without an open sensor ignored");
        return;
    }
    m_pContext = context;
    m_pChip = parts->chip;
    m_pCommIO = parts->transport;
    m_pBlock = parts->block;
    // Another sensor, or the same one after a detach: verified afresh.
    m_chipReady = false;
    m_touchInProgress = false;
    m_pPipeline = std::make_unique<CQVImagePipeline>(
        QVImageGeometry{m_pChip->GetImageWidth(), m_pChip->GetImageHeight(), m_pChip->GetResolution()});
    m_pInput = std::make_unique<CQVSensorInput>(static_cast<IQVSensorInputOwner&>(*this), *parts, *m_pSensorQueue, *m_pServicesQueue, *m_pPipeline,
                                                m_parts.gainControls);
    m_pInput->QVSetLogParams(m_pdcLevel, m_pdcDirectory);
    m_pKeyboardHook = std::make_unique<CQVOSKeyBoardHook>(m_pBlock->params.controlRecord, m_parts.keyboardHookLibrary);
    m_attached = true;
}

void CQVSensorManager::QVDetachSensor() {
    // A raw request that can no longer run is answered, so that its client stops waiting.
    QVAnswerPendingRaw(QV_FUNCTION_FAILED);
    m_pKeyboardHook.reset();
    m_pInput.reset();
    m_pPipeline.reset();
    m_pContext = nullptr;
    m_pChip = nullptr;
    m_pCommIO = nullptr;
    m_pBlock = nullptr;
}

void CQVSensorManager::QVAnswerPendingRaw(QVStatus status) {
    if (m_pPendingRead) {
        if (auto* request = static_cast<QVRawReadRequest*>(m_pPendingRead->data); request && request->received)
            *request->received = 0;
        QVReply(m_pPendingRead, SEN_API_READ_RAW, status);
        m_pPendingRead = nullptr;
    }
    if (m_pPendingWrite) {
        QVReply(m_pPendingWrite, SEN_API_WRITE_RAW, status);
        m_pPendingWrite = nullptr;
    }
}

void CQVSensorManager::QVChipCheck() {
    const QVStatus focus = QVArbitrate();
    if (focus != QV_OK && focus != QV_FOCUS_TAKEN) {
        m_focusHeld = false;
        if (QVBlockWord(m_pBlock->registerBlockCount).load() == 0) {
            m_pCommIO->QVCloseCommIO(false);
            m_chipReady = false;
        }
        return;
    }
    m_focusHeld = true;
    const QVStatus verified = m_pInput->QVVerifyChipType();
    if (verified == QV_NEW_CHIP_TYPE) {
        QVDetachSensor();
        return;
    }
    if (verified != QV_OK) {
        qvtrace::sensor.text(QV_TRACE_WARNING, "QVVerifyChipType() returned an error...");
        if (QVCommRunning()) m_pCommIO->QVCloseCommIO(true);
        return;
    }
    m_pChip->QVDoSensorMasterReset(true);
    m_pOpsQueue->QVPostNewMsg(SEN_OPS_NEW_CHIP_TYPE, 0, m_pBlock->params.chipType, nullptr);
    m_pBlock->params.controlRecord.calibrationStamp = plat::currentClock().fileTime();
    m_chipReady = true;
}

void CQVSensorManager::QVDriveSensor() {
    QVFingerEdge();
    const QVStatus focus = QVArbitrate();
    m_focusHeld = focus == QV_OK || focus == QV_FOCUS_TAKEN;
    if (focus == QV_OK) {
        if (QVCommRunning()) {
            QVStep();
        } else {
            QVReopen();
        }
    } else if (focus == QV_FOCUS_GIVEN_UP) {
        m_pServicesQueue->QVPostNewMsg(SEN_SVC_FOCUS_LOST, 0, 0, nullptr);
    }
}

void CQVSensorManager::QVFingerEdge() {
    const uint32_t finger = QVBlockWord(m_pBlock->streaming).load(std::memory_order_acquire);
    if (finger == m_lastFingerState) return;
    m_lastFingerState = finger;
    if (finger) {
        qvtrace::sensor.text(QV_TRACE_STATE, "FINGER ON");
        m_pServicesQueue->QVPostNewMsg(SEN_SVC_FINGER_ON, 0, 0, nullptr);
        return;
    }
    qvtrace::sensor.text(QV_TRACE_STATE, "FINGER OFF");
    m_pServicesQueue->QVPostNewMsg(SEN_SVC_FINGER_OFF, 0, 0, nullptr);
    // A calibration about to fall due waits for a finger that was just lifted,
    // by less each time until a calibration has run.
    QVControlRecord& record = m_pBlock->params.controlRecord;
    const uint64_t now = plat::currentClock().fileTime();
    const uint64_t stamp = record.calibrationStamp;
    if (now >= stamp && now - stamp >= kQVCalibrationPostponeAge) {
        record.calibrationStamp = stamp + m_backOffMinutes * kQVFileTimeMinute;
        if (m_backOffMinutes > 1) --m_backOffMinutes;
    }
}

int CQVSensorManager::QVShouldWeCalibrateNow() {
    if (QVHeld()) return 0;
    // A finger on the sensor would pass for its free-running detect level:
    // a due calibration waits for the end of the touch.
    if (m_touchInProgress) return 0;
    if (QVBlockWord(m_pBlock->calibrationRequest).load()) return 1;
    const uint8_t threshold = m_pChip->GetDetectThreshold();
    if (threshold == 0 || threshold == 126 || threshold == 127) {
        QVBlockWord(m_pBlock->calibrationRequest).store(1);
        return 1;
    }
    if (threshold == 1) return 0;
    const uint64_t now = plat::currentClock().fileTime();
    const uint64_t stamp = m_pBlock->params.controlRecord.calibrationStamp;
    return now >= stamp && now - stamp >= kQVCalibrationPeriod ? 1 : 0;
}

void CQVSensorManager::QVRunCalibration() {
    // The block is shared: a request another process makes while this
    // calibration runs stays set for the next cycle.
    uint32_t request = QVBlockWord(m_pBlock->calibrationRequest).load();
    const QVStatus status = m_parts.calibrate ? m_parts.calibrate(*m_pInput, *m_pChip, *m_pCommIO) : QVStatus(QV_FUNCTION_FAILED);
    // A calibration that found a finger resting streams its touch.
    m_touchInProgress = m_pInput->QVIsStreamingTouch();
    m_failedCalibrations = status != QV_OK ? m_failedCalibrations + 1 : 0;
    QVBlockWord(m_pBlock->calibrationRequest).compare_exchange_strong(request, 0);
    m_backOffMinutes = kQVInitialBackOffMinutes;
    m_pBlock->params.controlRecord.calibrationStamp = plat::currentClock().fileTime();
}

int CQVSensorManager::QVTestDeviceHealth(uint32_t failedCalibrations) {
    const uint8_t frequency = m_pChip->GetDetectFrequency();
    const bool invalid = m_pChip->GetDetectThreshold() == 126 || m_pChip->GetDetectRefResist() < 6 ||
                         frequency < 1 || frequency > 5 || failedCalibrations > kQVMaxFailedCalibrations;
    if (!invalid) return 0;
    qvtrace::sensor.text(QV_TRACE_CRITICAL, "CQVSensorManager::QVTestDeviceHealth(): ERROR! Invalid registers detected! Reloading defaults...");
    m_pBlock->params.controlRecord.registerImageValid = 0;
    m_pCommIO->QVChangeHWSensorPowerState(false);
    m_pChip->QVDoSensorMasterReset(true);
    m_pInput->QVEmptyInputStream(kHealthFlushTimeoutMs);
    return 1;
}

void CQVSensorManager::QVStep() {
    m_pInput->QVWritePendingRegisters();
    if (QVShouldWeCalibrateNow()) {
        QVRunCalibration();
        return;
    }
    if (QVHeld() && (m_pPendingRead || m_pPendingWrite)) QVApplyQueuedRawRequests();
    const int result = m_pInput->QVProcessNextInput(m_inputStepWord);
    // A touch goes on while its stream delivers; an empty read means the
    // finger has gone.
    m_touchInProgress = result != kQVStepNothingReceived && m_pInput->QVIsStreamingTouch();
    if (result == kQVStepNothingReceived) {
        if (QVTestDeviceHealth(m_failedCalibrations)) {
            QVBlockWord(m_pBlock->calibrationRequest).store(1);
            m_failedCalibrations = 0;
        } else {
            m_pInput->QVDutyCycleStep(m_inputStepWord);
        }
    } else if (result == QV_INPUT_STALLED) {
        m_pSensorQueue->QVPostNewMsg(SEN_SEN_RECOVER_CHIP, 0, 0, nullptr);
    }
    if (!QVCommRunning()) {
        m_pChip->QVDropSavedRegisterSets();
        QVBlockWord(m_pBlock->registerBlockCount).store(0);
        m_chipReady = false;
        m_touchInProgress = false;
    }
}

void CQVSensorManager::QVReopen() {
    plat::currentClock().sleep(kQVReopenIntervalMs);
    if (m_pCommIO && m_pCommIO->ReopenCommIO() == QV_OK) m_chipReady = false;
}

void CQVSensorManager::QVApplyQueuedRawRequests() {
    if (!m_pBlock || !QVHeld()) return;
    if (QVThreadMsg* msg = m_pPendingRead) {
        m_pPendingRead = nullptr;
        auto& request = *static_cast<QVRawReadRequest*>(msg->data);
        QVReadRequest read{};
        read.capacity = request.byteCount;
        read.wanted = request.byteCount;
        read.timeoutMs = request.timeoutMs;
        read.frameTimeMs = request.timeoutMs;
        read.buffer = request.buffer;
        const QVStatus status = m_pCommIO->QVReadInputData(read);
        if (request.received) *request.received = status == QV_OK ? read.received : 0;
        QVReply(msg, SEN_API_READ_RAW, status);
    }
    if (QVThreadMsg* msg = m_pPendingWrite) {
        m_pPendingWrite = nullptr;
        const auto& request = *static_cast<const QVRawWriteRequest*>(msg->data);
        QVReply(msg, SEN_API_WRITE_RAW, m_pCommIO->QVWriteSensor(request.buffer, request.length));
    }
}
