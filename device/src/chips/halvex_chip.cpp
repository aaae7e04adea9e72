#include "device/chips/halvex_chip.h"

#include <algorithm>

#include "core/etrace.h"
#include "chip_writes.h"
#include "device/link/frame_layout.h"

namespace {

constexpr uint8_t kCommandRegister = 0x80;
constexpr uint8_t kOpsResetBit = 0x02;
constexpr uint8_t kPhaseRegister = 0x80 | 12;
constexpr uint8_t kPhaseLatchRegister = 0x80 | 13;
constexpr uint8_t kResolutionRegister = 0x80 | 23;
constexpr uint8_t kLowResolutionBit = 0x20;
constexpr uint8_t kModeRegister = 0x80 | 24;
constexpr uint8_t kModeBits = 0x07;
constexpr uint8_t kCombinedImageMode = 0x02;
constexpr uint8_t kHistogramModeBits = 0x0B;  // bits 0, 1 and 3
constexpr uint8_t kMultiRowBit = 0x04;

constexpr uint8_t kChipIdIndex = 29;
constexpr uint8_t kLedIndex = 25;
constexpr uint8_t kRefResistIndex = 4;
// Chip ids above 68 have 60 registers; ids from 67 up run at the nominal
// frequency 5, the earlier ones at 3.
constexpr uint8_t kLastShortChipId = 68;
constexpr uint8_t kFirstHighFrequencyChipId = 67;

constexpr uint32_t kRegistersAt500Dpi = 8209;      // 8 packets of 1025, 0xDF, trailer
constexpr uint32_t kRegistersAt250Dpi = 2065;      // 8 packets of 257, 0xDF, trailer
constexpr uint32_t kBandHistogram = qvlink::kBandHistogramBytes;
constexpr std::size_t kHistogramBins = 16;
constexpr std::size_t kTableRows = 16;

}  // namespace

CQVFingerprintChipHalvex::CQVFingerprintChipHalvex(const QVChipBlockView& block, CQVSharedHeap* heap)
    : DescriptionCopy{QVHalvexDescription()}, CQVBaseFingerprintChip(own, block, heap) {}

bool CQVFingerprintChipHalvex::lowResolution() const {
    return (GetValue(kResolutionRegister) & kLowResolutionBit) != 0;
}

bool CQVFingerprintChipHalvex::multiRowHistogram() const {
    return (GetValue(kModeRegister) & kMultiRowBit) != 0;
}

// Only the chip generation, the id's high nibble, has to match: the low
// nibble tells the 57- and 60-register versions apart.
bool CQVFingerprintChipHalvex::IsSameChip(std::span<const uint8_t> block) const {
    const int id = QVRegisterValueIn(block, kChipIdIndex);
    return id >= 0 && (id >> 4) == (shadowAt(kChipIdIndex) >> 4);
}

uint32_t CQVFingerprintChipHalvex::GetRegisterCount() const {
    own.registerCount = shadowAt(kChipIdIndex) > kLastShortChipId ? 60 : 57;
    return own.registerCount;
}

uint16_t CQVFingerprintChipHalvex::GetImageWidth() const { return lowResolution() ? 64 : 128; }
uint16_t CQVFingerprintChipHalvex::GetImageHeight() const { return GetImageWidth(); }
uint16_t CQVFingerprintChipHalvex::GetResolution() const { return lowResolution() ? 250 : 500; }
uint8_t CQVFingerprintChipHalvex::GetPacketRows() const { return lowResolution() ? 8 : 16; }

int CQVFingerprintChipHalvex::SetResolution(uint16_t dpi) {
    if (dpi == 250) return SetBits(kResolutionRegister, kLowResolutionBit) == QV_OK;
    if (dpi == 500) return ClearBits(kResolutionRegister, kLowResolutionBit) == QV_OK;
    return 0;
}

uint8_t CQVFingerprintChipHalvex::GetNominalFrequency() const {
    return shadowAt(kChipIdIndex) < kFirstHighFrequencyChipId ? 3 : 5;
}

uint16_t CQVFingerprintChipHalvex::GetRegisterBlockSize() const { return uint16_t(2 * GetRegisterCount()); }

uint16_t CQVFingerprintChipHalvex::GetHistogramBlockSize() const {
    uint32_t size = kBandHistogram + 2 * GetRegisterCount();
    if (multiRowHistogram()) {
        const int rows = int(GetHistogramWindowBottom()) - int(GetHistogramWindowTop());
        size += kBandHistogram * uint32_t(std::max(rows, 0));
    }
    return uint16_t(size);
}

uint16_t CQVFingerprintChipHalvex::GetImageBlockSize() const {
    return uint16_t((lowResolution() ? kRegistersAt250Dpi : kRegistersAt500Dpi) + 2 * GetRegisterCount());
}

