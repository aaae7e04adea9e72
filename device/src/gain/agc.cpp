// The AGC on the chip: the stability code, one frame's work (strength,
// offset, the reference loops and their persistence rules), the bulk
// impedance, the info log and the monitor record.
#include "device/gain/agc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/etrace.h"
#include "core/registry/registry_key.h"
#include "device/chips/base_chip.h"
#include "device/gain/monitor_record.h"
#include "plat/clock.h"

namespace {

constexpr const char* kInfoLog = "AGCInfoLog.txt";
constexpr const char* kInfoHeader =
    "         TID,     TICK, FRAME, FRQ, PHS, DRV, GA1, GA2, OFF, RFH, RFL, Z, BIN0, BIN1, BIN2, BIN3, BIN4, BIN5, "
    "BIN6, BIN7";
constexpr const char* kTuningKey = "Software\\Quorvanel\\Norvik";
constexpr const char* kTuningSubkey = "AGCCP";

constexpr int kBins = 8;
constexpr int kBimodalCode = 16;
constexpr int kKeepBelowCode = 24;
constexpr int kMaxReference = 31;
// Persistence: a reference this many frames at its limit hands the work on.
constexpr int kPersistFrames = 2;
constexpr int kRefHighTop = 29, kRefHighBottom = 12, kRefLowTop = 20;
constexpr int kMinOffset = 7, kMaxOffset = 31;
constexpr int kFirstOffsetPosition = 1, kLastOffsetPosition = 9;

constexpr int kDriveFactor[4] = {3, 10, 20, 40};
constexpr double kImpedanceDriveFactor[4] = {16.5, 33.0, 66.0, 132.0};
constexpr double kBinWeight[kBins] = {0.063, 0.188, 0.313, 0.438, 0.563, 0.688, 0.813, 0.938};
// (gain 2 or gain 1, drive) by position, and (gain 2, gain 1).
constexpr uint8_t kGainDrivePairs[8][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}};
constexpr uint8_t kGainGainPairs[7][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}};

void Push(int (&ring)[3], int value) {
    ring[2] = ring[1];
    ring[1] = ring[0];
    ring[0] = value;
}

}  // namespace

// The item's 8 bins as the controllers read them.
struct CQVAGC::Shares {
    explicit Shares(const uint16_t* bins) {
        for (int i = 0; i < kBins; ++i) {
            b[i] = bins[i];
            sum += bins[i];
        }
        int m1 = 0;
        for (int i = 1; i < kBins; ++i)
            if (b[i] > b[m1]) m1 = i;
        int m2 = m1 == 0 ? 1 : 0;
        for (int i = 0; i < kBins; ++i)
            if (i != m1 && b[i] > b[m2]) m2 = i;
        darkMode = std::max(m1, m2);
        brightMode = std::min(m1, m2);
    }
    int Of(long part) const { return sum ? int(part * 100 / sum) : 0; }
    int Share(int i) const { return Of(b[i]); }
    int Dark(int from) const {
        long part = 0;
        for (int i = std::clamp(from, 0, kBins - 1); i < kBins; ++i) part += b[i];
        return Of(part);
    }
    int Bright(int to) const {
        long part = 0;
        for (int i = 0; i <= std::clamp(to, 0, kBins - 1); ++i) part += b[i];
        return Of(part);
    }

    long b[kBins] = {};
    long sum = 0;
    int darkMode = 0, brightMode = 0;
};

QVAGCTuning QVReadAGCTuning() {
    QVAGCTuning t;
    CQVRegistryKey key(kTuningKey, HKEY_LOCAL_MACHINE);
    auto get = [&](const char* name, uint32_t fallback) { return key.QVGetDWORD(kTuningSubkey, name, fallback); };
    t.minModeBinPct = std::min<uint32_t>(get("MinModeBinPct", 5), 100);
    t.minBimodalDistPct = std::min<uint32_t>(get("MinBimodalDistPct", 20), 100);
    t.maxFrameCount = std::clamp<uint32_t>(get("MaxAGCFrameCount", 10), 1, 1000);
    t.lowImpedanceCutoff = std::clamp(get("LowImpedanceCutoffX100", 85) / 100.0, 0.01, 100.0);
    t.highImpedanceCutoff = std::clamp(get("HighImpedanceCutoffX100", 400) / 100.0, 0.01, 100.0);
    t.dynamicLoopGain = get("DoDynamicADLoopGain", 1) != 0;
    return t;
}

