// The AGC's slower loops: the phase on the reported dampness, the
// measurement frequency on a punt, and the start of a transaction from the
// presets.
#include <algorithm>
#include <cstdio>

#include "core/etrace.h"
#include "device/chips/base_chip.h"
#include "device/gain/agc.h"

namespace {

constexpr int kPhaseStep[8] = {0, 1, 1, 1, 2, 2, 0, 0};
constexpr int kMinPhase = 1, kMaxPhase = 9;
// A phase jump larger than this starts the histogram window over.
constexpr int kMaxQuietJump = 3;
constexpr uint8_t kPhaseOnlyFrequency = 2;  // chips without phase adjust
constexpr uint8_t kLowestFrequency = 1, kHighestFrequency = 4;
constexpr int16_t kDroppedRefHighLoopGain = -90, kDroppedRefLowLoopGain = 120;

}  // namespace

int CQVAGC::PhaseRegister(int normalised) const {
    if (!m_chip.SupportsPhaseAdjust()) return normalised;
    const uint8_t frequency = m_chip.GetFrequency(false);
    return m_chip.GetDefaultPhase(frequency) - (kQVAGCCentrePhase - normalised) * kPhaseStep[frequency & 7];
}

void CQVAGC::PhaseReset() {
    m_chip.SetPhase(m_chip.GetDefaultPhase(m_chip.GetFrequency(false)));
    m_phase = {};
}

void CQVAGC::QVGainControlSetMoistPct(uint32_t percent, uint32_t measuredAt) {
    m_moist.percent = percent;
    m_moist.phaseRegister = measuredAt & 0xFF;
    m_moist.frequency = (measuredAt >> 8) & 0xFF;
}

// Moves the phase to where fewer blocks come out bad, judging each move by
// the next report taken at the new phase.
void CQVAGC::RunPhaseController() {
    m_phaseDecision = "";
    const uint8_t frequency = m_chip.GetFrequency(false);
    if (!m_chip.SupportsPhaseAdjust() && frequency != kPhaseOnlyFrequency) return;
    if (m_phase.pending) {
        if (m_moist.phaseRegister != uint32_t(PhaseRegister(m_phase.P) & 0xFF) || m_moist.frequency != frequency)
            return;
        m_phase.pending = false;
    }
    QVFieldDescriptor& field = m_record->fields[QV_FIELD_PHASE];
    const int error = std::max(0, int(m_moist.percent) - field.target);
    field.error = int8_t(std::min(error, 127));
    const int band = field.deadBand, G = field.loopGain;
    auto record = [&] {
        m_phase.errors[2] = m_phase.errors[1];
        m_phase.errors[1] = m_phase.errors[0];
        m_phase.errors[0] = error;
    };
    const int P = m_phase.P, Pp = m_phase.Pp, D = m_phase.moves[0];
    auto up = [&](int from, int e) { return from + G * e / 100; };
    auto down = [&](int from, int e) { return from - G * e / 100; };

    switch (m_phase.state) {
        case 0:
            if (error > band) m_phase.state = 1;
            return;
        case 1:
            if (error <= band) return;
            m_phase.state = 2;
            record();
            if (P <= 5)
                SetNormalisedPhase(up(P, error), "AGC: phase += G * Error");
            else
                SetNormalisedPhase(down(P, error), "AGC: phase -= G * Error");
            return;
        default: break;
    }

    record();
    const int E = m_phase.errors[0], Ep = m_phase.errors[1];
    if (E == Ep) return;
    const bool worse = E > Ep;
    if (D <= 2 && worse) {
        if (Pp == 1) {
            SetNormalisedPhase(Pp + 1, "AGC: phase = phase[prev] + 1");
        } else if (Pp <= 5) {
            if (E > band) SetNormalisedPhase(down(Pp, Ep), "AGC: phase = phase[prev] - G * Error[prev]");
        } else if (Pp <= 8) {
            if (E > band) SetNormalisedPhase(up(Pp, Ep), "AGC: phase = phase[prev] + G * Error[prev]");
        } else {
            SetNormalisedPhase(Pp - 1, "AGC: phase = phase[prev] - 1");
        }
    } else if (D <= 2) {
        if (D > 0) {
            if (P <= 8)
                SetNormalisedPhase(up(P, E), "AGC: phase += G * Error");
            else
                m_phaseDecision = "AGC: no phase change performed";
        } else if (D < 0) {
            if (P == 1)
                m_phaseDecision = "AGC: no phase change performed";
            else
                SetNormalisedPhase(down(P, E), "AGC: phase -= G * Error");
        }
    } else if (!worse) {
        if (E <= band) return;
        if (P == 1)
            SetNormalisedPhase(up(P, E), "phase += G * Error");
        else if (P <= 4)
            SetNormalisedPhase(down(P, E), "phase -= G * Error");
        else if (P <= 8)
            SetNormalisedPhase(up(P, E), "AGC: phase += G * Error");
        else
            SetNormalisedPhase(down(P, E), "AGC: phase -= G * Error");
    } else {
        if (Pp <= 4) {
            SetNormalisedPhase(Pp + 1, "AGC: phase = phase[prev] + 1");
        } else if (Pp <= 7) {
            if (E > band) SetNormalisedPhase(up(Pp, Ep), "AGC: phase = phase[prev] + G * Error[prev]");
        } else {
            SetNormalisedPhase(Pp - 1, "AGC: phase = phase[prev] - 1");
        }
    }
}

