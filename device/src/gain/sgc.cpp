// The histogram controller on the chip: one step per frame, the release of
// the stream and the info log.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/chips/base_chip.h"
#include "device/gain/monitor_record.h"
#include "device/gain/sgc.h"
#include "core/etrace.h"
#include "plat/clock.h"

namespace {

constexpr const char* kInfoLog = "SGCInfoLog.txt";
constexpr const char* kInfoHeader =
    "         TID,     TICK, FRAME, FRQ, PHS, DRV, GA1, GA2, OFF, RFH, RFL, Z,  STATE, STABL, SROW, EROW, BIN0, "
    "BIN1, BIN2, BIN3, BIN4, BIN5, BIN6, BIN7, BIN8, BIN9, BIN10, BIN11, BIN12, BIN13, BIN14, BIN15,  VER";

constexpr uint8_t kChipIdIndex = 29;
constexpr uint32_t kReleaseMs = 5000;
constexpr int kDone = 31;
constexpr int kFirstDoneStability = 17;
constexpr int kReleasedStability = 48;
// Normalised white bin above which a done image is too white to release.
constexpr int kMaxWhiteBin = 83;
constexpr int kFullPhaseTurn = 128;  // the phase is 7 bits
// Columns of the re-centred histogram window, in pixels.
constexpr int kRecentreLeft = 32;
constexpr int kRecentreRight = 95;

}  // namespace

CQVSGC::CQVSGC(const QVGainControlSetup& setup) : CQVBaseGainControl(setup, kInfoLog, kInfoHeader) {
    m_state.bestPhase = 64;
    if (m_record) m_state.pinFlags = m_record->pinFlags;
    QVSGCReset(m_state);
}

CQVSGC::~CQVSGC() { QVGainControlFlushInfoLog(); }

uint8_t CQVSGC::ChipId() const { return m_chip.GetValue(0x80 | kChipIdIndex); }

bool CQVSGC::IsPinned(uint8_t field) const {
    return m_record && field < kQVFieldDescriptorCount && m_record->fields[field].pinned != 0;
}

void CQVSGC::QVGainControlDoFingerOffReset() {
    qvtrace::sensor.text(QV_TRACE_INFO, "CQVSGC::QVGainControlDoFingerOffReset() Calling SGCReset().");
    m_releaseDeadline = 0;
    m_first31 = false;
    m_recentre = true;
    if (ChipId() < 67) m_state.phase = 10;
    QVSGCReset(m_state);
    ApplyState();
}

void CQVSGC::QVGainControlRestoreFrequency() {
    if (!IsPinned(QV_FIELD_FREQUENCY)) SetNominalFrequency();
}

// The chip's frequency setter moves the phase to the new frequency's default;
// a pinned phase stays, so the frequency field is then written on its own.
void CQVSGC::SetNominalFrequency() {
    const uint8_t nominal = m_chip.GetNominalFrequency();
    QVFieldDescriptor field{};
    if (IsPinned(QV_FIELD_PHASE) && m_chip.GetFieldDescriptor(QV_FIELD_FREQUENCY, field) == QV_OK) {
        m_chip.QVSetRegisterBits(uint8_t(0x80 | field.registerNumber), field.mask, field.shift, nominal);
    } else {
        m_chip.SetFrequency(nominal);
    }
}

void CQVSGC::QVGainControlRun(uint32_t, QVImageItem& item, bool) {
    QVSGCNormalise(item.histogram, m_state.bins);
    if (m_record) m_state.pinFlags = m_record->pinFlags;
    m_stateCode = m_state.step;
    m_stability = QVSGCRunStep(m_state);
    QVGainControlPostMonitorRecord(item);

    if (m_recentre) {
        if (m_chip.IsHistogramModeSet()) Recentre(item);
        m_recentre = false;
    }
    // A phase search that has turned the phase once round without finding
    // the finger's dark pixels searches a band the finger does not cover
    // (chosen on a frame that showed none of it), and would go on until the
    // finger lifts: the controller starts over on the whole window.
    const bool searching = m_stateCode == QVSGCStep::PhaseSearchStart && m_state.step == QVSGCStep::PhaseSearchStart;
    m_searchFrames = searching ? m_searchFrames + 1 : 0;
    if (m_searchFrames >= kFullPhaseTurn / std::max(1, std::abs(int(m_state.phaseStep)))) {
        qvtrace::sensor.text(QV_TRACE_WARNING,
                         "CQVSGC::QVGainControlRun() No finger in the histogram band. Calling SGCReset().");
        m_searchFrames = 0;
        QVSGCReset(m_state);
        m_chip.SetupHistogramMode();
        m_recentre = true;
    }

    const uint32_t now = plat::tickCount();
    if (m_stability < kDone) {
        item.stabilityCode = 0;
        if (m_stability == 1) {
            m_chip.SetupHistogramMode();
            m_recentre = true;
        }
    } else if (!m_first31) {
        m_first31 = true;
        m_releaseDeadline = now + kReleaseMs;
        item.stabilityCode = kFirstDoneStability;
        qvtrace::sensor.text(QV_TRACE_INFO, "CQVSGC::QVGainControlRun() First 31 received.");
    } else if (m_state.bins[0] <= kMaxWhiteBin) {
        item.stabilityCode = kReleasedStability;
        m_releaseDeadline = now;
    } else if (int32_t(now - m_releaseDeadline) < 0) {
        qvtrace::sensor.text(QV_TRACE_INFO, "CQVSGC::QVGainControlRun() Image is too white. Calling SGCReset().");
        item.stabilityCode = 0;
        QVSGCReset(m_state);
    } else {
        qvtrace::sensor.text(QV_TRACE_INFO,
                         "CQVSGC::QVGainControlRun() Image is still too white, but releasing it anyway.");
        item.stabilityCode = kReleasedStability;
    }

    ++item.agcPuntCount;
    qvtrace::sensor.dword(QV_TRACE_INFO, "CQVSGC::QVGainControlRun() SGC stability -", uint32_t(m_stability));
    qvtrace::sensor.dword(QV_TRACE_INFO, "CQVSGC::QVGainControlRun() Image stability -",
                          uint32_t(item.stabilityCode));
    ApplyState();
}

