#include "device/input/sensor_input.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "core/etrace.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/registry/registry_key.h"
#include "core/sensor/sensor_context.h"
#include "device/calibration/auto_cal.h"
#include "device/chips/base_chip.h"
#include "device/transport/commio.h"
#include "device/transport/sim_commio.h"
#include "input_modes.h"
#include "plat/clock.h"

using namespace inputmodes;

namespace {

constexpr char kSettingsKey[] = "Software\\Quorvanel\\Norvik\\SensorInput";
constexpr uint8_t kControlRegister = 0x81;
constexpr uint8_t kRegisterRequestBit = 0x02;
constexpr uint16_t kFlushTimeoutMs = 10;
constexpr uint8_t kChipIdIndex = 29;
constexpr uint8_t kChipTypeIndex = 30;
constexpr uint8_t kChipRevisionIndex = 31;

bool IsKnownMode(uint16_t mode) { return mode <= 6 || mode == 8 || mode == 9; }

const char* ModeChangeText(uint16_t mode) {
    switch (mode) {
    case QV_INPUT_FLUSH_MODE: return "QVSetInputMode to QV_INPUT_FLUSH_MODE from ";
    case QV_INPUT_GET_REG_MODE: return "QVSetInputMode to QV_INPUT_GET_REG_MODE from ";
    case QV_INPUT_GET_CONTACT_AREA: return "QVSetInputMode to QV_INPUT_GET_CONTACT_AREA from ";
    case QV_INPUT_HISTOGRAM_MODE: return "QVSetInputMode to QV_INPUT_HISTOGRAM_MODE from ";
    case QV_INPUT_GET_IMAGE_MODE: return "QVSetInputMode to QV_INPUT_GET_IMAGE_MODE from ";
    case QV_INPUT_GET_FOIL_SPOOF_IMAGE1: return "QVSetInputMode to QV_INPUT_GET_FOIL_SPOOF_IMAGE1 from ";
    case QV_INPUT_GET_FOIL_SPOOF_IMAGE2: return "QVSetInputMode to QV_INPUT_GET_FOIL_SPOOF_IMAGE2 from ";
    case QV_INPUT_GET_COMBINED_MODE: return "QVSetInputMode to QV_INPUT_GET_COMBINED_MODE from ";
    default: return "QVSetInputMode to QV_INPUT_DUTY_CYCLE_MODE_OFF from ";
    }
}

// The first failing step's status, or 0.
template <class... Steps>
QVStatus InOrder(Steps&&... steps) {
    QVStatus status = QV_OK;
    ((status == QV_OK ? (status = steps(), 0) : 0), ...);
    return status;
}

QVStreamSettings StreamSettingsOf(const QVSensorInputParts& parts, const QVSensorInputSettings& settings) {
    // A client may store new parameters while the sensor thread attaches.
    const uint16_t rotation = std::atomic_ref<uint16_t>(parts.block->params.rotation).load(std::memory_order_relaxed);
    QVStreamSettings stream{rotation, settings.minContactPercent, settings.removeLRPixels != 0,
                            dynamic_cast<CQVSimulatorCommIO*>(parts.transport) != nullptr};
    if (parts.context && parts.context->QVGetWorkingImageQueue()) {
        stream.stageHeap = parts.context->QVGetAGCMonitorHeap();
        stream.stageQueue = parts.context->QVGetWorkingImageQueue();
    }
    return stream;
}

}  // namespace

QVSensorInputSettings QVReadSensorInputSettings() {
    QVSensorInputSettings settings;
    CQVRegistryKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    const char* const here = nullptr;
    settings.minContactPercent = key.QVGetDWORD(here, "MinContactPercent", settings.minContactPercent);
    // Only a value that is there changes the duty cycle; none is ever written.
    uint32_t value = 0;
    if (key.QVQueryDWORD(here, "DutyCycleEnterTime", &value) == QV_OK) settings.dutyCycleEnterTimeMs = value;
    if (key.QVQueryDWORD(here, "DutyCycleSlowPollTime", &value) == QV_OK) settings.dutyCycleSlowPollTimeMs = value;
    if (key.QVQueryDWORD(here, "DutyCycleFastPollTime", &value) == QV_OK) settings.dutyCycleFastPollTimeMs = value;
    settings.removeLRPixels = key.QVGetDWORD(here, "RemoveLRPixels", settings.removeLRPixels);
    return settings;
}

