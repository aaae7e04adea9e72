// The input step and the idle side of the stream: the duty cycle's detect
// snapshots and polls, the end of a touch and the periodic parameter store.
#include <array>

#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "device/chips/base_chip.h"
#include "device/input/sensor_input.h"
#include "device/transport/commio.h"
#include "input_modes.h"
#include "core/etrace.h"
#include "plat/clock.h"

using namespace inputmodes;

namespace {

constexpr uint8_t kCommandRegister = 0x80;
constexpr uint8_t kControlRegister = 0x81;
constexpr uint8_t kMasterResetBit = 0x01;
constexpr uint8_t kRegisterRequestValue = 0x02;
constexpr uint16_t kPollTimeoutMs = 10;
constexpr uint32_t kRegisterSetBytes = 74;
constexpr int16_t kFoilTimedOut = 2;

// Ticks wrap after 49.7 days: compare by difference.
bool IsPast(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) > 0; }

bool IsFoilMode(uint16_t mode) {
    return mode == QV_INPUT_GET_FOIL_SPOOF_IMAGE1 || mode == QV_INPUT_GET_FOIL_SPOOF_IMAGE2;
}

}  // namespace

int CQVSensorInput::QVProcessNextInput(uint32_t& deadline) {
    if (!m_attached) return kQVStepNothingReceived;
    if (m_block.params.controlRecord.hookKeySequence) {
        if (QVGetInputMode() == QV_INPUT_DUTY_CYCLE_MODE_OFF) {
            if (m_chip.SupportsContactAreaMode()) m_chip.QVSaveRegisterSet();
            QVSetInputMode(QV_INPUT_GET_CONTACT_AREA);
            QVStartStream(QV_INPUT_GET_CONTACT_AREA);
        }
        m_chip.PulseDetect();
    } else if (QVGetInputMode() == QV_INPUT_DUTY_CYCLE_MODE_OFF) {
        return kQVStepNothingReceived;
    }

    const int result = m_stream.QVGetNextImageOrRegisters(&m_pipeline.buffer(QV_BUFFER_RAW), 0);
    QVImageItem& output = m_pipeline.buffer(QV_BUFFER_OUTPUT);
    switch (result) {
    case kQVStepImage:
        if (++m_consecutiveImages > kQVMaxConsecutiveImages) {
            m_consecutiveImages = 0;
            return QV_INPUT_STALLED;
        }
        deadline = plat::tickCount() + m_settings.dutyCycleEnterTimeMs;
        if (output.stabilityCode != 0) m_stream.QVPostImage(output);
        break;
    case kQVStepHistogram:
        if (++m_consecutiveHistograms > kQVMaxConsecutiveHistograms) {
            m_consecutiveHistograms = 0;
            return QV_INPUT_STALLED;
        }
        break;
    case QV_COMM_ERROR:
        qvtrace::sensor.text(QV_TRACE_CRITICAL, "QVGetNextImageOrRegisters returned QV_COMM_ERROR");
        if (IsSavedSetMode(QVGetInputMode())) m_chip.QVRestoreSavedRegisterSet(false);
        QVCommFailed(output);
        break;
    case kQVStepNothingReceived:
        m_consecutiveImages = 0;
        m_consecutiveHistograms = 0;
        break;
    default: break;
    }
    return result;
}

void CQVSensorInput::QVCommFailed(QVImageItem& item) {
    QVEndStreaming(item);
    m_chip.QVVerifyRegListIsEmpty();
    if (m_transport.IsCommRunning()) m_transport.QVCloseCommIO(true);
}