void CQVAGC::SetNormalisedPhase(int n, const char* why) {
    m_phaseDecision = why;
    qvtrace::sensor.text(QV_TRACE_INFO, why);
    n = std::clamp(n, kMinPhase, kMaxPhase);
    const int was = m_phase.P;
    m_phase.moves[2] = m_phase.moves[1];
    m_phase.moves[1] = m_phase.moves[0];
    m_phase.moves[0] = n - was;
    m_phase.Pp = was;
    m_phase.P = n;
    qvtrace::sensor.dword(QV_TRACE_INFO, "AGC: Current error = ", uint32_t(m_phase.errors[0]));
    qvtrace::sensor.dword(QV_TRACE_INFO, "AGC: Normalized Phase = ", uint32_t(n));
    if (n == was) return;
    if (std::abs(n - was) > kMaxQuietJump) m_chip.SetupHistogramMode();
    m_phase.pending = true;
    const int value = PhaseRegister(n);
    qvtrace::sensor.dword(QV_TRACE_INFO, "AGC: Setting phase register value to: ", uint32_t(value));
    m_chip.SetPhase(uint8_t(value));
}

int CQVAGC::QVGainControlCheckFrequency() {
    qvtrace::sensor.text(QV_TRACE_INFO, "AGC: Change frequency requested");
    m_frameCount = 0;
    if (!Enabled(QV_FIELD_FREQUENCY)) {
        qvtrace::sensor.text(QV_TRACE_INFO, "AGC: Frequency controller is OFF, returning");
        return 0;
    }
    const uint8_t frequency = m_chip.GetFrequency(false);
    uint8_t next = frequency;
    if (m_impedance < m_tuning.lowImpedanceCutoff) {
        qvtrace::sensor.text(QV_TRACE_INFO, "AGC: Bulk impedance indicates finger may be damp, lowering freq.");
        if (frequency > kLowestFrequency) next = uint8_t(frequency - 1);
    } else if (m_impedance > m_tuning.highImpedanceCutoff) {
        qvtrace::sensor.text(QV_TRACE_INFO, "AGC: Bulk impedance indicates finger may be dry, raising freq.");
        if (frequency < kHighestFrequency) next = uint8_t(frequency + 1);
    } else {
        qvtrace::sensor.text(QV_TRACE_INFO, "AGC: Bulk impedance indicates finger is normal, no freq. change");
    }
    if (next == frequency) return 0;

    m_frequencyChanged = true;
    qvtrace::sensor.dword(QV_TRACE_INFO, "AGC: Changing measurement frequency bits to:", next);
    m_chip.SetFrequency(next);
    QVAnalogPresets presets{};
    QVGainControlGetRegisterSnapshot(presets, true);
    struct {
        uint8_t field;
        QVStatus (CQVBaseFingerprintChip::*set)(uint8_t);
        uint8_t value;
    } const writes[] = {
        {QV_FIELD_DRIVE, &CQVBaseFingerprintChip::SetDrive, presets.drive},
        {QV_FIELD_GAIN1, &CQVBaseFingerprintChip::SetGain1, presets.gain1},
        {QV_FIELD_GAIN2, &CQVBaseFingerprintChip::SetGain2, presets.gain2},
        {QV_FIELD_OFFSET, &CQVBaseFingerprintChip::SetOffset, presets.offset},
        {QV_FIELD_REF_HIGH, &CQVBaseFingerprintChip::SetRefHigh, presets.referenceHigh},
        {QV_FIELD_REF_LOW, &CQVBaseFingerprintChip::SetRefLow, presets.referenceLow},
    };
    for (const auto& w : writes)
        if (Enabled(w.field)) (m_chip.*w.set)(w.value);
    if (Enabled(QV_FIELD_PHASE)) PhaseReset();
    m_frameCount = 0;
    if (next > m_chip.GetNominalFrequency() && !m_tuning.dynamicLoopGain) {
        qvtrace::sensor.text(QV_TRACE_INFO, "AGC: Dropping reference hi/low loop gains");
        m_record->fields[QV_FIELD_REF_HIGH].loopGain = kDroppedRefHighLoopGain;
        m_record->fields[QV_FIELD_REF_LOW].loopGain = kDroppedRefLowLoopGain;
    }
    m_record->presets.bestStability = 0;
    return 1;
}