std::optional<QVSensorInputParts> QVSensorInputParts::Of(CQVSensorContext& context) {
    QVSensorInputParts parts;
    parts.chip = dynamic_cast<CQVBaseFingerprintChip*>(context.QVGetChip());
    parts.transport = dynamic_cast<CQVBaseCommIO*>(context.QVGetCommIO());
    parts.block = context.QVGetBlock();
    parts.context = &context;
    if (!parts.chip || !parts.transport || !parts.block) return std::nullopt;
    return parts;
}

CQVSensorInput::CQVSensorInput(IQVSensorInputOwner& manager, const QVSensorInputParts& parts,
                               CQVMsgQueue& sensorQueue, CQVMsgQueue& servicesQueue, CQVImagePipeline& pipeline,
                               QVGainControlFactory gainControls)
    : m_manager(manager),
      m_sensorQueue(sensorQueue),
      m_servicesQueue(servicesQueue),
      m_pipeline(pipeline),
      m_chip(*parts.chip),
      m_transport(*parts.transport),
      m_context(parts.context),
      m_block(*parts.block),
      m_gainControls(std::move(gainControls)),
      m_settings(QVReadSensorInputSettings()),
      m_stream(m_transport, m_chip, m_block.params.controlRecord, pipeline, servicesQueue, *this,
               StreamSettingsOf(parts, m_settings)),
      m_nextParamStore(plat::tickCount() + kQVParameterStoreIntervalMs) {
    m_stream.state().mode = uint8_t(QVGetInputMode());
}

CQVSensorInput::~CQVSensorInput() = default;

void CQVSensorInput::QVSetLogParams(uint32_t level, const char* directory) {
    m_pdcLevel = level;
    std::memset(m_pdcDirectory, 0, sizeof m_pdcDirectory);
    if (directory) std::strncpy(m_pdcDirectory, directory, sizeof m_pdcDirectory - 1);
    if (m_gain) m_gain->QVSetLogParams(m_pdcLevel, m_pdcDirectory);
}

void CQVSensorInput::QVSetMoistPct(uint32_t a, uint32_t b) {
    if (m_gain) m_gain->QVGainControlSetMoistPct(a, b);
}

uint16_t CQVSensorInput::QVGetInputMode() const {
    return std::atomic_ref<uint16_t>(m_block.inputMode).load(std::memory_order_acquire);
}

bool CQVSensorInput::QVIsStreamingTouch() const { return IsStreamingMode(QVGetInputMode()); }

void CQVSensorInput::QVStoreMode(uint16_t mode) {
    std::atomic_ref<uint16_t>(m_block.inputMode).store(mode, std::memory_order_release);
    m_stream.state().mode = uint8_t(mode);
}

uint32_t CQVSensorInput::registerSetCount() const {
    return QVBlockWord(m_block.registerBlockCount).load(std::memory_order_acquire);
}

bool CQVSensorInput::QVIsHeld() const {
    return (QVBlockWord(m_block.holdWord).load(std::memory_order_acquire) & 0xFF) != 0;
}

