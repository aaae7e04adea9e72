// The AGC's slower loops on a chip: the phase on the reported dampness, the
// frequency on a punt, and what a transaction starts from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agc_fixture.h"

namespace agctest {
namespace {

class AGCPhaseTest : public AGCTest {
protected:
    AGCPhaseTest() {
        agc = Make();
        agc->QVGainControlBeginTransaction();
    }
    // A dampness report as the operations side sends it for the frame it
    // judged (taken at the chip's phase and frequency), then the next image.
    void Report(uint32_t percent) { ReportAt(percent, chip->GetPhase(false), chip->GetFrequency(false)); }
    void ReportAt(uint32_t percent, uint8_t phase, uint8_t frequency) {
        agc->QVGainControlSetMoistPct(percent, uint32_t(frequency) << 8 | phase);
        Frame(*agc, kSettled, false);
    }
    std::unique_ptr<CQVAGC> agc;
};

// Phase target 10, dead band 2, loop gain 10: a report of p gives the error
// E = p - 10 and moves of E / 10.
TEST_F(AGCPhaseTest, PhaseBranchTable) {
    struct Case {
        std::vector<uint32_t> reports;
        int phase;  // normalised, after the last report
        std::string decision;
    } cases[] = {
        {{40}, 6, ""},                               // state 0 -> 1
        {{5, 40}, 6, ""},                            // within the dead band: state 0 stays
        {{40, 12}, 6, ""},                           // state 1 within the dead band
        {{40, 40}, 3, "AGC: phase -= G * Error"},    // state 1, P 6-9
        // From P 3 (previous 6, move -3, error 30):
        {{40, 40, 50}, 9, "AGC: phase = phase[prev] + G * Error[prev]"},  // worse, previous 6-8
        {{40, 40, 20}, 2, "AGC: phase -= G * Error"},                     // better, moving down
        {{40, 40, 40}, 3, ""},                                            // equal errors
        {{40, 40, 10}, 3, "AGC: phase -= G * Error"},                     // better, a move of 0
        // From P 9 (previous 3, move +6, error 40):
        {{40, 40, 50, 60}, 4, "AGC: phase = phase[prev] + 1"},  // big move, worse, previous 1-4
        {{40, 40, 50, 30}, 7, "AGC: phase -= G * Error"},       // big move, better, P 9
        {{40, 40, 50, 12}, 9, ""},                              // big move, better within the dead band
        {{40, 40, 50, 45, 55}, 8, "AGC: phase = phase[prev] - 1"},  // worse, previous 9
        // From P 2 (previous 3, move -1, error 10):
        {{40, 40, 20, 30}, 2, "AGC: phase = phase[prev] - G * Error[prev]"},  // worse, previous 2-5
        {{40, 40, 20, 15}, 2, "AGC: phase -= G * Error"},
        {{40, 40, 20, 30, 25}, 2, ""},  // no move last time, better: nothing
        // Down to P 1:
        {{40, 40, 29, 28}, 1, "AGC: phase -= G * Error"},
        {{40, 40, 29, 28, 27}, 1, "AGC: no phase change performed"},  // better, moving down, P 1
        {{40, 40, 29, 28, 40, 50}, 2, "AGC: phase = phase[prev] + 1"},  // worse, previous 1
        {{40, 40, 29, 28, 40, 50, 45}, 5, "AGC: phase += G * Error"},   // better, moving up
        {{40, 40, 29, 28, 40, 50, 45, 25}, 6, "AGC: phase += G * Error"},  // big move, better, P 5-8
        {{40, 40, 29, 28, 40, 50, 45, 60}, 3, "AGC: phase = phase[prev] + 1"},  // big move, worse, previous 2
    };
    for (const Case& c : cases) {
        std::string shown;
        for (uint32_t r : c.reports) shown += " " + std::to_string(r);
        SCOPED_TRACE("reports" + shown);
        agc->QVGainControlBeginTransaction();
        for (uint32_t r : c.reports) Report(r);
        EXPECT_EQ(agc->normalisedPhase(), c.phase);
        EXPECT_EQ(agc->phaseDecision(), c.decision);
        // Frequency 3 has phase steps of 1 around its default phase 15.
        EXPECT_EQ(chip->GetPhase(false), 15 - (kQVAGCCentrePhase - c.phase));
    }
}

TEST_F(AGCPhaseTest, AMoveWaitsForAReportTakenAtTheNewPhaseAndFrequency) {
    Report(40);
    Report(40);
    ASSERT_EQ(agc->normalisedPhase(), 3);
    ASSERT_TRUE(agc->phaseChangePending());
    ReportAt(90, 15, 3);  // still the old phase
    ReportAt(90, 12, 2);  // another frequency
    EXPECT_EQ(agc->normalisedPhase(), 3);
    EXPECT_TRUE(agc->phaseChangePending());
    // Histogram frames never run the phase controller.
    agc->QVGainControlSetMoistPct(90, 3 << 8 | 12);
    Frame(*agc, kSettled, true);
    EXPECT_EQ(agc->normalisedPhase(), 3);
    ReportAt(50, 12, 3);
    EXPECT_EQ(agc->normalisedPhase(), 9) << "worse: back past the previous phase";
}

TEST_F(AGCPhaseTest, APuntMovesTheFrequencyByTheImpedanceAndStartsFromThePresets) {
    struct Case {
        const char* what;
        uint8_t g1, g2, d;  // the settings the frame is measured at
        uint8_t frequency;
        bool dynamic;
        int result;
        uint8_t wantFrequency;
        bool dropped;  // the reference loop gains
    } cases[] = {
        {"damp", 0, 0, 0, 3, true, 1, 2, false},
        {"damp at the lowest frequency", 0, 0, 0, 1, true, 0, 1, false},
        {"normal", 3, 2, 2, 3, true, 0, 3, false},
        {"dry", 3, 3, 3, 3, true, 1, 4, false},
        {"dry, fixed loop gains", 3, 3, 3, 3, false, 1, 4, true},
        {"dry at the highest frequency", 3, 3, 3, 4, false, 0, 4, false},
        {"damp, fixed loop gains, below nominal", 0, 0, 0, 3, false, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip->QVSetDefaultControlRecord(&block.record);
        QVAGCTuning tuning;
        tuning.dynamicLoopGain = c.dynamic;
        agc = Make(tuning);
        agc->QVGainControlBeginTransaction();
        chip->SetFrequency(c.frequency);
        chip->SetGain1(c.g1);
        chip->SetGain2(c.g2);
        chip->SetDrive(c.d);
        chip->SetOffset(0x19);
        Frame(*agc, {50, 0, 0, 0, 0, 0, 0, 50});
        block.record.presets.bestStability = 25;
        const uint8_t highBefore = chip->GetRefHigh(false), phaseBefore = chip->GetPhase(false);
        EXPECT_EQ(agc->QVGainControlCheckFrequency(), c.result) << "impedance " << agc->bulkImpedance();
        EXPECT_EQ(chip->GetFrequency(false), c.wantFrequency);
        EXPECT_EQ(agc->frameCount(), 0);
        EXPECT_EQ(agc->frequencyChanged(), c.result == 1);
        if (c.result == 1) {
            // The presets again: the chip's reset settings.
            EXPECT_EQ(chip->GetGain1(false), chip->GetGain1(true));
            EXPECT_EQ(chip->GetGain2(false), chip->GetGain2(true));
            EXPECT_EQ(chip->GetDrive(false), chip->GetDrive(true));
            EXPECT_EQ(chip->GetOffset(false), chip->GetOffset(true));
            EXPECT_EQ(chip->GetRefHigh(false), chip->GetRefHigh(true));
            EXPECT_EQ(chip->GetRefLow(false), chip->GetRefLow(true));
            EXPECT_EQ(chip->GetPhase(false), chip->GetDefaultPhase(c.wantFrequency));
            EXPECT_EQ(agc->normalisedPhase(), kQVAGCCentrePhase);
            EXPECT_EQ(block.record.presets.bestStability, 0);
        } else {
            EXPECT_EQ(chip->GetRefHigh(false), highBefore);
            EXPECT_EQ(chip->GetPhase(false), phaseBefore);
            EXPECT_EQ(block.record.presets.bestStability, 25);
        }
        EXPECT_EQ(Field(QV_FIELD_REF_HIGH).loopGain, c.dropped ? -90 : -200);
        EXPECT_EQ(Field(QV_FIELD_REF_LOW).loopGain, c.dropped ? 120 : 300);
        agc->QVGainControlBeginTransaction();
        EXPECT_EQ(Field(QV_FIELD_REF_HIGH).loopGain, -200) << "restored";
        EXPECT_EQ(Field(QV_FIELD_REF_LOW).loopGain, 300);
        EXPECT_EQ(chip->GetFrequency(false), 3) << "back at the nominal frequency";
        EXPECT_FALSE(agc->frequencyChanged());
    }
}

TEST_F(AGCPhaseTest, WithTheFrequencyControllerOffAPuntChangesNothing) {
    Field(QV_FIELD_FREQUENCY).flags = 0;
    chip->SetGain1(0);
    chip->SetGain2(0);
    chip->SetDrive(0);
    Frame(*agc, {50, 0, 0, 0, 0, 0, 0, 50});
    ASSERT_LT(agc->bulkImpedance(), 0.85);
    EXPECT_EQ(agc->QVGainControlCheckFrequency(), 0);
    EXPECT_EQ(chip->GetFrequency(false), 3);
    EXPECT_EQ(agc->frameCount(), 0);
}

TEST_F(AGCPhaseTest, AnEmptyHistogramKeepsTheLastImpedance) {
    Frame(*agc, {50, 0, 0, 0, 0, 0, 0, 50});
    const double measured = agc->bulkImpedance();
    ASSERT_GT(measured, 0.85);
    ASSERT_LT(measured, 4.0);
    Frame(*agc, {});
    EXPECT_EQ(agc->bulkImpedance(), measured);
    // References and an offset that leave no signal measure nothing either.
    chip->SetRefHigh(0);
    chip->SetRefLow(0);
    Frame(*agc, {50, 0, 0, 0, 0, 0, 0, 50});
    EXPECT_EQ(agc->bulkImpedance(), measured);
}

TEST_F(AGCPhaseTest, ATransactionStartsFromThePresetsInTheirOrder) {
    chip->SetGain1(0);
    chip->SetRefHigh(30);
    chip->SetPhase(40);
    io.clear();
    agc->QVGainControlBeginTransaction();
    EXPECT_EQ(chip->GetGain1(false), chip->GetGain1(true));
    EXPECT_EQ(chip->GetRefHigh(false), chip->GetRefHigh(true));
    EXPECT_EQ(chip->GetPhase(false), chip->GetDefaultPhase(3));
    EXPECT_EQ(block.record.presets.frequency, 3);
    EXPECT_EQ(block.record.presets.phase, chip->GetDefaultPhase(3));
    EXPECT_EQ(block.record.presets.gain1, chip->GetGain1(true));
    EXPECT_EQ(agc->frameCount(), 0);
    // A pinned-off setting is left alone.
    Field(QV_FIELD_GAIN1).flags = 0;
    chip->SetGain1(1);
    agc->QVGainControlBeginTransaction();
    EXPECT_EQ(chip->GetGain1(false), 1);
}

}  // namespace
}  // namespace agctest
