#include "device/chips/base_chip.h"

#include <atomic>
#include <cstring>

#include "core/etrace.h"
#include "chip_writes.h"
#include "core/heap/sharedheap.h"

namespace {

constexpr uint8_t kCommandRegister = 0x80;
constexpr uint8_t kControlRegister = 0x81;
constexpr uint8_t kOpsResetBit = 0x02;
constexpr uint8_t kOpsResetBit2 = 0x04;
constexpr uint8_t kReadRequestBit = 0x01;
constexpr uint8_t kOneShotBit = 0x04;
constexpr uint8_t kMasterResetBit = 0x01;
constexpr uint8_t kFixedThreshold = 126;
constexpr uint8_t kRateTargetForFrameTime = 29;

}  // namespace

CQVBaseFingerprintChip::CQVBaseFingerprintChip(const QVChipDescription& description, const QVChipBlockView& block,
                                               CQVSharedHeap* heap)
    : m_desc(description),
      m_block(block),
      m_pHeap(heap),
      m_savedSets(std::make_unique<CQVSharedList>(block.savedSetRoot, heap)),
      m_rateTables(QVMakeReadoutRateTables(description.rateTargets, description.secondReadoutCode)) {}

CQVBaseFingerprintChip::~CQVBaseFingerprintChip() = default;

// The shared words are written by other processes' chips too; byte and word
// accesses go through atomic_ref so that no access is a data race.
bool CQVBaseFingerprintChip::isHeld() const {
    return (std::atomic_ref<uint32_t>(*m_block.holdWord).load(std::memory_order_acquire) & 0xFFu) != 0;
}

uint8_t CQVBaseFingerprintChip::shadowAt(uint8_t index) const {
    if (index >= kQVShadowRegisterCount) return 0;
    return std::atomic_ref<uint8_t>(record().shadow[index]).load(std::memory_order_relaxed);
}

void CQVBaseFingerprintChip::storeShadow(uint8_t index, uint8_t value) {
    if (index >= kQVShadowRegisterCount) return;
    std::atomic_ref<uint8_t>(record().shadow[index]).store(value, std::memory_order_relaxed);
}

uint32_t CQVBaseFingerprintChip::registerBlockCount() const {
    return std::atomic_ref<uint32_t>(*m_block.registerBlockCount).load(std::memory_order_acquire);
}

uint32_t CQVBaseFingerprintChip::QVGetChipType() const { return *m_block.chipType; }

std::span<const uint8_t, 64> CQVBaseFingerprintChip::QVGetRegisterImage() const {
    return std::span<const uint8_t, 64>(record().shadow, kQVShadowRegisterCount);
}

uint32_t CQVBaseFingerprintChip::QVBuildChipRev(uint8_t id, uint8_t type, uint8_t revision) {
    return QVBuildChipRevCode(id, type, revision);
}

QVStatus CQVBaseFingerprintChip::QVFingerprintChipCreate(CQVBaseCommIO* transport) {
    m_pHWCommIO = transport;
    if (CQVETrace* trace = QVGetETrace(); trace && trace->QVIsTraced(QV_TRACE_SENSOR_MGR, QV_TRACE_STATE)) {
        QVETraceFormat(QV_TRACE_SENSOR_MGR, QV_TRACE_STATE, "QVFingerprintChipCreate() Initializing %s chip",
                       m_desc.name);
    }
    const QVReadoutRateEntry* entry = QVFindReadoutRate(
        m_rateTables, GetFrequency(false), transport ? transport->GetLinkSpeed(*this) : 0, kRateTargetForFrameTime);
    m_frameTimeMs = entry ? entry->frameTime : kQVDefaultFrameTimeMs;

    if (record().bChipSetUp != 0) return QV_OK;
    QVAttachCommIO(transport);
    std::atomic_ref<uint32_t>(*m_block.registerBlockCount).store(0, std::memory_order_release);
    // A chip that could not be reset is not set up: the next create tries again.
    if (QVStatus status = QVDoSensorMasterReset(false); status != QV_OK) return status;
    QVSaveValue(0x80 | 29, m_desc.chipId, true);
    QVSaveValue(0x80 | 30, m_desc.chipType, true);
    QVSaveValue(0x80 | 31, 0, true);
    record().bChipSetUp = 1;
    return QV_OK;
}

QVStatus CQVBaseFingerprintChip::QVAttachCommIO(CQVBaseCommIO* transport) {
    m_pHWCommIO = transport;
    QVSetDefaultControlRecord(&record());
    if (transport) transport->StartFrameAuthentication(*this);
    return QV_OK;
}

uint32_t CQVBaseFingerprintChip::GetRegisterCount() const { return m_desc.registerCount; }

void CQVBaseFingerprintChip::QVSaveValue(uint8_t registerNumber, uint8_t value, bool fromChip) {
    const uint8_t index = registerNumber & 0x7F;
    if (index >= m_desc.registerCount) return;
    // Where the seed registers read back as identity and status, host
    // writes to them are no register state.
    if (!fromChip && !m_desc.seedRegistersStored && m_desc.seedFirstIndex != 0xFF &&
        index >= m_desc.seedFirstIndex && index < m_desc.seedFirstIndex + 5) {
        return;
    }
    if (index == 0) value &= 0xFC;
    if (index == 1) value &= m_desc.index1ShadowMask;
    storeShadow(index, value);
}