QVStatus CQVSensorInput::QVSetInputMode(uint16_t requested) {
    // The stored mode decides the size of every read: a mode without a block
    // size is never stored.
    if (!IsKnownMode(requested)) {
        qvtrace::sensor.dword(QV_TRACE_WARNING, "QVSetInputMode refused an unknown mode: ", requested);
        return QV_COMM_ERROR;
    }
    const uint16_t old = QVGetInputMode();
    uint16_t mode = requested;
    if (mode == QV_INPUT_GET_CONTACT_AREA) {
        if (!m_chip.SupportsContactAreaMode()) {
            mode = QV_INPUT_HISTOGRAM_MODE;
        } else {
            if (m_endTransaction) m_chip.ResetBlockMapState();
            // A block map is there already: no new contact image is needed.
            if (m_chip.GetBlockMapState() != 0) {
                m_chip.QVRestoreSavedRegisterSet(true);
                m_chip.QVVerifyRegListIsEmpty();
                mode = QV_INPUT_HISTOGRAM_MODE;
            }
        }
    }
    if (mode == QV_INPUT_HISTOGRAM_MODE && !m_chip.SupportsHistogramMode())
        mode = m_chip.SupportsCombinedMode() ? QV_INPUT_GET_COMBINED_MODE : QV_INPUT_GET_IMAGE_MODE;
    if (mode == QV_INPUT_GET_COMBINED_MODE && !m_chip.SupportsCombinedMode()) mode = QV_INPUT_GET_IMAGE_MODE;
    if (mode == old) return QV_OK;

    QVStoreMode(mode);
    if (old == QV_INPUT_DUTY_CYCLE_MODE_OFF) {
        if (QVStatus status = QVLeaveDutyCycle(); status != QV_OK) return status;
    }
    qvtrace::sensor.dword(QV_TRACE_STATE, ModeChangeText(mode), old);
    return QVSetUpMode(mode, old);
}

QVStatus CQVSensorInput::QVLeaveDutyCycle() {
    if (registerSetCount() == 0 || !m_manager.QVIsChipReady()) return m_transport.QVChangeHWSensorPowerState(false);
    const QVStatus status = InOrder([&] { return m_transport.QVChangeHWSensorPowerState(false); },
                                    [&] { return m_chip.QVDoSensorMasterReset(true); },
                                    [&] { return QVEmptyInputStream(kFlushTimeoutMs); });
    if (status != QV_OK) return QV_COMM_ERROR;
    if (m_gain) m_gain->QVGainControlRestoreFrequency();
    return m_chip.PrepareRegSnapShot();
}

QVStatus CQVSensorInput::QVSetUpMode(uint16_t mode, uint16_t old) {
    const QVControlRecord& record = m_block.params.controlRecord;
    // A chip without a readout rate for its link keeps the one it has.
    auto rate = [&](uint16_t target) {
        const QVStatus status = m_chip.QVSelectReadoutRate(target);
        return status == QV_NOT_AVAILABLE ? QVStatus(QV_OK) : status;
    };
    switch (mode) {
    case QV_INPUT_FLUSH_MODE:
    case QV_INPUT_GET_REG_MODE: return QV_OK;
    case QV_INPUT_HISTOGRAM_MODE: {
        if (old == QV_INPUT_GET_IMAGE_MODE || old == QV_INPUT_GET_COMBINED_MODE) {
            qvtrace::sensor.text(QV_TRACE_STATE, "QVSetInputMode doing opsreset for QV_INPUT_HISTOGRAM_MODE");
            const QVStatus status = InOrder([&] { return m_chip.QVDoSensorMasterReset(true); },
                                            [&] { return QVPulseRegisterRequest(); },
                                            [&] { return QVEmptyInputStream(kFlushTimeoutMs); });
            if (status != QV_OK) return status;
        }
        QVEndTransactionHandling();
        if (!m_chip.SetupHistogramMode()) return QV_COMM_ERROR;
        return rate(record.histogramRateTarget);
    }
    case QV_INPUT_GET_CONTACT_AREA:
        if (QVStatus status = m_chip.SetupContactAreaMode(); status != QV_OK) return status;
        [[fallthrough]];
    case QV_INPUT_GET_IMAGE_MODE:
    case QV_INPUT_GET_COMBINED_MODE:
        QVEndTransactionHandling();
        if (QVStatus status = rate(record.imageRateTarget); status != QV_OK) return status;
        return m_chip.QVEnableImage();
    case QV_INPUT_GET_FOIL_SPOOF_IMAGE1:
        return InOrder([&] { return m_chip.SetFrequency(1); }, [&] { return rate(record.histogramRateTarget); },
                       [&] { return m_chip.SetDrive(3); }, [&] { return m_chip.SetupFoilImage1(); },
                       [&] { return m_chip.SetOffset(0); }, [&] { return m_chip.SetRefHigh(16); },
                       [&] { return m_chip.SetRefLow(8); }, [&] { return m_chip.SetGain1(0); },
                       [&] { return m_chip.SetGain2(0); }, [&] { return m_chip.SetZ(0); });
    case QV_INPUT_GET_FOIL_SPOOF_IMAGE2:
        return InOrder([&] { return m_chip.SetFrequency(5); }, [&] { return rate(record.histogramRateTarget); },
                       [&] { return m_chip.SetupFoilImage2(); });
    default:
        QVEndTransactionHandling();
        return m_transport.QVChangeHWSensorPowerState(true);
    }
}