// The single band of the window whose white count, four times over, comes
// nearest the whole window's; the upper band on a tie.
void CQVSGC::Recentre(const QVImageItem& item) {
    const int top = m_chip.GetHistogramWindowTop();
    const int bottom = std::min<int>(m_chip.GetHistogramWindowBottom(), 15);
    int best = top;
    long bestDistance = -1;
    for (int band = bottom; band >= top; --band) {
        const long distance = std::labs(4L * item.bandHistograms[band * 16] - long(item.histogram[0]));
        if (bestDistance < 0 || distance <= bestDistance) {
            best = band;
            bestDistance = distance;
        }
    }
    m_chip.SetHistogramWindow(best, best, kRecentreLeft, kRecentreRight);
    m_chip.SetHistogramControlBit(false);
}

QVSGCReferences QVSGCReferencesForChip(int refHigh, int refLow, uint8_t chipId) {
    if (chipId > 68) return {uint8_t(refHigh & 0x7F), uint8_t(refLow & 0x7F)};
    int high = std::clamp((refHigh + 2) / 4, 0, 31);
    int low = std::clamp((refLow + 2) / 4, 0, 31);
    if (high <= low) {
        low = std::min(low, 30);
        high = low + 1;
    }
    return {uint8_t(high), uint8_t(low)};
}

void CQVSGC::ApplyState() {
    const SGCState& s = m_state;
    if (!IsPinned(QV_FIELD_FREQUENCY)) SetNominalFrequency();
    if (!IsPinned(QV_FIELD_DRIVE)) m_chip.SetDrive(uint8_t(s.drive));
    m_chip.SetOffset(0);
    if (!IsPinned(QV_FIELD_PHASE)) m_chip.SetPhase(uint8_t(s.phase & 0x7F));
    const uint8_t id = ChipId();
    const QVSGCReferences refs = QVSGCReferencesForChip(s.refHigh, s.refLow, id);
    if (!IsPinned(QV_FIELD_REF_HIGH)) m_chip.SetRefHigh(refs.high);
    if (!IsPinned(QV_FIELD_REF_LOW)) m_chip.SetRefLow(refs.low);
    const int gain1 = s.gain > 3 ? 3 : s.gain;
    const int gain2 = s.gain > 3 ? s.gain - 3 : 0;
    if (!IsPinned(QV_FIELD_GAIN1)) m_chip.SetGain1(uint8_t(gain1));
    if (!IsPinned(QV_FIELD_GAIN2)) m_chip.SetGain2(uint8_t(gain2));
    if (!IsPinned(QV_FIELD_Z)) m_chip.SetZ(id > 66 ? 0 : 1);
}

void CQVSGC::QVGainControlPostMonitorRecord(const QVImageItem& item) {
    QVGainControlLogInfo(item);
    QVAppendRegistersLog(item);
    QVAGCMonitorRecord* record = QVNewMonitorRecord(item, 16);
    if (!record) return;
    // A pinned setting shows what the chip has, not the state's idea of it.
    SGCState shown = m_state;
    const bool fineReferences = ChipId() > 68;
    if (IsPinned(QV_FIELD_GAIN1) || IsPinned(QV_FIELD_GAIN2))
        shown.gain = int8_t(m_chip.GetGain1(false) + m_chip.GetGain2(false));
    if (IsPinned(QV_FIELD_PHASE)) shown.phase = int8_t(m_chip.GetPhase(false) & 0x7F);
    if (IsPinned(QV_FIELD_REF_HIGH)) shown.refHigh = int8_t(m_chip.GetRefHigh(false) * (fineReferences ? 1 : 4));
    if (IsPinned(QV_FIELD_REF_LOW)) shown.refLow = int8_t(m_chip.GetRefLow(false) * (fineReferences ? 1 : 4));
    std::memcpy(&record->sgcState, &shown, sizeof shown);
    QVQueueMonitorRecord(record);
}

void CQVSGC::QVGainControlLogInfo(const QVImageItem& item) {
    if (!logging()) return;
    const int8_t* n = m_state.bins;
    char line[512];
    const int length = std::snprintf(
        line, sizeof line,
        "%s, %8x, %5d, %3d, %3d, %3d, %3d, %3d, %3d, %3d, %3d, %1d, 0x%04x,    %02d,    %1d,    %1d, %4d, %4d, %4d, "
        "%4d, %4d, %4d, %4d, %4d, %4d, %4d,  %4d,  %4d,  %4d,  %4d,  %4d,  %4d,  %s",
        QVGetTimeStamp(), plat::tickCount(), int(item.frameNumber), item.frequency, item.phase, item.drive,
        item.gain1, item.gain2, item.offset, item.referenceHigh, item.referenceLow, int(item.zBit),
        unsigned(uint32_t(m_stateCode) & 0xFFFF), m_stability, m_chip.GetHistogramWindowTop(),
        m_chip.GetHistogramWindowBottom(), n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11],
        n[12], n[13], n[14], n[15], kQVSGCVersionText);
    if (length > 0) m_info.Append(std::string_view(line, std::min<std::size_t>(length, sizeof line - 1)), logDirectory());
}

void CQVSGC::QVGainControlFlushInfoLog() { m_info.Flush(logDirectory()); }
