#pragma once
// The histogram controller ("SGC") of the chips with 16-bin histograms: a
// small step machine that walks gain, phase and the two reference voltages
// over the normalised histograms until the image is usable, then releases
// the stream to images.
//
// The steps, in order: gain coarse, phase-search start, phase climb, phase
// peak, references, done. Each frame normalises the histogram, runs the
// current step and applies the resulting state to the chip. A result of 31
// (done) gives the item stability 17 the first time and 48 after, unless the
// image is too white: then the state starts over until five seconds have
// passed since the first 31, after which it is released anyway.
#include <cstdint>

#include "device/gain/gain_control.h"

// The steps, also the state codes of the info log's STATE column.
enum class QVSGCStep : uint32_t {
    GainCoarse = 0x5301,
    PhaseSearchStart = 0x5302,
    PhaseClimb = 0x5303,
    PhasePeak = 0x5304,
    References = 0x5305,
    Done = 0x5306,
};

inline constexpr uint32_t kQVSGCVersionId = 0x0001000A;  // "SGC V1.A"
inline constexpr const char* kQVSGCVersionText = "SGC V1.A";

// Pin flags of the control record and the state.
inline constexpr uint8_t kQVSGCPinAll = 0x01;
inline constexpr uint8_t kQVSGCPinGain = 0x02;
inline constexpr uint8_t kQVSGCPinPhase = 0x04;
inline constexpr uint8_t kQVSGCPinReferences = 0x08;

// The controller's state, as the monitor record carries it. The version and
// the current step are ids, not addresses: the record is read by other
// processes.
struct SGCState {
    uint32_t version;
    QVSGCStep step;
    uint8_t pinFlags;
    int8_t darkIndex;  // K of the phase search
    int8_t darkCount;  // C of the phase search
    int8_t drive;
    int8_t gain;       // 0-6: gain 1 = min(gain, 3), gain 2 = gain - 3 above 3
    int8_t phase;      // 7 bits
    int8_t phaseStep;
    int8_t bestPhase;
    int8_t refHigh;
    int8_t refLow;
    int8_t refTarget;
    int8_t whiteLimit;
    int8_t bins[16];   // normalised, bin 0 the brightest; sum at most 127
};
static_assert(sizeof(SGCState) == 36);

// The 16 bins scaled to a total of at most 127, rounded to nearest.
void QVSGCNormalise(const uint16_t (&bins)[16], int8_t (&out)[16]);
// Starts the state over at gain coarse; with kQVSGCPinAll nothing else.
void QVSGCReset(SGCState& state);
// Runs the state's current step on its bins; returns 0, 1 or 31.
int QVSGCRunStep(SGCState& state);

// The reference registers for the state's 7-bit references: as they are on
// chips whose id is above 68, else scaled to 5 bits with high above low.
struct QVSGCReferences {
    uint8_t high, low;
};
QVSGCReferences QVSGCReferencesForChip(int refHigh, int refLow, uint8_t chipId);

class CQVSGC final : public CQVBaseGainControl {
public:
    explicit CQVSGC(const QVGainControlSetup& setup);
    // Flushes the info log.
    ~CQVSGC() override;

    int QVGainControlKind() const override { return kQVSGCController; }
    void QVGainControlDoFingerOffReset() override;
    uint8_t QVGainControlGetStability(const uint16_t (&)[16]) override { return 0; }
    void QVGainControlRun(uint32_t frameCounter, QVImageItem& item, bool histogramMode) override;
    void QVGainControlBeginTransaction() override {}
    void QVGainControlEndTransaction() override {}
    int QVGainControlCheckFrequency() override { return 0; }
    void QVGainControlSetMoistPct(uint32_t, uint32_t) override {}
    void QVGainControlInitPhaseAndFreq() override { QVGainControlDoFingerOffReset(); }
    void QVGainControlApplyPresets() override {}
    void QVGainControlRestoreFrequency() override;
    void QVGainControlPostMonitorRecord(const QVImageItem& item) override;
    void QVGainControlLogInfo(const QVImageItem& item) override;
    void QVGainControlFlushInfoLog() override;

    const SGCState& state() const { return m_state; }
    // The last step's result (0-31).
    int stability() const { return m_stability; }

private:
    void ApplyState();
    void SetNominalFrequency();
    void Recentre(const QVImageItem& item);
    bool IsPinned(uint8_t field) const;
    uint8_t ChipId() const;

    SGCState m_state{};
    uint32_t m_releaseDeadline = 0;
    bool m_first31 = false;
    bool m_recentre = true;
    int m_stability = 0;
    QVSGCStep m_stateCode = QVSGCStep::GainCoarse;
    int m_searchFrames = 0;  // frames the phase search has started without finding the finger
};
