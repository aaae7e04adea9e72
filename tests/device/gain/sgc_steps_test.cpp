// The histogram controller's arithmetic on its own: normalisation, the state
// reset and one step of the step machine.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <numeric>
#include <utility>

#include "device/gain/sgc.h"

namespace {

using Bins = std::initializer_list<std::pair<int, int>>;  // {bin, count}

template <typename T>
void Fill(T (&out)[16], Bins bins) {
    for (auto& bin : out) bin = 0;
    for (auto [bin, count] : bins) out[bin] = T(count);
}

struct NormaliseCase {
    const char* name;
    Bins raw;
    Bins expected;
};

TEST(SGCNormaliseTest, ScalesToAtMost127RoundingToNearest) {
    const NormaliseCase cases[] = {
        {"all zero: the total is taken as 1", {}, {}},
        {"one bin takes all", {{6, 500}}, {{6, 127}}},
        {"a full 128 x 128 window in one bin", {{15, 16383}, {0, 1}}, {{15, 127}}},
        {"an exact half rounds down", {{0, 1}, {1, 1}}, {{0, 63}, {1, 63}}},
        {"more than half rounds up", {{0, 1}, {1, 2}}, {{0, 42}, {1, 85}}},
        {"a sum of 128 is taken from the first bin with pixels",
         {{4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}},
         {{4, 15}, {5, 16}, {6, 16}, {7, 16}, {8, 16}, {9, 16}, {10, 16}, {11, 16}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t raw[16];
        int8_t expected[16];
        int8_t out[16];
        Fill(raw, c.raw);
        Fill(expected, c.expected);
        QVSGCNormalise(raw, out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << "bin " << i;
    }
}

TEST(SGCNormaliseTest, NeverSumsAbove127) {
    // Sixteen equal bins round up each: 16 x 8 would be 128.
    uint16_t raw[16];
    for (auto& bin : raw) bin = 1;
    int8_t out[16];
    QVSGCNormalise(raw, out);
    EXPECT_EQ(std::accumulate(std::begin(out), std::end(out), 0), 127);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[15], 8);
}

SGCState ResetState(uint8_t pins = 0) {
    SGCState s{};
    s.bestPhase = 64;
    s.pinFlags = pins;
    QVSGCReset(s);
    return s;
}

TEST(SGCResetTest, StartsOverAtGainCoarseKeepingWhatIsPinned) {
    SGCState moved = ResetState();
    moved.pinFlags = kQVSGCPinAll;
    moved.step = QVSGCStep::Done;
    moved.gain = 5;
    moved.drive = 3;
    moved.phase = 77;
    moved.phaseStep = -4;
    moved.bestPhase = 50;
    moved.refHigh = 90;
    moved.refLow = 30;
    moved.refTarget = 20;
    moved.whiteLimit = 13;
    moved.darkIndex = 9;
    moved.darkCount = 40;

    SGCState all = moved;
    QVSGCReset(all);
    EXPECT_EQ(all.step, QVSGCStep::GainCoarse);
    all.step = moved.step;
    EXPECT_EQ(std::memcmp(&all, &moved, sizeof all), 0) << "everything but the step stays";

    SGCState none = moved;
    none.pinFlags = 0;
    QVSGCReset(none);
    EXPECT_EQ(none.gain, 0);
    EXPECT_EQ(none.drive, 2);
    EXPECT_EQ(none.phase, 48) << "the best phase with its low two bits cleared";
    EXPECT_EQ(none.phaseStep, 4);
    EXPECT_EQ(none.refHigh, 112);
    EXPECT_EQ(none.refLow, 12);
    EXPECT_EQ(none.refTarget, 38);
    EXPECT_EQ(none.whiteLimit, 26);
    EXPECT_EQ(none.darkIndex, 0);
    EXPECT_EQ(none.darkCount, 0);

    SGCState pinned = moved;
    pinned.pinFlags = kQVSGCPinGain | kQVSGCPinPhase | kQVSGCPinReferences;
    QVSGCReset(pinned);
    EXPECT_EQ(pinned.gain, 5);
    EXPECT_EQ(pinned.phase, 77);
    EXPECT_EQ(pinned.phaseStep, -4);
    EXPECT_EQ(pinned.refHigh, 90);
    EXPECT_EQ(pinned.refLow, 30);
    EXPECT_EQ(pinned.drive, 2) << "drive is never pinned";
    EXPECT_EQ(pinned.whiteLimit, 26);
}

// One row: a state (from a reset, then `setup`), the bins, and what one step
// makes of it.
struct StepCase {
    const char* name;
    QVSGCStep step;
    Bins bins;
    void (*setup)(SGCState&);
    int result;
    QVSGCStep next;
    int gain, drive, phase, phaseStep;
    void (*check)(const SGCState&);
};

void None(SGCState&) {}
void NoCheck(const SGCState&) {}

TEST(SGCStepTest, OneStepPerRow) {
    const StepCase cases[] = {
        {"gain coarse: dark edge above bin 5 keeps the gain", QVSGCStep::GainCoarse, {{10, 20}, {0, 107}}, None, 0,
         QVSGCStep::PhaseSearchStart, 0, 2, 64, 4, NoCheck},
        {"gain coarse: dark edge in bins 3-5 raises once", QVSGCStep::GainCoarse, {{4, 20}, {0, 107}}, None, 0,
         QVSGCStep::PhaseSearchStart, 1, 2, 64, 4, NoCheck},
        {"gain coarse: dark edge at bin 2 raises twice", QVSGCStep::GainCoarse, {{2, 20}, {0, 107}}, None, 0,
         QVSGCStep::PhaseSearchStart, 2, 2, 64, 4, NoCheck},
        {"gain coarse: almost nothing dark raises three times and stays", QVSGCStep::GainCoarse, {{0, 127}}, None,
         0, QVSGCStep::GainCoarse, 3, 2, 64, 4, NoCheck},
        {"gain coarse: at gain 6 the drive goes up", QVSGCStep::GainCoarse, {{4, 20}, {0, 107}},
         [](SGCState& s) { s.gain = 6; }, 0, QVSGCStep::PhaseSearchStart, 6, 3, 64, 4, NoCheck},
        {"gain coarse: nothing left to raise", QVSGCStep::GainCoarse, {{0, 127}},
         [](SGCState& s) {
             s.gain = 6;
             s.drive = 3;
         },
         0, QVSGCStep::PhaseSearchStart, 6, 3, 64, 4, NoCheck},
        {"gain coarse with the gain pinned runs the phase-search start", QVSGCStep::GainCoarse,
         {{10, 20}, {0, 107}}, [](SGCState& s) { s.pinFlags = kQVSGCPinGain; }, 0, QVSGCStep::PhaseClimb, 0, 2, 68,
         4, [](const SGCState& s) { EXPECT_EQ(s.darkCount, 20); }},
        {"phase start: enough dark starts the climb", QVSGCStep::PhaseSearchStart, {{10, 20}, {0, 107}}, None, 0,
         QVSGCStep::PhaseClimb, 0, 2, 68, 4,
         [](const SGCState& s) {
             EXPECT_EQ(s.darkIndex, 10);
             EXPECT_EQ(s.darkCount, 20);
         }},
        {"phase start: too little dark steps the phase and stays", QVSGCStep::PhaseSearchStart, {{0, 127}}, None, 0,
         QVSGCStep::PhaseSearchStart, 0, 2, 68, 4, NoCheck},
        {"phase start: too dark lowers the gain", QVSGCStep::PhaseSearchStart, {{15, 20}, {0, 107}},
         [](SGCState& s) { s.gain = 2; }, 0, QVSGCStep::PhaseSearchStart, 1, 2, 64, 4, NoCheck},
        {"phase start: too dark at full drive lowers the drive", QVSGCStep::PhaseSearchStart, {{15, 20}, {0, 107}},
         [](SGCState& s) {
             s.gain = 6;
             s.drive = 3;
         },
         0, QVSGCStep::PhaseSearchStart, 6, 2, 64, 4, NoCheck},
        {"phase start: a dark bin 15 at gain 0 is not too dark", QVSGCStep::PhaseSearchStart, {{15, 20}, {0, 107}},
         None, 0, QVSGCStep::PhaseClimb, 0, 2, 68, 4, NoCheck},
        {"phase start with the phase pinned runs the references", QVSGCStep::PhaseSearchStart, {{12, 40}, {0, 87}},
         [](SGCState& s) { s.pinFlags = kQVSGCPinPhase | kQVSGCPinReferences; }, 31, QVSGCStep::Done, 0, 2, 64, 4,
         NoCheck},
        {"phase climb: the same dark count climbs on", QVSGCStep::PhaseClimb, {{10, 20}, {0, 107}},
         [](SGCState& s) {
             s.darkIndex = 10;
             s.darkCount = 20;
         },
         0, QVSGCStep::PhaseClimb, 0, 2, 68, 4, NoCheck},
        {"phase climb: more dark goes on to the peak", QVSGCStep::PhaseClimb, {{10, 30}, {0, 97}},
         [](SGCState& s) {
             s.darkIndex = 10;
             s.darkCount = 20;
         },
         0, QVSGCStep::PhasePeak, 0, 2, 68, 4, [](const SGCState& s) { EXPECT_EQ(s.darkCount, 30); }},
        {"phase climb: less dark turns back", QVSGCStep::PhaseClimb, {{10, 10}, {0, 117}},
         [](SGCState& s) {
             s.darkIndex = 10;
             s.darkCount = 20;
         },
         0, QVSGCStep::PhasePeak, 0, 2, 60, -4, [](const SGCState& s) { EXPECT_EQ(s.darkCount, 10); }},
        {"phase climb: too dark starts the search over", QVSGCStep::PhaseClimb, {{15, 30}, {0, 97}},
         [](SGCState& s) { s.gain = 3; }, 0, QVSGCStep::PhaseSearchStart, 2, 2, 64, 4, NoCheck},
        {"phase peak: still rising", QVSGCStep::PhasePeak, {{10, 25}, {0, 102}},
         [](SGCState& s) {
             s.darkIndex = 10;
             s.darkCount = 20;
         },
         0, QVSGCStep::PhasePeak, 0, 2, 68, 4, [](const SGCState& s) { EXPECT_EQ(s.darkCount, 25); }},
        {"phase peak: past it, the phase before is the best", QVSGCStep::PhasePeak, {{10, 10}, {0, 117}},
         [](SGCState& s) {
             s.darkIndex = 10;
             s.darkCount = 20;
         },
         1, QVSGCStep::References, 0, 2, 60, 4,
         [](const SGCState& s) {
             EXPECT_EQ(s.bestPhase, 60);
             EXPECT_EQ(s.whiteLimit, 26);
         }},
        {"phase peak: past it with a weak white the phase drops by 20", QVSGCStep::PhasePeak,
         {{10, 10}, {5, 110}, {0, 7}},
         [](SGCState& s) {
             s.darkIndex = 10;
             s.darkCount = 20;
         },
         1, QVSGCStep::References, 0, 2, 40, 4,
         [](const SGCState& s) {
             EXPECT_EQ(s.bestPhase, 60);
             EXPECT_EQ(s.whiteLimit, 13);
         }},
        {"phase peak: the drop wraps within 7 bits", QVSGCStep::PhasePeak, {{10, 10}, {5, 117}},
         [](SGCState& s) {
             s.phase = 8;
             s.darkIndex = 10;
             s.darkCount = 20;
         },
         1, QVSGCStep::References, 0, 2, 112, 4, [](const SGCState& s) { EXPECT_EQ(s.bestPhase, 4); }},
        {"references: a light dark edge raises until bit 3 of its bin", QVSGCStep::References, {{3, 40}, {0, 87}},
         None, 1, QVSGCStep::References, 2, 2, 64, 4, NoCheck},
        {"references: at full strength they are set from the edges", QVSGCStep::References, {{12, 40}, {2, 30}, {0, 57}},
         [](SGCState& s) {
             s.gain = 6;
             s.drive = 3;
         },
         31, QVSGCStep::Done, 6, 3, 64, 4,
         [](const SGCState& s) {
             EXPECT_EQ(s.refHigh, 92);  // (375 * 96 - 25 * 8 + 5600) / 448
             EXPECT_EQ(s.refLow, 13);   // (375 * 8 - 25 * 96 + 5600) / 448
         }},
        {"references: a high reference above 63 is done", QVSGCStep::References, {{12, 40}, {2, 30}, {0, 57}},
         [](SGCState& s) { s.gain = 3; }, 31, QVSGCStep::Done, 3, 2, 64, 4,
         [](const SGCState& s) { EXPECT_EQ(s.refHigh, 92); }},
        {"references: a low high reference with strength to spare raises", QVSGCStep::References,
         {{8, 40}, {7, 87}}, [](SGCState& s) { s.gain = 3; }, 1, QVSGCStep::References, 4, 2, 64, 4,
         [](const SGCState& s) {
             EXPECT_EQ(s.refHigh, 112);
             EXPECT_EQ(s.refLow, 12);
         }},
        {"references: high is kept above low", QVSGCStep::References, {},
         [](SGCState& s) {
             s.gain = 6;
             s.drive = 3;
         },
         31, QVSGCStep::Done, 6, 3, 64, 4,
         [](const SGCState& s) {
             EXPECT_EQ(s.refLow, 112);  // white edge 120, no dark edge
             EXPECT_EQ(s.refHigh, 113);
         }},
        {"references pinned: done", QVSGCStep::References, {{3, 40}, {0, 87}},
         [](SGCState& s) { s.pinFlags = kQVSGCPinReferences; }, 31, QVSGCStep::Done, 0, 2, 64, 4, NoCheck},
        {"done holds", QVSGCStep::Done, {{15, 127}}, [](SGCState& s) { s.gain = 4; }, 31, QVSGCStep::Done, 4, 2, 64,
         4, NoCheck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SGCState s = ResetState();
        s.step = c.step;
        c.setup(s);
        Fill(s.bins, c.bins);
        EXPECT_EQ(QVSGCRunStep(s), c.result);
        EXPECT_EQ(s.step, c.next);
        EXPECT_EQ(s.gain, c.gain);
        EXPECT_EQ(s.drive, c.drive);
        EXPECT_EQ(s.phase, c.phase);
        EXPECT_EQ(s.phaseStep, c.phaseStep);
        c.check(s);
    }
}

TEST(SGCReferencesTest, FiveBitChipsScaleAndKeepHighAboveLow) {
    struct Case {
        int high, low;
        uint8_t chipId;
        int expectHigh, expectLow;
    } cases[] = {
        {112, 12, 0x45, 112, 12},  // seven-bit references as they are
        {112, 12, 0x44, 28, 3},    // (v + 2) / 4
        {112, 12, 65, 28, 3},
        {40, 40, 0x41, 11, 10},    // equal after scaling: high goes above
        {125, 125, 0x41, 31, 30},  // low at the top is taken down to 30
        {127, 126, 68, 31, 30},
    };
    for (const auto& c : cases) {
        const QVSGCReferences refs = QVSGCReferencesForChip(c.high, c.low, c.chipId);
        EXPECT_EQ(refs.high, c.expectHigh) << c.high << "/" << c.low << " on " << int(c.chipId);
        EXPECT_EQ(refs.low, c.expectLow) << c.high << "/" << c.low << " on " << int(c.chipId);
    }
}

}  // namespace