void CQVSensorInput::QVEndTransactionHandling() {
    if (!m_endTransaction) return;
    if (m_gain) m_gain->QVGainControlEndTransaction();
    m_stream.state().agcPuntCount = 0;
    m_endTransaction = false;
}

QVStatus CQVSensorInput::QVPulseRegisterRequest() {
    return InOrder([&] { return m_chip.ClearBits(kControlRegister, kRegisterRequestBit); },
                   [&] { return m_chip.SetBits(kControlRegister, kRegisterRequestBit); },
                   [&] { return m_chip.ClearBits(kControlRegister, kRegisterRequestBit); });
}

// Mode 0 asks nothing of the chip, so the mode before comes back without
// its set-up being run again.
QVStatus CQVSensorInput::QVEmptyInputStream(uint16_t timeoutMs) {
    qvtrace::sensor.text(QV_TRACE_INFO, "QVEmptyInputStream Enter");
    const uint16_t old = QVGetInputMode();
    QVStoreMode(QV_INPUT_FLUSH_MODE);
    uint8_t data[kQVReadBufferSize];
    QVReadRequest request{kQVReadBufferSize, 0, 0, 0, 0, 0, data};
    const QVStatus status = m_stream.QVGetNextInputBlock(request, QV_INPUT_FLUSH_MODE, timeoutMs);
    QVStoreMode(old);
    qvtrace::sensor.text(QV_TRACE_INFO, "QVEmptyInputStream Exit");
    return status;
}

QVStatus CQVSensorInput::QVCalibrate() {
    qvtrace::sensor.text(QV_TRACE_STATE, "SensorThreadMain:: before ProcessAutoCalibrate");
    // A contact or foil image runs on presets of its own: the saved set goes
    // back first, so that the search starts from the sensor's own settings
    // and its result is not overwritten by the set afterwards.
    if (IsSavedSetMode(QVGetInputMode())) m_chip.QVRestoreSavedRegisterSet(true);
    const bool requested = QVBlockWord(m_block.calibrationRequest).load(std::memory_order_acquire) != 0;
    CQVAutoCal calibration(m_chip, *this, requested, m_pdcLevel, m_pdcDirectory);
    const QVStatus status = calibration.ProcessAutoCalibrate();
    if (m_gain) {
        m_gain->QVGainControlInitPhaseAndFreq();
        m_gain->QVGainControlApplyPresets();
    }
    m_chip.QVVerifyRegListIsEmpty();
    if (calibration.fingerResting()) {
        // The detect, as it was, may not see this finger: its touch is
        // streamed at once, and the calibration runs again once it is over.
        if (m_chip.SupportsContactAreaMode()) m_chip.QVSaveRegisterSet();
        QVSetInputMode(QV_INPUT_GET_CONTACT_AREA);
        QVStartStream(QV_INPUT_GET_CONTACT_AREA);
        return status;
    }
    // The stream the calibration broke into is over: the next finger is
    // found by the duty cycle's polls.
    QVSetInputMode(QV_INPUT_DUTY_CYCLE_MODE_OFF);
    return status;
}

bool CQVSensorInput::QVIsFingerResting() {
    // The sensor answers a one-shot trigger with a frame only while a finger
    // touches it. No frame shows only as the time-out: its first byte is
    // enough to tell, and the rest is emptied out of the stream.
    m_stream.QVNoteTrigger();
    if (m_chip.TriggerOneShot() != QV_OK) return false;
    const uint16_t frameMs = uint16_t(m_transport.GetReadTimeout(m_chip.GetImageBlockSize()));
    uint8_t first[2];
    QVReadRequest request{sizeof first, 0, 0, 0, 0, 0, first};
    const uint16_t old = QVGetInputMode();
    QVStoreMode(QV_INPUT_FLUSH_MODE);
    const QVStatus status = m_stream.QVGetNextInputBlock(request, QV_INPUT_FLUSH_MODE, frameMs);
    QVStoreMode(old);
    const bool resting = status == QV_OK && request.received > 0;
    if (resting) QVEmptyInputStream(frameMs);
    return resting;
}