CQVAGC::CQVAGC(const QVGainControlSetup& setup, const QVAGCTuning& tuning)
    : CQVBaseGainControl(setup, kInfoLog, kInfoHeader), m_tuning(tuning) {
    if (m_record) {
        m_savedRefHigh = m_record->fields[QV_FIELD_REF_HIGH];
        m_savedRefLow = m_record->fields[QV_FIELD_REF_LOW];
    }
    m_hiLoop.current = m_savedRefHigh.loopGain;
    m_loLoop.current = m_savedRefLow.loopGain;
}

CQVAGC::~CQVAGC() { QVGainControlFlushInfoLog(); }

bool CQVAGC::Enabled(uint8_t id) const { return m_record && (m_record->fields[id].flags & QV_FIELD_ENABLED); }

int CQVAGC::SignalStrength(int gain1, int gain2, int drive) const {
    const bool coarse = m_chip.SupportsCoarseAdjust() != 0;
    auto factor = [coarse](int g) { return g == 3 && !coarse ? 10 : 2 << std::clamp(g, 0, 3); };
    return factor(gain1) * kDriveFactor[drive & 3] * factor(gain2) / 10;
}

uint8_t CQVAGC::QVGainControlGetStability(const uint16_t (&bins)[16]) {
    if (!m_record) return 0;
    const Shares s(bins);
    const int dark = s.Dark(m_record->fields[QV_FIELD_GAIN1].target);
    const int bright = s.Bright(m_record->fields[QV_FIELD_OFFSET].target);
    const int lower = s.Bright(3), upper = s.Dark(4);
    const int minMode = int(m_tuning.minModeBinPct), minHalf = int(m_tuning.minBimodalDistPct);
    int code = dark > minMode && bright > minMode && lower > minHalf && upper > minHalf ? kBimodalCode : 0;
    auto term = [](int error) { return std::abs(error) < 32 ? (31 - std::abs(error)) / 4 : 0; };
    code += 1 + term(m_record->fields[QV_FIELD_REF_LOW].error) + term(m_record->fields[QV_FIELD_REF_HIGH].error);
    if (m_frameCount > m_tuning.maxFrameCount) code |= kQVAGCFrameLimitBit;

    uint8_t& kept = m_record->presets.bestStability;
    if (!(kept != 0 && code < kept && code < kKeepBelowCode)) kept = uint8_t(code);
    m_lastStability = uint8_t(code);
    return uint8_t(code);
}