uint16_t CQVFingerprintChipHalvex::GetImageHistogramBlockSize() const {
    return uint16_t(GetImageBlockSize() + kBandHistogram);
}

void CQVFingerprintChipHalvex::QVKeepOutputRegisters(uint8_t* registerSet) const {
    registerSet[kLedIndex] = GetValue(0x80 | kLedIndex);
}

QVStatus CQVFingerprintChipHalvex::QVDoSensorOpsReset() {
    qvtrace::sensor.text(QV_TRACE_STATE, "QVDoSensorOpsReset");
    return QVPulseTwoOpsResetBits();
}

QVStatus CQVFingerprintChipHalvex::QueueSensorOpsReset(QVRegisterWriteBatch& batch) { return QVQueueTwoOpsResetBits(batch); }

QVStatus CQVFingerprintChipHalvex::TriggerOneShot() {
    qvtrace::sensor.text(QV_TRACE_STATE, "TriggerOneShot");
    return QVPulseOneShot();
}

// Images come with the whole window's histogram in front of the trailer.
QVStatus CQVFingerprintChipHalvex::QVEnableImage() {
    qvtrace::sensor.text(QV_TRACE_INFO, "QVEnableImage");
    if (QVStatus status = QVSetRegisterBits(kModeRegister, kModeBits, 0, kCombinedImageMode); status != QV_OK)
        return status;
    return SetHistogramWindow(0, 7, 0, 127) ? QV_OK : QV_COMM_ERROR;
}

int CQVFingerprintChipHalvex::SetupHistogramMode() {
    if (SetBits(kCommandRegister, kOpsResetBit) != QV_OK) return 0;
    if (SetBits(kModeRegister, kHistogramModeBits) != QV_OK) return 0;
    if (!SetHistogramControlBit(true)) return 0;
    return SetHistogramWindow(2, 5, 32, 95);
}

QVStatus CQVFingerprintChipHalvex::SetPhase(uint8_t value) {
    if (QVStatus status = QVSetValue(kPhaseRegister, value & 0x7F); status != QV_OK) return status;
    return QVSetValue(kPhaseLatchRegister, 0);
}

bool CQVFingerprintChipHalvex::IsRegisterBlockConfigured(std::span<uint8_t> block) const {
    // A chip that reads back no reference resistor gets the one to restore.
    const std::size_t at = 2 * kRefResistIndex + 1;
    if (at < block.size() && block[at] == 0) block[at] = m_restoreRefResist;
    return CQVBaseFingerprintChip::IsRegisterBlockConfigured(block);
}

QVStatus CQVFingerprintChipHalvex::PrepareRegSnapShot() { return SetDetectMode(0); }
QVStatus CQVFingerprintChipHalvex::PrepareDutyCyclePoll() { return SetDetectMode(3); }

std::size_t CQVFingerprintChipHalvex::ParseHistogram(QVImageItem& item, std::span<const uint8_t> histogram) const {
    auto decode = [](std::span<const uint8_t> bytes, uint16_t (&bins)[kHistogramBins]) {
        if (bytes.empty() || bytes[0] != qvlink::kHistogramMarker) return std::size_t{0};
        const std::size_t used = QVDecodeHistogramBins(bytes.subspan(1), bins);
        return used ? 1 + used : 0;
    };
    uint16_t bins[kHistogramBins];
    if (!multiRowHistogram()) {
        const std::size_t end = decode(histogram, bins);
        if (end) std::copy(std::begin(bins), std::end(bins), item.histogram);
        return end;
    }
    // Each row comes as the running total over the rows above it and itself.
    const int top = GetHistogramWindowTop();
    const int rows = int(GetHistogramWindowBottom()) - top + 1;
    uint32_t before[kHistogramBins] = {};
    std::size_t decoded = 0;
    for (int i = 0; i < rows; ++i) {
        const std::size_t at = std::size_t(i) * kBandHistogram;
        if (at >= histogram.size() || !decode(histogram.subspan(at), bins)) break;
        const std::size_t row = std::size_t(top + i);
        for (std::size_t j = 0; j < kHistogramBins; ++j) {
            // A total below the rows before it is the chip's error, not a count.
            const uint32_t own = bins[j] > before[j] ? bins[j] - before[j] : 0;
            if (row < kTableRows) item.bandHistograms[row * kHistogramBins + j] = uint16_t(own);
            before[j] += own;
            item.histogram[j] = bins[j];
        }
        ++decoded;
    }
    return decoded;
}

QVStatus CQVFingerprintChipHalvex::SetupContactAreaMode() { return QV_OK; }