QVStatus CQVSensorInput::QVGetNewRegisterSet(bool flush) {
    qvtrace::sensor.text(QV_TRACE_INFO, "Request chip registers ");
    const uint32_t before = registerSetCount();
    const uint16_t old = QVGetInputMode();
    if (QVStatus status = QVSetInputMode(QV_INPUT_GET_REG_MODE); status != QV_OK) return status;
    m_chip.QVDoSensorOpsReset();
    if (flush) QVEmptyInputStream(kFlushTimeoutMs);
    QVPulseRegisterRequest();
    qvtrace::sensor.text(QV_TRACE_INFO, "Waiting for chip registers ");
    const int result = m_stream.QVGetNextImageOrRegisters(nullptr, 0);
    if (result < 0) {
        qvtrace::sensor.dword(QV_TRACE_WARNING,
                   "CQVSensorInput::QVGetNewRegisterSet(): QVGetNextImageOrRegisters failed -", uint32_t(-result));
        QVSetInputMode(old);
        return QVStatus(result);
    }
    if (registerSetCount() == before) {
        qvtrace::sensor.text(QV_TRACE_WARNING, "Register get timed out ");
        QVSetInputMode(old);
        return QV_TIMEOUT;
    }
    qvtrace::sensor.text(QV_TRACE_INFO, "Chip Registers returned.");
    return QVSetInputMode(old);
}

QVStatus CQVSensorInput::QVRecvRegisterInput(std::span<const uint8_t> registerSet) {
    if (!m_chip.IsSameChip(registerSet)) {
        auto valueOf = [&](uint8_t index) { return uint8_t(std::max(0, QVRegisterValueIn(registerSet, index))); };
        const uint32_t rev = CQVBaseFingerprintChip::QVBuildChipRev(valueOf(kChipIdIndex), valueOf(kChipTypeIndex),
                                                                   valueOf(kChipRevisionIndex));
        qvtrace::sensor.dword(QV_TRACE_CRITICAL, "QVRecvRegisterInput(): New chip type found - ", rev);
        m_sensorQueue.QVPostNewMsg(SEN_SVC_INVALID_CHIP_TYPE, 0, rev, nullptr);
        return QV_NEW_CHIP_TYPE;
    }
    // The chip may mend read-back quirks in the set before it is stored.
    std::array<uint8_t, 2 * kQVShadowRegisterCount> set{};
    const std::size_t bytes = std::min(registerSet.size() & ~std::size_t(1), set.size());
    std::copy_n(registerSet.begin(), bytes, set.begin());
    const uint32_t registers = m_chip.GetRegisterCount();
    if (m_manager.QVIsChipReady()) {
        if (bytes / 2 < registers) {
            qvtrace::sensor.text(QV_TRACE_CRITICAL, "QVRecvRegisterInput(): ERROR! Invalid register count!");
            return QV_COMM_ERROR;
        }
        if (registerSetCount() > 0 && !m_chip.IsRegisterBlockConfigured({set.data(), bytes})) {
            qvtrace::sensor.text(QV_TRACE_CRITICAL, "QVRecvRegisterInput(): ERROR! Chip reset detected. Closing sensor!");
            // The reset reloads the register image the chip lost.
            m_chip.QVDoSensorMasterReset(true);
            return QV_COMM_ERROR;
        }
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes / 2, registers); ++i)
        m_chip.QVSaveValue(set[2 * i], set[2 * i + 1], true);
    QVBlockWord(m_block.registerBlockCount).fetch_add(1, std::memory_order_acq_rel);
    return QV_OK;
}