void CQVAGC::QVGainControlRun(uint32_t, QVImageItem& item, bool histogramMode) {
    ++m_frameCount;
    QVGainControlPostMonitorRecord(item);
    if (!m_record) return;
    const Shares s(item.histogram);
    QVFieldDescriptor* fields = m_record->fields;

    m_record->agcStability = uint8_t(item.stabilityCode);
    m_record->agcDarkModeIndex = uint8_t(s.darkMode);
    m_record->agcBrightModeIndex = uint8_t(s.brightMode);
    m_record->agcDarkShare = uint8_t(s.Dark(s.darkMode));
    m_record->agcBrightShare = uint8_t(s.Bright(s.brightMode));

    Impedance(s);
    if (!histogramMode && Enabled(QV_FIELD_PHASE)) RunPhaseController();

    const int darkTail = s.Dark(fields[QV_FIELD_GAIN1].target);
    const int brightTail = s.Bright(fields[QV_FIELD_OFFSET].target);
    const int chipHigh = m_chip.GetRefHigh(false), chipLow = m_chip.GetRefLow(false);
    if (m_tuning.dynamicLoopGain) {
        Push(m_refHighRing, chipHigh);
        Push(m_refLowRing, chipLow);
        Push(m_darkRing, darkTail);
        Push(m_brightRing, brightTail);
        ++m_history;
    }

    const int oldStrength = SignalStrength(m_chip.GetGain1(false), m_chip.GetGain2(false), m_chip.GetDrive(false));
    bool strengthChanged = false;
    if (!m_coarseDone) {
        strengthChanged = SignalStrengthStep(fields[QV_FIELD_GAIN1].target - s.darkMode);
        if (fields[QV_FIELD_GAIN1].error == 0) m_coarseDone = true;
        if (strengthChanged) qvtrace::sensor.text(QV_TRACE_INFO, "Signal strength changed in coarse adjust controller");
    }
    // Offset steps taken this frame, towards a darker image.
    int offsetSteps = OffsetController(s.brightMode);
    bool offsetChanged = offsetSteps != 0;
    if (offsetChanged) qvtrace::sensor.text(QV_TRACE_INFO, "Offset changed in coarse adjust controller");

    int high = chipHigh, low = chipLow;
    m_highAtTop = high < kRefHighTop ? 0 : m_highAtTop + 1;
    m_highAtBottom = high > kRefHighBottom ? 0 : m_highAtBottom + 1;
    const bool strengthEnabled = Enabled(QV_FIELD_DRIVE) || Enabled(QV_FIELD_GAIN1) || Enabled(QV_FIELD_GAIN2);
    if (m_highAtTop > kPersistFrames) {
        if (strengthEnabled && SignalStrengthStep(-1)) {
            strengthChanged = true;
            qvtrace::sensor.text(QV_TRACE_INFO, "AGC: signal strength dropped: ref high at high trigger");
        }
        m_highAtTop = 0;
    } else if (m_highAtBottom > kPersistFrames) {
        if (strengthEnabled && SignalStrengthStep(+1)) {
            strengthChanged = true;
            qvtrace::sensor.text(QV_TRACE_INFO, "AGC: signal strength raised: ref high at low trigger");
        }
        m_highAtBottom = 0;
    }

    if (!strengthChanged && !offsetChanged) high = ReferenceLoop(true, high, darkTail, chipHigh, chipLow);

    m_lowAtZero = low == 0 ? m_lowAtZero + 1 : 0;
    m_lowAtTop = low >= kRefLowTop ? m_lowAtTop + 1 : 0;
    const bool coarse = m_chip.SupportsCoarseAdjust() != 0;
    // Ref low held at 0: still too much white, the offset darkens; held at
    // the top: it brightens.
    auto persistentStep = [&](int darker) {
        const int taken = Enabled(QV_FIELD_OFFSET) ? StepOffset(darker) : 0;
        offsetSteps += taken;
        return taken != 0;
    };
    if (m_lowAtZero > kPersistFrames) {
        if (persistentStep(+1)) {
            offsetChanged = true;
            qvtrace::sensor.text(QV_TRACE_INFO, coarse ? "AGC: ref low at low trigger: adjusted carrier null"
                         : "AGC: offset voltage raised: ref low at low trigger");
        }
        m_lowAtZero = 0;
    }
    if (m_lowAtTop > kPersistFrames) {
        if (persistentStep(-1)) {
            offsetChanged = true;
            qvtrace::sensor.text(QV_TRACE_INFO, coarse ? "AGC: ref low at high trigger: adjusted carrier null"
                         : "AGC: offset voltage lowered: ref low at high trigger");
        }
        m_lowAtTop = 0;
    }

    if (strengthChanged) {
        const int newStrength = SignalStrength(m_chip.GetGain1(false), m_chip.GetGain2(false), m_chip.GetDrive(false));
        const int ratio = oldStrength > 0 ? newStrength * 100 / oldStrength : 100;
        auto scale = [ratio](int& v) { v = v * ratio / 100; };
        scale(high);
        scale(low);
        for (int (*ring)[3] : {&m_refHighRing, &m_refLowRing})
            for (int& v : *ring) scale(v);
    }
    if (offsetChanged) {
        // Two reference steps for each step darker: one code, or one table entry.
        const int delta = 2 * offsetSteps;
        auto shift = [delta](int& v) { v = std::clamp(v + delta, 0, kMaxReference); };
        shift(high);
        shift(low);
        for (int (*ring)[3] : {&m_refHighRing, &m_refLowRing})
            for (int& v : *ring) shift(v);
    }
    if (!strengthChanged && !offsetChanged) low = ReferenceLoop(false, low, brightTail, chipHigh, chipLow);

    if (high != chipHigh || low != chipLow || low >= high) {
        if (strengthChanged || offsetChanged) {
            high = std::clamp(high, 13, 28);
            low = std::min(low, 19);
        }
        high = std::max(high, 10);
        low = std::min(low, 22);
        if (!strengthChanged && !offsetChanged) {
            const int crossedHigh = high + (chipLow - low) / 7;
            const int crossedLow = low + (chipHigh - high) / 7;
            if (crossedHigh != high || crossedLow != low) {
                QVETraceFormat(QV_TRACE_SENSOR_MGR, QV_TRACE_INFO,
                               "AGC: A/D Cross Compensation Adjustment - Hi: %d -> %d  Lo: %d -> %d", high, crossedHigh,
                               low, crossedLow);
                high = crossedHigh;
                low = crossedLow;
            }
        }
        high = std::clamp(high, 1, kMaxReference);
        low = std::clamp(low, 0, high - 1);
        if (Enabled(QV_FIELD_REF_HIGH)) m_chip.SetRefHigh(uint8_t(high));
        if (Enabled(QV_FIELD_REF_LOW)) m_chip.SetRefLow(uint8_t(low));
    }
}

