#pragma once
// The gain controller of the chips with 8-bin histograms ("AGC"). Each frame
// it grades the histogram with a stability code, estimates the finger's bulk
// impedance and steers the chip's analog settings towards a histogram with
// its dark mode in the darkest bin, its bright mode in the brightest and
// about 30% in each end bin:
//   signal strength (gain 1, gain 2, drive) on the dark mode, until the dark
//     mode first sits on its target in a transaction;
//   the offset (the carrier null) on the bright mode;
//   reference high and low on the dark and bright tails, with loop gains
//     that adapt to the chip's response, and with three-frame persistence
//     rules that hand the work to the strength or the offset when a
//     reference is stuck at a limit;
//   the phase on the dampness the operations side reports (bad blocks);
//   the measurement frequency, on request, by the impedance.
// Every transaction starts again from the control record's presets.
//
// Driven by the sensor thread of its input stream only.
#include <cstdint>

#include "device/gain/gain_control.h"

// "Software\Quorvanel\Norvik\AGCCP" (HKLM), read once per controller; a
// missing value is written back with its default.
struct QVAGCTuning {
    uint32_t minModeBinPct = 5;       // each end bin above it for a bimodal frame
    uint32_t minBimodalDistPct = 20;  // each histogram half above it
    uint32_t maxFrameCount = 10;      // frames of a transaction before bit 0x20
    double lowImpedanceCutoff = 0.85;
    double highImpedanceCutoff = 4.0;
    bool dynamicLoopGain = true;
};
// Out-of-range values are brought into range: frame counts 1-1000,
// cut-offs 0.01-100, percentages at most 100.
QVAGCTuning QVReadAGCTuning();

inline constexpr uint8_t kQVAGCFrameLimitBit = 0x20;
// A reference error too large to count: none measured yet.
inline constexpr int8_t kQVAGCNoReferenceError = 127;

// The normalised phase of the phase controller: 1-9, 6 the frequency's
// default phase.
inline constexpr int kQVAGCCentrePhase = 6;

class CQVAGC final : public CQVBaseGainControl {
public:
    explicit CQVAGC(const QVGainControlSetup& setup, const QVAGCTuning& tuning = QVReadAGCTuning());
    // Flushes the info log.
    ~CQVAGC() override;

    int QVGainControlKind() const override { return kQVAGCController; }
    void QVGainControlDoFingerOffReset() override {}
    uint8_t QVGainControlGetStability(const uint16_t (&bins)[16]) override;
    void QVGainControlRun(uint32_t frameCounter, QVImageItem& item, bool histogramMode) override;
    void QVGainControlBeginTransaction() override;
    void QVGainControlEndTransaction() override {}
    // The punt: 1 when the frequency moved (the stream then starts over).
    int QVGainControlCheckFrequency() override;
    // `percent`: bad blocks; `measuredAt`: frequency * 256 + phase register.
    void QVGainControlSetMoistPct(uint32_t percent, uint32_t measuredAt) override;
    void QVGainControlInitPhaseAndFreq() override;
    void QVGainControlApplyPresets() override;
    void QVGainControlRestoreFrequency() override;
    void QVGainControlPostMonitorRecord(const QVImageItem& item) override;
    void QVGainControlLogInfo(const QVImageItem& item) override;
    void QVGainControlFlushInfoLog() override;

    double bulkImpedance() const { return m_impedance; }
    uint16_t frameCount() const { return m_frameCount; }
    int normalisedPhase() const { return m_phase.P; }
    bool phaseChangePending() const { return m_phase.pending; }
    int phaseState() const { return m_phase.state; }
    bool coarseAdjustDone() const { return m_coarseDone; }
    bool frequencyChanged() const { return m_frequencyChanged; }
    // What the phase controller last decided, as traced.
    const char* phaseDecision() const { return m_phaseDecision; }
    // Loop gains of the reference loops as last used, in hundredths.
    int refHighLoopGain() const { return m_hiLoop.current; }
    int refLowLoopGain() const { return m_loLoop.current; }

    // The chip's signal strength at these settings.
    int SignalStrength(int gain1, int gain2, int drive) const;

private:
    struct Shares;
    // One reference loop's adaptive gain.
    struct LoopGain {
        double response = 20.0;
        int gains[3] = {};  // last, the one before, the one before that
        int current = 0;
    };

    QVFieldDescriptor* Field(uint8_t id) const { return m_record ? &m_record->fields[id] : nullptr; }
    bool Enabled(uint8_t id) const;
    int PhaseRegister(int normalised) const;
    // The frequency's default phase, the controller back at state 0, P 6.
    void PhaseReset();
    void RunPhaseController();
    void SetNormalisedPhase(int n, const char* why);
    bool SignalStrengthStep(int error);
    int OffsetController(int brightMode);
    int OffsetPosition(int offset) const;
    int StepOffset(int darker);
    int ReferenceLoop(bool high, int value, int tailShare, int refHigh, int refLow);
    int DynamicLoopGain(bool high, const QVFieldDescriptor& field);
    void Impedance(const Shares& s);
    void WritePresets(const QVAnalogPresets& presets);

    QVAGCTuning m_tuning;
    uint16_t m_frameCount = 0;
    bool m_frequencyChanged = false;
    double m_impedance = 0.0;
    struct {
        int state = 0;
        bool pending = false;
        int P = kQVAGCCentrePhase, Pp = kQVAGCCentrePhase;
        int moves[3] = {};   // D = P - Pp first
        int errors[3] = {};  // current first
    } m_phase;
    struct {
        uint32_t percent = 0, phaseRegister = 0, frequency = 0;
    } m_moist;
    uint16_t m_highAtTop = 0, m_highAtBottom = 0, m_lowAtZero = 0, m_lowAtTop = 0;
    bool m_coarseDone = false;
    // Rings of the last three values, newest first.
    int m_refHighRing[3] = {}, m_refLowRing[3] = {}, m_darkRing[3] = {}, m_brightRing[3] = {};
    uint32_t m_history = 0;
    LoopGain m_hiLoop, m_loLoop;
    uint8_t m_lastStability = 0;
    const char* m_phaseDecision = "";
    QVFieldDescriptor m_savedRefHigh{}, m_savedRefLow{};
};