QVStatus CQVSensorInput::QVVerifyChipType() {
    m_stream.SetGainController(nullptr);
    m_gain.reset();
    m_gainKind = kQVNoGainController;
    const QVStatus saved = m_chip.QVSaveRegisterSet();
    QVSetInputMode(QV_INPUT_FLUSH_MODE);
    m_chip.QVDoSensorMasterReset(false);
    const QVStatus got = QVGetNewRegisterSet(true);
    if (got != QV_OK) {
        if (saved == QV_OK) m_chip.QVRestoreSavedRegisterSet(false);
        return got;
    }
    // Without a saved set (none was there to save) the chip answered all the
    // same: it is verified, only nothing is restored.
    const uint32_t rev = CQVBaseFingerprintChip::QVBuildChipRev(
        m_chip.GetValue(0x80 | kChipIdIndex), m_chip.GetValue(0x80 | kChipTypeIndex),
        m_chip.GetValue(0x80 | kChipRevisionIndex));
    std::atomic_ref<uint32_t>(m_block.params.chipType).store(rev, std::memory_order_release);
    if (saved == QV_OK) m_chip.QVRestoreSavedRegisterSet(true);

    m_gainKind = (rev >> 16) == 0xAD01 ? kQVSGCController : kQVAGCController;
    if (m_gainControls) {
        const QVGainControlSetup setup{&m_chip, &m_block.params.controlRecord, &m_sensorQueue,
                                       m_context ? m_context->QVGetAGCMonitorQueue() : nullptr,
                                       m_context ? m_context->QVGetAGCMonitorHeap() : nullptr};
        m_gain = m_gainControls(m_gainKind, setup);
    }
    m_stream.SetGainController(m_gain.get());
    if (m_gain) m_gain->QVSetLogParams(m_pdcLevel, m_pdcDirectory);
    m_sensorQueue.QVPostNewMsg(SEN_OPS_GAIN_CONTROL_TYPE, int16_t(m_gainKind), 0, nullptr);
    return QV_OK;
}

void CQVSensorInput::QVWritePendingRegisters() {
    // A held sensor takes no writes; they stay staged until the release.
    if (QVIsHeld()) return;
    for (uint8_t index = 0; index < kQVStagedRegisterCount; ++index) {
        uint8_t value = 0;
        if (QVTakeStagedRegister(m_block, index, value)) m_chip.QVSetValue(uint8_t(0x80 | index), value);
    }
}

void CQVSensorInput::QVBeginStreaming() {
    uint32_t idle = 0;
    if (QVBlockWord(m_block.streaming).compare_exchange_strong(idle, 1, std::memory_order_acq_rel) && m_gain)
        m_gain->QVGainControlBeginTransaction();
}

bool CQVSensorInput::QVEndStreaming(QVImageItem& item) {
    if (QVBlockWord(m_block.streaming).exchange(0, std::memory_order_acq_rel) != 1) return false;
    item.stabilityCode = 0;
    m_chip.ResetBlockMapState();
    return true;
}

QVStatus CQVSensorInput::QVStartStream(uint8_t blockMode) {
    // The block step announces a change of mode (contact image done,
    // histograms settled) with the mode it hands in: set the chip up for it.
    if (blockMode != QVGetInputMode()) {
        m_stream.state().mode = uint8_t(QVGetInputMode());
        QVSetInputMode(blockMode);
    }
    const uint16_t mode = QVGetInputMode();
    if (mode != QV_INPUT_GET_CONTACT_AREA) {
        QVEndTransactionHandling();
        QVStreamState& state = m_stream.state();
        // A chip without histogram frames starts its image stream over
        // instead: the request is met, or every later image of the sensor
        // would be passed over.
        if (state.endImageStream && (mode == QV_INPUT_GET_IMAGE_MODE || mode == QV_INPUT_GET_COMBINED_MODE)) {
            state.endImageStream = false;
            if (m_chip.SupportsHistogramMode()) QVSetInputMode(QV_INPUT_HISTOGRAM_MODE);
        }
        if (m_spoofCheck && m_chip.SupportsFoilDetection()) {
            m_spoofCheck = false;
            m_chip.QVSaveRegisterSet();
            QVSetInputMode(QV_INPUT_HISTOGRAM_MODE);
            QVSetInputMode(QV_INPUT_GET_FOIL_SPOOF_IMAGE1);
        }
    }
    m_transport.StartFrameAuthentication(m_chip);
    QVWritePendingRegisters();
    m_stream.QVNoteTrigger();
    return m_chip.TriggerOneShot();
}