// Walks the strength by `error` (at least one step its way when it is
// outside the dead band) over the settings the control record lets it move.
bool CQVAGC::SignalStrengthStep(int error) {
    QVFieldDescriptor& gain1Field = m_record->fields[QV_FIELD_GAIN1];
    const int mask = (Enabled(QV_FIELD_DRIVE) ? 1 : 0) | (Enabled(QV_FIELD_GAIN2) ? 2 : 0) |
                     (Enabled(QV_FIELD_GAIN1) ? 4 : 0);
    if (mask == 0) return false;
    gain1Field.error = int8_t(std::clamp(error, -128, 127));
    if (std::abs(error) <= gain1Field.deadBand) return false;
    int step = gain1Field.loopGain * error / 100;
    if (step == 0) step = error > 0 ? 1 : -1;

    const int g1 = m_chip.GetGain1(false), g2 = m_chip.GetGain2(false), d = m_chip.GetDrive(false);
    const int strength = SignalStrength(g1, g2, d);
    const QVGainTables& tables = m_chip.gainTables();
    auto positionIn = [strength](const uint16_t* row, int count) {
        for (int i = 0; i < count; ++i)
            if (row[i] >= strength) return i;
        return count - 1;
    };
    int newG1 = g1, newG2 = g2, newD = d;
    switch (mask) {
        case 1: newD = std::clamp(d + step, 0, 3); break;
        case 2: newG2 = std::clamp(g2 + step, 0, 3); break;
        case 4: newG1 = std::clamp(g1 + step, 0, 3); break;
        case 3: {
            const int at = std::clamp(positionIn(tables.byGain[g1 & 3], 8) + step, 0, 7);
            newG2 = kGainDrivePairs[at][0];
            newD = kGainDrivePairs[at][1];
            break;
        }
        case 5: {
            const int at = std::clamp(positionIn(tables.byGain[g2 & 3], 8) + step, 0, 7);
            newG1 = kGainDrivePairs[at][0];
            newD = kGainDrivePairs[at][1];
            break;
        }
        case 6: {
            const int at = std::clamp(positionIn(tables.byDrive[d & 3], 7) + step, 0, 6);
            newG2 = kGainGainPairs[at][0];
            newG1 = kGainGainPairs[at][1];
            break;
        }
        default: {
            int at = 9;
            for (int i = 0; i < 10; ++i)
                if (tables.steps[i].strength >= strength) {
                    at = i;
                    break;
                }
            const auto& entry = tables.steps[std::clamp(at + step, 0, 9)];
            newG1 = entry.gain1;
            newG2 = entry.gain2;
            newD = entry.drive;
            break;
        }
    }
    if (newG1 == g1 && newG2 == g2 && newD == d) return false;
    if (newG1 != g1) m_chip.SetGain1(uint8_t(newG1));
    if (newG2 != g2) m_chip.SetGain2(uint8_t(newG2));
    if (newD != d) m_chip.SetDrive(uint8_t(newD));
    return true;
}