uint8_t CQVBaseFingerprintChip::GetValue(uint8_t registerNumber) const { return shadowAt(registerNumber & 0x7F); }

QVStatus CQVBaseFingerprintChip::QVSetValue(uint8_t registerNumber, uint8_t value) {
    const uint8_t index = registerNumber & 0x7F;
    if (index >= m_desc.registerCount) return QV_INVALID_PARAMETER;
    std::atomic_ref<uint8_t>(record().parametersChanged).store(1, std::memory_order_relaxed);
    QVSaveValue(registerNumber, value, false);
    const QVRegisterWritePair pair{uint8_t(0x80 | index), value};
    traceWrite(pair);
    return sendPairs({&pair, 1});
}

void CQVBaseFingerprintChip::traceWrite(const QVRegisterWritePair& pair) const {
    // Seed pieces stay out of the trace: the slots are readable by every
    // process of the stack.
    const uint8_t index = pair.registerByte & 0x7F;
    if (m_desc.seedFirstIndex != 0xFF && index >= m_desc.seedFirstIndex && index < m_desc.seedFirstIndex + 5) return;
    qvtrace::chipIO.dword(QV_TRACE_INFO, "QVSetValue():SNDNG RegValue Offst, Value ",
                     uint32_t(pair.registerByte) << 24 | uint32_t(pair.value) << 16);
}

QVStatus CQVBaseFingerprintChip::sendPairs(std::span<const QVRegisterWritePair> pairs) {
    if (isHeld()) {
        if (m_held.size() + pairs.size() > kQVMaxHeldPairs) {
            qvtrace::chipIO.text(QV_TRACE_WARNING,
                            "CQVBaseFingerprintChip: too many register writes while the sensor is held");
            return QV_OUT_OF_MEMORY;
        }
        m_held.insert(m_held.end(), pairs.begin(), pairs.end());
        return QV_OK;
    }
    if (QVStatus status = QVSendHeldWrites(); status != QV_OK) return status;
    return writeToBoard(pairs);
}

QVStatus CQVBaseFingerprintChip::QVSendHeldWrites() {
    if (m_held.empty() || isHeld()) return QV_OK;
    std::vector<QVRegisterWritePair> pending;
    pending.swap(m_held);
    return writeToBoard(pending);
}

QVStatus CQVBaseFingerprintChip::writeToBoard(std::span<const QVRegisterWritePair> pairs) {
    if (!m_pHWCommIO) return QV_COMM_ERROR;
    static_assert(sizeof(QVRegisterWritePair) == 2);
    for (std::size_t first = 0; first < pairs.size(); first += kQVBatchPairs) {
        const std::size_t n = std::min<std::size_t>(kQVBatchPairs, pairs.size() - first);
        QVStatus status =
            m_pHWCommIO->QVWriteSensor(reinterpret_cast<const uint8_t*>(pairs.data() + first), uint16_t(2 * n));
        if (status != QV_OK) return status;
    }
    return QV_OK;
}

QVStatus CQVBaseFingerprintChip::SetBits(uint8_t registerNumber, uint8_t bits) {
    return QVSetValue(registerNumber, GetValue(registerNumber) | bits);
}

QVStatus CQVBaseFingerprintChip::ClearBits(uint8_t registerNumber, uint8_t bits) {
    return QVSetValue(registerNumber, GetValue(registerNumber) & uint8_t(~bits));
}

QVStatus CQVBaseFingerprintChip::QVSetRegisterBits(uint8_t registerNumber, uint8_t mask, uint8_t shift, uint8_t value) {
    if ((value & ~mask) != 0) {
        qvtrace::chipIO.dword(QV_TRACE_WARNING,
                         "QVSetRegisterBits(): value wider than its field, truncated ",
                         uint32_t(registerNumber) << 24 | uint32_t(value) << 16);
    }
    const uint8_t field = uint8_t(mask << shift);
    const uint8_t merged = uint8_t((GetValue(registerNumber) & ~field) | ((value & mask) << shift));
    return QVSetValue(registerNumber, merged);
}

void CQVBaseFingerprintChip::QVKeepOutputRegisters(uint8_t* /*registerSet*/) const {}

QVStatus CQVBaseFingerprintChip::QVFixResetThreshold() {
    if (GetDetectThreshold() != m_desc.thresholdResetValue) return QV_OK;
    return SetDetectThreshold(kFixedThreshold);
}

QVStatus CQVBaseFingerprintChip::QVReloadRegisterSet(uint8_t* registerSet) {
    std::array<uint8_t, 64> defaults = m_desc.defaultSet;
    if (registerSet) QVKeepOutputRegisters(registerSet);
    qvtrace::sensor.text(QV_TRACE_INFO, "QVReloadRegisterSet");
    uint8_t* set = registerSet ? registerSet : defaults.data();
    if (set[0] != 0) set[0] = 0;  // command bits never come from a set
    for (uint32_t i = 0; i < m_desc.registerCount; ++i) {
        if (QVStatus status = QVSetValue(uint8_t(0x80 | i), set[i]); status != QV_OK) return status;
    }
    return QVFixResetThreshold();
}