void CQVSensorInput::QVDutyCycleStep(uint32_t& deadline) {
    if (!m_attached) return;
    QVImageItem& output = m_pipeline.buffer(QV_BUFFER_OUTPUT);
    if (QVEndStreaming(output)) {
        // The finger has gone.
        if (IsFoilMode(QVGetInputMode())) {
            m_chip.QVRestoreSavedRegisterSet(true);
            qvtrace::sensor.text(QV_TRACE_INFO, "Foil detected returning true due to timeout: ");
            m_servicesQueue.QVPostNewMsg(SEN_OPS_SPOOF_DETECT_RESULT, kFoilTimedOut, 1, nullptr);
            output.frameNumber = 0;
        }
        m_chip.QVVerifyRegListIsEmpty();
        if (output.frameNumber != 0) m_stream.QVPostImage(output);
        if (m_chip.SupportsContactAreaMode()) m_chip.QVSaveRegisterSet();
        QVSetInputMode(QV_INPUT_GET_CONTACT_AREA);
    }

    const uint32_t now = plat::tickCount();
    if (!QVIsHeld() && IsPast(now, deadline)) {
        const uint16_t mode = QVGetInputMode();
        if (mode == QV_INPUT_DUTY_CYCLE_MODE_OFF) {
            deadline = now;
            const QVStatus snapshot = QVGetRegSnapShot();
            if (snapshot == QV_COMM_ERROR) {
                qvtrace::sensor.text(QV_TRACE_CRITICAL, "QVGetRegSnapShot returned QV_COMM_ERROR");
                QVCommFailed(output);
            } else if (snapshot == QV_OK) {
                const int poll = QVPollDetect();
                m_chip.PrepareDutyCyclePoll();
                m_transport.QVChangeHWSensorPowerState(true);
                switch (poll) {
                case kQVPollFingerSeen:
                    if (m_chip.SupportsContactAreaMode()) m_chip.QVSaveRegisterSet();
                    QVSetInputMode(QV_INPUT_GET_CONTACT_AREA);
                    QVStartStream(QV_INPUT_GET_CONTACT_AREA);
                    break;
                case QV_OK: deadline += m_settings.dutyCycleFastPollTimeMs; break;
                case QV_NEW_CHIP_TYPE:
                    // Message 19 is on its way: the manager detaches the sensor.
                    m_attached = false;
                    return;
                case QV_COMM_ERROR:
                    qvtrace::sensor.text(QV_TRACE_CRITICAL, "QVPollDetect returned QV_COMM_ERROR");
                    QVCommFailed(output);
                    break;
                default: deadline += m_settings.dutyCycleSlowPollTimeMs; break;
                }
            }
        } else {
            if (mode == QV_INPUT_GET_CONTACT_AREA) m_chip.QVRestoreSavedRegisterSet(true);
            m_chip.QVVerifyRegListIsEmpty();
            QVSetInputMode(QV_INPUT_DUTY_CYCLE_MODE_OFF);
            deadline = now + m_settings.dutyCycleSlowPollTimeMs;
        }
    }

    if (m_gain) m_gain->QVGainControlDoFingerOffReset();
    m_pipeline.ResetBuffers();
    QVStoreParamsWhenDue();
}

void CQVSensorInput::QVStoreParamsWhenDue() {
    const uint32_t now = plat::tickCount();
    if (!IsPast(now, m_nextParamStore)) return;
    if (std::atomic_ref<uint8_t>(m_block.params.controlRecord.parametersChanged).load(std::memory_order_relaxed)) {
        m_block.params.controlRecordLength = QV_CONTROL_RECORD_BYTES;
        m_transport.QVStoreSensorParams(&m_block.params);
    }
    m_nextParamStore = now + kQVParameterStoreIntervalMs;
}

QVStatus CQVSensorInput::QVGetRegSnapShot() {
    if (m_transport.QVChangeHWSensorPowerState(false) != QV_OK) return QV_COMM_ERROR;
    if (m_chip.QVSetValue(kControlRegister, 0) != QV_OK) return QV_COMM_ERROR;
    if (m_chip.PrepareRegSnapShot() != QV_OK) return QV_COMM_ERROR;
    // The power cycle lost the registers: a reset, then the whole image back
    // in one batch, which ends by asking for the register set.
    std::array<uint8_t, kQVShadowRegisterCount> image;
    const QVControlRecord& record = m_block.params.controlRecord;
    std::copy(std::begin(record.shadow), std::end(record.shadow), image.begin());
    image[0] = 0;
    QVRegisterWriteBatch batch{};
    auto queued = [](QVStatus status) { return status == QV_OK; };
    const bool ok = queued(m_chip.QVQueueSetBits(batch, kCommandRegister, kMasterResetBit)) &&
                    queued(m_chip.QVQueueClearBits(batch, kCommandRegister, kMasterResetBit)) &&
                    queued(m_chip.QVQueueRegisterWrite(batch, kControlRegister, 0)) &&
                    queued(m_chip.QVQueueRegisterSet(batch, image.data())) &&
                    queued(m_chip.QueueSensorOpsReset(batch)) &&
                    queued(m_chip.QVQueueRegisterWrite(batch, kControlRegister, kRegisterRequestValue)) &&
                    queued(m_chip.QVFlushRegisterWrites(&batch));
    if (!ok) return QV_COMM_ERROR;
    plat::sleepMs(m_transport.GetReadTimeout(kRegisterSetBytes));
    return QV_OK;
}

int CQVSensorInput::QVPollDetect() {
    const uint32_t before = registerSetCount();
    const int result = m_stream.QVGetNextImageOrRegisters(nullptr, kPollTimeoutMs);
    if (result < 0) return result;
    if (registerSetCount() == before) return result == kQVStepNothingReceived ? QV_OK : result;
    m_detectHistory <<= 1;
    if (!m_chip.IsFingerDetected()) return kQVStepNothingReceived;
    m_detectHistory |= 1;
    if (m_detectHistory & 2) {
        m_detectHistory = 0;
        return kQVPollFingerSeen;
    }
    return QV_OK;
}