// Position of an offset in the coarse table (positions 1-9 are the ones
// the controller moves over); 0 for one not in it.
int CQVAGC::OffsetPosition(int offset) const {
    const uint8_t* table = m_chip.gainTables().coarseOffsets;
    for (int i = kFirstOffsetPosition; i <= kLastOffsetPosition; ++i)
        if (table[i] == offset) return i;
    return 0;
}

// Moves the offset `darker` steps towards a darker image (a negative count
// brightens) and returns the steps taken. On chips with coarse adjust the
// offset is the carrier null and a step is one position of the chip's
// offset table (positions 1-9), later entries nulling less of the carrier:
// the codes fall down the table. A code off the table, such as the reset
// value, first goes to the entry nearest to it in the step's direction,
// not to an end of the table. On the others the offset is a voltage and a
// step is one code up, within 7-31.
int CQVAGC::StepOffset(int darker) {
    const int was = m_chip.GetOffset(false);
    int now, taken;
    if (m_chip.SupportsCoarseAdjust()) {
        const uint8_t* table = m_chip.gainTables().coarseOffsets;
        int from = OffsetPosition(was), at = from;
        if (from == 0 && darker != 0) {
            // Darker is a lower code: the first entry below `was`, or above it when brighter.
            for (int i = kFirstOffsetPosition; i <= kLastOffsetPosition; ++i) {
                const bool beyond = darker > 0 ? table[i] < was : table[i] > was;
                const bool nearer = at == 0 || std::abs(table[i] - was) < std::abs(table[at] - was);
                if (beyond && nearer) at = i;
            }
            if (at == 0) return 0;  // already beyond the table's end that way
            from = darker > 0 ? at - 1 : at + 1;
        }
        at = std::clamp(from + darker, kFirstOffsetPosition, kLastOffsetPosition);
        now = table[at];
        taken = at - from;
    } else {
        now = std::clamp(was + darker, kMinOffset, kMaxOffset);
        taken = now - was;
    }
    if (now == was || m_chip.SetOffset(uint8_t(now)) != QV_OK) return 0;
    return taken;
}

// The bright mode belongs in the brightest bin: an error below 0 brightens.
int CQVAGC::OffsetController(int brightMode) {
    if (!Enabled(QV_FIELD_OFFSET)) return 0;
    QVFieldDescriptor& field = m_record->fields[QV_FIELD_OFFSET];
    const int error = field.target - brightMode;
    field.error = int8_t(error);
    if (std::abs(error) <= field.deadBand) return 0;
    const int step = field.loopGain * error / 100;
    return step != 0 ? StepOffset(step) : 0;
}

// One A/D reference loop: reference high on the dark tail, reference low on
// the bright tail.
int CQVAGC::ReferenceLoop(bool high, int value, int tailShare, int refHigh, int refLow) {
    const uint8_t id = high ? QV_FIELD_REF_HIGH : QV_FIELD_REF_LOW;
    if (!Enabled(id)) return value;
    QVFieldDescriptor& field = m_record->fields[id];
    const int error = field.target - tailShare;
    field.error = int8_t(std::clamp(error, -128, 127));
    const int gain = m_tuning.dynamicLoopGain ? DynamicLoopGain(high, field) : field.loopGain;
    (high ? m_hiLoop : m_loLoop).current = gain;
    QVETraceFormat(QV_TRACE_SENSOR_MGR, QV_TRACE_INFO,
                   high ? "AGC: AD Ref Loop Gain (HI) = %f" : "AGC: AD Ref Loop Gain (LO) = %f", gain / 100.0);
    if (std::abs(error) <= field.deadBand) return value;
    return std::clamp(value + std::max(refHigh - refLow, 8) * (gain * error / 100) / 100, 0, kMaxReference);
}