QVStatus CQVBaseFingerprintChip::QVDoSensorMasterReset(bool reload) {
    qvtrace::sensor.text(QV_TRACE_INFO, "QVDoSensorMasterReset");
    QVStatus status = SetBits(kCommandRegister, kMasterResetBit);
    if (status == QV_OK) status = ClearBits(kCommandRegister, kMasterResetBit);
    if (status == QV_OK) status = QVSetValue(kControlRegister, 0);
    if (status != QV_OK || !reload) return status;

    if (record().registerImageValid) {
        std::array<uint8_t, 64> image;
        for (uint8_t i = 0; i < image.size(); ++i) image[i] = shadowAt(i);
        status = QVReloadRegisterSet(image.data());
    } else {
        status = QVReloadRegisterSet(nullptr);
    }
    record().registerImageValid = 1;
    return status;
}

QVStatus CQVBaseFingerprintChip::ResetSensor() { return QVDoSensorMasterReset(true); }

QVStatus CQVBaseFingerprintChip::QVCopyLastRegisterBlock(uint8_t* buffer, const uint32_t* length) const {
    if (!buffer || !length || *length == 0) return QV_INVALID_PARAMETER;
    if (!record().registerImageValid) return QV_NOT_AVAILABLE;
    const uint32_t n = std::min(*length, m_desc.registerCount);
    for (uint32_t i = 0; i < n; ++i) buffer[i] = shadowAt(uint8_t(i));
    return QV_OK;
}

QVStatus CQVBaseFingerprintChip::QVSelectReadoutRate(uint16_t rateTarget) {
    const uint32_t linkSpeed = m_pHWCommIO ? m_pHWCommIO->GetLinkSpeed(*this) : 0;
    const QVReadoutRateEntry* entry = QVFindReadoutRate(m_rateTables, GetFrequency(false), linkSpeed, rateTarget);
    if (!entry) return QV_NOT_AVAILABLE;
    if (QVStatus status = SetReadoutRate(entry->readoutCode, entry->secondCode); status != QV_OK) return status;
    m_frameTimeMs = entry->frameTime;
    return QV_OK;
}

void CQVBaseFingerprintChip::QVSetDetectRestoreValues(uint8_t threshold, uint8_t refResist) {
    m_restoreThreshold = threshold;
    m_restoreRefResist = refResist;
}

QVStatus CQVBaseFingerprintChip::QVRestoreDetectSettings() {
    if (QVStatus status = SetDetectThreshold(m_restoreThreshold); status != QV_OK) return status;
    return QVSetDetectRefResistBits(m_restoreRefResist);
}

int QVRegisterValueIn(std::span<const uint8_t> block, uint8_t index) {
    const std::size_t at = 2 * std::size_t(index) + 1;
    if (at >= block.size()) return -1;
    return block[at];
}

bool CQVBaseFingerprintChip::IsSameChip(std::span<const uint8_t> block) const {
    const int id = QVRegisterValueIn(block, 29);
    const int type = QVRegisterValueIn(block, 30);
    return id >= 0 && type >= 0 && id == shadowAt(29) && type == shadowAt(30);
}

bool CQVBaseFingerprintChip::IsRegisterBlockConfigured(std::span<uint8_t> block) const {
    const int threshold = QVRegisterValueIn(block, m_desc.threshold.index);
    return threshold >= 0 &&
           ((threshold >> m_desc.threshold.shift) & m_desc.threshold.mask) != m_desc.thresholdResetValue;
}

QVStatus CQVBaseFingerprintChip::QVPulseTwoOpsResetBits() {
    return chipwrites::InOrder([&] { return ClearBits(kCommandRegister, kOpsResetBit); },
                               [&] { return SetBits(kCommandRegister, kOpsResetBit); },
                               [&] { return ClearBits(kCommandRegister, kOpsResetBit); },
                               [&] { return SetBits(kCommandRegister, kOpsResetBit2); },
                               [&] { return ClearBits(kCommandRegister, kOpsResetBit2); });
}

QVStatus CQVBaseFingerprintChip::QVQueueTwoOpsResetBits(QVRegisterWriteBatch& batch) {
    constexpr uint8_t bits = kOpsResetBit | kOpsResetBit2;
    if (QVStatus status = QVQueueSetBits(batch, kCommandRegister, bits); status != QV_OK) return status;
    return QVQueueClearBits(batch, kCommandRegister, bits);
}

QVStatus CQVBaseFingerprintChip::QVPulseOneShot() {
    return chipwrites::InOrder([&] { return ClearBits(kControlRegister, kReadRequestBit); },
                               [&] { return SetBits(kControlRegister, kOneShotBit); },
                               [&] { return ClearBits(kControlRegister, kOneShotBit); });
}