void CQVAGC::QVGainControlBeginTransaction() {
    qvtrace::sensor.text(QV_TRACE_INFO, "AGC: Transaction start");
    m_frameCount = 0;
    m_moist = {};
    m_frequencyChanged = false;
    m_coarseDone = false;
    QVGainControlInitPhaseAndFreq();
    QVGainControlApplyPresets();
    if (m_record) {
        m_record->fields[QV_FIELD_REF_HIGH].loopGain = m_savedRefHigh.loopGain;
        m_record->fields[QV_FIELD_REF_LOW].loopGain = m_savedRefLow.loopGain;
        // The last finger's reference errors say nothing of this one: the
        // first frame is graded on its histogram alone.
        m_record->fields[QV_FIELD_REF_HIGH].error = kQVAGCNoReferenceError;
        m_record->fields[QV_FIELD_REF_LOW].error = kQVAGCNoReferenceError;
    }
}

void CQVAGC::QVGainControlInitPhaseAndFreq() {
    if (!m_record) {
        qvtrace::sensor.text(QV_TRACE_INFO, "QVGainControlInitPhaseAndFreq: No m_ptsControlRec");
        return;
    }
    const uint8_t nominal = m_chip.GetNominalFrequency();
    if (Enabled(QV_FIELD_FREQUENCY) && m_chip.GetFrequency(false) != nominal) {
        m_chip.SetFrequency(nominal);
        qvtrace::sensor.text(QV_TRACE_INFO, "AGC: Reset frequency setting");
    }
    if (Enabled(QV_FIELD_PHASE)) PhaseReset();
}

// The presets are the chip's own reset settings at its nominal frequency.
void CQVAGC::QVGainControlApplyPresets() {
    if (!m_record) return;
    QVAnalogPresets& p = m_record->presets;
    const uint8_t nominal = m_chip.GetNominalFrequency();
    p.valid = 1;
    p.bestStability = 0;
    p.frequency = nominal;
    p.phase = m_chip.GetDefaultPhase(nominal);
    p.drive = m_chip.GetDrive(true);
    p.gain1 = m_chip.GetGain1(true);
    p.gain2 = m_chip.GetGain2(true);
    p.offset = m_chip.GetOffset(true);
    p.referenceHigh = m_chip.GetRefHigh(true);
    p.referenceLow = m_chip.GetRefLow(true);
    p.zBit = m_chip.GetZ(true);

    struct {
        uint8_t field;
        QVStatus (CQVBaseFingerprintChip::*set)(uint8_t);
        uint8_t value;
    } const writes[] = {
        {QV_FIELD_PHASE, &CQVBaseFingerprintChip::SetPhase, p.phase},
        {QV_FIELD_FREQUENCY, &CQVBaseFingerprintChip::SetFrequency, p.frequency},
        {QV_FIELD_DRIVE, &CQVBaseFingerprintChip::SetDrive, p.drive},
        {QV_FIELD_GAIN1, &CQVBaseFingerprintChip::SetGain1, p.gain1},
        {QV_FIELD_GAIN2, &CQVBaseFingerprintChip::SetGain2, p.gain2},
        {QV_FIELD_OFFSET, &CQVBaseFingerprintChip::SetOffset, p.offset},
        {QV_FIELD_REF_HIGH, &CQVBaseFingerprintChip::SetRefHigh, p.referenceHigh},
        {QV_FIELD_REF_LOW, &CQVBaseFingerprintChip::SetRefLow, p.referenceLow},
    };
    for (const auto& w : writes)
        if (Enabled(w.field)) (m_chip.*w.set)(w.value);
}

void CQVAGC::QVGainControlRestoreFrequency() {
    if (Enabled(QV_FIELD_FREQUENCY)) m_chip.SetFrequency(m_chip.GetNominalFrequency());
}