// The loop gain from how far the tail share moved for the last step of the
// reference, blended with the configured gain and the last two.
int CQVAGC::DynamicLoopGain(bool high, const QVFieldDescriptor& field) {
    LoopGain& loop = high ? m_hiLoop : m_loLoop;
    int gain = field.loopGain;
    if (m_history > 2) {
        const int* refs = high ? m_refHighRing : m_refLowRing;
        const int* tails = high ? m_darkRing : m_brightRing;
        const int refChange = refs[0] - refs[1];
        if (refChange != 0) {
            const double response = (tails[0] - tails[1]) / (refChange * 3.125);
            if (high ? response <= 0 : response >= 0) loop.response = response;
        }
        QVETraceFormat(QV_TRACE_SENSOR_MGR, QV_TRACE_INFO,
                       high ? "AGC: Effector response (HI) = %f" : "AGC: Effector response (LO) = %f", loop.response);
        const double calculated = high ? 1.0 / (loop.response - 0.1) : 1.0 / (loop.response + 0.1);
        QVETraceFormat(QV_TRACE_SENSOR_MGR, QV_TRACE_INFO, high ? "AGC: CalcGain (HI) = %f" : "AGC: CalcGain (LO) = %f",
                       calculated);
        gain = int(25.0 * (field.loopGain / 100.0 + loop.gains[0] / 200.0 + loop.gains[1] / 300.0 + calculated));
    }
    loop.gains[2] = loop.gains[1];
    loop.gains[1] = loop.gains[0];
    loop.gains[0] = gain;
    return gain;
}

void CQVAGC::Impedance(const Shares& s) {
    const int g1 = m_chip.GetGain1(false), g2 = m_chip.GetGain2(false), d = m_chip.GetDrive(false);
    const double high = m_chip.GetRefHigh(false), low = m_chip.GetRefLow(false), offset = m_chip.GetOffset(false);
    const double g = double(2 << (g2 & 3)) * double(2 << (g1 & 3));
    double sum = 0;
    for (int i = 0; i < kBins; ++i)
        sum += (((high - low) * kBinWeight[i] + low) * 3.3 - (4.0 - (offset + 1.0) / 4.0)) * s.Share(i) / g;
    // An empty histogram, or references and offset that leave no signal,
    // measure nothing: the last estimate stands.
    if (!(sum > 0)) {
        qvtrace::sensor.text(QV_TRACE_INFO, "AGC: Bulk impedance not measured");
        return;
    }
    m_impedance = kImpedanceDriveFactor[d & 3] / sum;
    QVETraceFormat(QV_TRACE_SENSOR_MGR, QV_TRACE_INFO, "AGC: Bulk impedance = %f", m_impedance);
}

void CQVAGC::QVGainControlPostMonitorRecord(const QVImageItem& item) {
    QVGainControlLogInfo(item);
    QVAGCMonitorRecord* record = QVNewMonitorRecord(item, kBins);
    if (!record) return;
    record->stabilityCode = item.stabilityCode;
    record->dampnessPercent = uint16_t(m_moist.percent);
    record->refHighLoopGain = m_hiLoop.current / 100.0;
    record->refLowLoopGain = m_loLoop.current / 100.0;
    record->bulkImpedance = m_impedance;
    QVQueueMonitorRecord(record);
}

void CQVAGC::QVGainControlLogInfo(const QVImageItem& item) {
    if (!logging()) return;
    const Shares s(item.histogram);
    char line[256];
    const int length = std::snprintf(
        line, sizeof line,
        "%s, %8x, %5d, %3d, %3d, %3d, %3d, %3d, %3d, %3d, %3d, %1d, %4d, %4d, %4d, %4d, %4d, %4d, %4d, %4d",
        QVGetTimeStamp(), plat::tickCount(), int(item.frameNumber), item.frequency, item.phase, item.drive, item.gain1,
        item.gain2, item.offset, item.referenceHigh, item.referenceLow, int(item.zBit), s.Share(0), s.Share(1),
        s.Share(2), s.Share(3), s.Share(4), s.Share(5), s.Share(6), s.Share(7));
    if (length > 0)
        m_info.Append(std::string_view(line, std::min<std::size_t>(length, sizeof line - 1)), logDirectory());
}

void CQVAGC::QVGainControlFlushInfoLog() { m_info.Flush(logDirectory()); }
