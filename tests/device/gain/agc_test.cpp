// The AGC's frame work on a chip: the stability code, the strength, offset
// and reference loops, their persistence rules and the limits the
// references end within.
#include <gtest/gtest.h>

#include <random>

#include "agc_fixture.h"
#include "core/registry/registry_key.h"

namespace agctest {
namespace {

TEST_F(AGCTest, StabilityCodeTable) {
    struct Case {
        const char* what;
        Bins8 bins;
        int8_t lowError, highError;
        int code;
    } cases[] = {
        {"empty histogram: no shares, no bimodal bit", {}, 0, 0, 1 + 7 + 7},
        {"bimodal, errors 0", {6, 0, 0, 44, 44, 0, 0, 6}, 0, 0, 31},
        {"an end bin at exactly 5%", {5, 0, 0, 45, 44, 0, 0, 6}, 0, 0, 15},
        {"a half at exactly 20%", {10, 0, 0, 10, 70, 0, 0, 10}, 0, 0, 15},
        {"both halves just above 20%", {11, 0, 0, 10, 69, 0, 0, 10}, 0, 0, 31},
        {"errors of 3 and -4", kSettled, 3, -4, 16 + 1 + 7 + 6},
        {"errors of 31 give nothing", kSettled, 31, -31, 16 + 1},
        {"errors of 32 give nothing", kSettled, 32, -32, 16 + 1},
        {"one error of 32, one of 0", kSettled, -32, 0, 16 + 1 + 7},
    };
    auto agc = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Field(QV_FIELD_REF_LOW).error = c.lowError;
        Field(QV_FIELD_REF_HIGH).error = c.highError;
        SetBins(*item, c.bins);
        block.record.presets.bestStability = 0;
        EXPECT_EQ(agc->QVGainControlGetStability(item->histogram), c.code);
    }
}

TEST_F(AGCTest, TheFirstFrameOfATransactionIsGradedOnItsHistogramAlone) {
    auto agc = Make();
    Frame(*agc, kSettled);  // the references of the last finger were on target
    ASSERT_EQ(Frame(*agc, kSettled), 31);
    agc->QVGainControlBeginTransaction();
    EXPECT_EQ(Frame(*agc, kSettled), 16 + 1);
    EXPECT_EQ(Frame(*agc, kSettled), 31) << "graded on the first frame's errors";
}

TEST_F(AGCTest, TheTwelfthFrameOfATransactionIsTheFirstPastTheFrameLimit) {
    auto agc = Make();  // MaxAGCFrameCount 10
    for (int transaction = 0; transaction < 2; ++transaction) {
        agc->QVGainControlBeginTransaction();
        for (int n = 1; n <= 12; ++n) {
            const uint8_t code = Frame(*agc, kSettled);
            EXPECT_EQ((code & kQVAGCFrameLimitBit) != 0, n == 12) << "frame " << n;
        }
    }
}

TEST_F(AGCTest, BestStabilityKeepsAGoodCodeAgainstAWorseOneBelow24) {
    struct Case {
        uint8_t kept;
        int8_t error;  // both references; the settled histogram gives 17 + 2 x (31 - |e|) / 4
        uint8_t after;
    } cases[] = {
        {0, 31, 17},   // nothing kept: the code is taken
        {30, 31, 30},  // worse and below 24: kept
        {30, 7, 29},   // worse but 24 or more: taken
        {20, 7, 29},   // better: taken
    };
    auto agc = Make();
    for (const Case& c : cases) {
        block.record.presets.bestStability = c.kept;
        Field(QV_FIELD_REF_LOW).error = Field(QV_FIELD_REF_HIGH).error = c.error;
        SetBins(*item, kSettled);
        agc->QVGainControlGetStability(item->histogram);
        EXPECT_EQ(block.record.presets.bestStability, c.after) << int(c.kept) << " " << int(c.error);
    }
}

TEST_F(AGCTest, SignalStrengthByTheSettingsItMayMove) {
    struct Case {
        const char* what;
        bool drive, gain2, gain1;  // enabled
        uint8_t g1, g2, d;         // before
        int darkMode;
        uint8_t wantG1, wantG2, wantD;
    } cases[] = {
        {"drive only", true, false, false, 3, 2, 1, 1, 3, 2, 2},
        {"gain 2 only", false, true, false, 3, 1, 2, 4, 3, 2, 2},
        {"gain 1 only, at its top", false, false, true, 3, 2, 2, 4, 3, 2, 2},
        {"gain 1 only", false, false, true, 1, 2, 2, 4, 2, 2, 2},
        {"drive and gain 2 over table A", true, true, false, 3, 0, 1, 4, 3, 1, 1},
        {"drive and gain 1 over table A", true, false, true, 1, 0, 1, 4, 2, 0, 1},
        {"both gains over table B", false, true, true, 1, 1, 2, 4, 2, 1, 2},
        {"all three over table C", true, true, true, 3, 2, 2, 4, 3, 2, 3},
        {"all three from the weakest", true, true, true, 0, 0, 0, 1, 0, 0, 1},
        {"all three at the strongest", true, true, true, 3, 3, 3, 4, 3, 3, 3},
        {"none", false, false, false, 1, 1, 1, 1, 1, 1, 1},
        {"dark mode on target", true, true, true, 1, 1, 1, 7, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip->QVSetDefaultControlRecord(&block.record);
        auto agc = Make();
        auto flag = [](bool on) { return uint8_t(on ? QV_FIELD_ENABLED : 0); };
        Field(QV_FIELD_DRIVE).flags = flag(c.drive);
        Field(QV_FIELD_GAIN2).flags = flag(c.gain2);
        Field(QV_FIELD_GAIN1).flags = flag(c.gain1);
        chip->SetGain1(c.g1);
        chip->SetGain2(c.g2);
        chip->SetDrive(c.d);
        Bins8 bins = {30, 0, 0, 0, 0, 0, 0, 0};
        bins[std::size_t(c.darkMode)] += 40;
        Frame(*agc, bins);
        EXPECT_EQ(chip->GetGain1(false), c.wantG1);
        EXPECT_EQ(chip->GetGain2(false), c.wantG2);
        EXPECT_EQ(chip->GetDrive(false), c.wantD);
    }
}

TEST_F(AGCTest, StrengthStopsInCoarseAdjustOnceTheDarkModeIsOnTarget) {
    auto agc = Make();
    Frame(*agc, {30, 0, 0, 40, 0, 0, 0, 30});  // dark mode 3
    EXPECT_FALSE(agc->coarseAdjustDone());
    Frame(*agc, kSettled);
    EXPECT_TRUE(agc->coarseAdjustDone());
    const int g1 = chip->GetGain1(false), g2 = chip->GetGain2(false), d = chip->GetDrive(false);
    Frame(*agc, {30, 0, 0, 40, 0, 0, 0, 30});
    EXPECT_EQ(chip->GetGain1(false) + chip->GetGain2(false) + chip->GetDrive(false), g1 + g2 + d);
    agc->QVGainControlBeginTransaction();
    EXPECT_FALSE(agc->coarseAdjustDone()) << "every transaction adjusts again";
}

TEST_F(AGCTest, OffsetWalksTheCoarseTableTowardsABrightModeInBinZero) {
    // Table positions 1-9: 0x1F 0x1D 0x1B 0x19 0x17 0x15 0x13 0x11 0x10,
    // from the most carrier nulled (brightest) on.
    struct Case {
        uint8_t offset;
        int brightMode;
        uint8_t want;
    } cases[] = {
        {0x19, 5, 0x1B},  // 20 x -5 / 100: one step brighter
        {0x19, 4, 0x19},  // less than one step
        {0x19, 0, 0x19},  // on target
        {0x1F, 6, 0x1F},  // brightest already
        {0x00, 6, 0x10},  // the reset value, off the table: its nearest entry that way
        {0x18, 5, 0x19},  // a code between two entries likewise
    };
    for (const Case& c : cases) {
        chip->QVSetDefaultControlRecord(&block.record);
        auto agc = Make();
        chip->SetOffset(c.offset);
        Bins8 bins = {};
        bins[std::size_t(c.brightMode)] = 60;
        bins[7] += 40;
        Frame(*agc, bins);
        EXPECT_EQ(chip->GetOffset(false), c.want) << int(c.offset) << " mode " << c.brightMode;
    }
}

// The reset offset 0 nulls the least: ref low held at 0 (still too white)
// would have it null less, and no table entry does, so it stays; before,
// the walk from it went to the table's first entry, the most null of all.
TEST_F(AGCTest, ARefLowAtZeroLeavesTheResetOffsetWhereNoEntryNullsLess) {
    Field(QV_FIELD_REF_HIGH).flags = Field(QV_FIELD_REF_LOW).flags = 0;
    auto agc = Make();
    chip->SetOffset(0x00);
    chip->SetRefHigh(20);
    chip->SetRefLow(0);
    for (int n = 0; n < 4; ++n) Frame(*agc, kSettled);
    EXPECT_EQ(chip->GetOffset(false), 0x00);
}

// A Plessor that answers as a chip without the coarse adjustment.
class FineOffsetChip final : public CQVFingerprintChipPlessorA0 {
public:
    using CQVFingerprintChipPlessorA0::CQVFingerprintChipPlessorA0;
    int SupportsCoarseAdjust() const override { return 0; }
};

TEST_F(AGCTest, WithoutCoarseAdjustTheOffsetMovesInUnitsWithin7To31) {
    FineOffsetChip fine(View(), &heap);
    ASSERT_EQ(fine.QVFingerprintChipCreate(&io), QV_OK);
    fine.QVSetDefaultControlRecord(&block.record);
    CQVAGC agc(QVGainControlSetup{&fine, &block.record, nullptr, nullptr}, QVAGCTuning{});
    EXPECT_EQ(agc.SignalStrength(3, 3, 3), 10 * 40 * 10 / 10) << "gain 3 counts 10 on such chips";
    struct Case {
        uint8_t offset;
        int brightMode;
        uint8_t want;
    } cases[] = {{20, 6, 19}, {20, 5, 19}, {20, 4, 20}, {7, 6, 7}, {3, 6, 7}};
    // The references hold still, so that only the offset controller moves it.
    Field(QV_FIELD_REF_HIGH).flags = Field(QV_FIELD_REF_LOW).flags = 0;
    fine.SetRefHigh(20);
    fine.SetRefLow(12);
    for (const Case& c : cases) {
        fine.SetOffset(c.offset);
        Bins8 bins = {};
        bins[std::size_t(c.brightMode)] = 60;
        bins[7] += 40;
        SetBins(*item, bins);
        agc.QVGainControlRun(1, *item, true);
        EXPECT_EQ(fine.GetOffset(false), c.want) << int(c.offset) << " mode " << c.brightMode;
    }
}

TEST_F(AGCTest, AReferenceStuckAtALimitForThreeFramesHandsTheWorkOn) {
    struct Case {
        const char* what;
        uint8_t refHigh, refLow;
        int strengthMove;  // table C positions
        int offsetMove;    // coarse table positions
    } cases[] = {
        {"ref high at the top: less strength", 30, 12, -1, 0},
        {"ref high at the bottom: more strength", 11, 5, +1, 0},
        {"ref low at 0: the carrier nulled less", 20, 0, 0, +1},
        {"ref low at 20: the carrier nulled more", 26, 20, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip->QVSetDefaultControlRecord(&block.record);
        // The loops hold still: the test holds the references where they are.
        Field(QV_FIELD_REF_HIGH).flags = Field(QV_FIELD_REF_LOW).flags = 0;
        auto agc = Make();
        chip->SetGain1(3);
        chip->SetGain2(1);
        chip->SetDrive(2);  // table C position 6
        chip->SetOffset(0x19);  // coarse position 4
        chip->SetRefHigh(c.refHigh);
        chip->SetRefLow(c.refLow);
        for (int n = 1; n <= 2; ++n) {
            Frame(*agc, kSettled);
            EXPECT_EQ(chip->GetDrive(false), 2) << "frame " << n;
            EXPECT_EQ(chip->GetOffset(false), 0x19) << "frame " << n;
        }
        ASSERT_TRUE(agc->coarseAdjustDone());
        Frame(*agc, kSettled);
        const int position = c.strengthMove < 0 ? 5 : c.strengthMove > 0 ? 7 : 6;
        const auto& step = chip->gainTables().steps[position];
        EXPECT_EQ(chip->GetGain1(false), step.gain1);
        EXPECT_EQ(chip->GetGain2(false), step.gain2);
        EXPECT_EQ(chip->GetDrive(false), step.drive);
        EXPECT_EQ(chip->GetOffset(false), chip->gainTables().coarseOffsets[4 + c.offsetMove]);
        // The count starts over: two more frames change nothing.
        chip->SetRefHigh(c.refHigh);
        chip->SetRefLow(c.refLow);
        const uint8_t g1 = chip->GetGain1(false), d = chip->GetDrive(false), offset = chip->GetOffset(false);
        for (int n = 0; n < 2; ++n) Frame(*agc, kSettled);
        EXPECT_EQ(chip->GetGain1(false), g1);
        EXPECT_EQ(chip->GetDrive(false), d);
        EXPECT_EQ(chip->GetOffset(false), offset);
    }
}

TEST_F(AGCTest, ReferencesAfterAStrengthOrOffsetChangeAndTheCrossCompensation) {
    QVAGCTuning fixedGains;
    fixedGains.dynamicLoopGain = false;
    struct Case {
        const char* what;
        uint8_t refHigh, refLow;
        Bins8 bins;
        uint8_t wantHigh, wantLow;
    } cases[] = {
        // Strength 256 -> 512 doubles both, then within 13-28 and at most 19.
        {"strength doubled", 12, 8, {30, 0, 0, 0, 40, 0, 0, 30}, 24, 16},
        {"strength doubled to the limits", 20, 12, {30, 0, 0, 0, 40, 0, 0, 30}, 28, 19},
        // Coarse position 4 -> 3 (brighter): references 2 lower.
        {"offset one step brighter", 20, 12, {0, 0, 0, 0, 0, 60, 0, 40}, 18, 10},
        // Loops: high 20 - 3 = 17 (dark tail 10%), low 12 - 14 -> 0 (bright
        // tail 90%); crossed: high 17 + 12 / 7 = 18, low 0 + 3 / 7 = 0.
        {"both loops and the cross compensation", 20, 12, {90, 0, 0, 0, 0, 0, 0, 10}, 18, 0},
        {"settled: nothing moves", 20, 12, kSettled, 20, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip->QVSetDefaultControlRecord(&block.record);
        auto agc = Make(fixedGains);
        chip->SetGain1(3);
        chip->SetGain2(1);
        chip->SetDrive(3);      // 256
        chip->SetOffset(0x19);  // coarse position 4
        chip->SetRefHigh(c.refHigh);
        chip->SetRefLow(c.refLow);
        Frame(*agc, c.bins);
        EXPECT_EQ(chip->GetRefHigh(false), c.wantHigh);
        EXPECT_EQ(chip->GetRefLow(false), c.wantLow);
    }
}

TEST_F(AGCTest, RefLowAlwaysEndsBelowRefHigh) {
    std::mt19937 random(4217);
    auto below = [&](int n) { return int(random() % uint32_t(n)); };
    for (bool dynamic : {true, false}) {
        chip->QVSetDefaultControlRecord(&block.record);
        QVAGCTuning tuning;
        tuning.dynamicLoopGain = dynamic;
        auto agc = Make(tuning);
        for (int round = 0; round < 300; ++round) {
            if (round % 7 == 0) {
                chip->SetGain1(uint8_t(below(4)));
                chip->SetGain2(uint8_t(below(4)));
                chip->SetDrive(uint8_t(below(4)));
                chip->SetOffset(uint8_t(below(32)));
                chip->SetRefHigh(uint8_t(below(32)));
                chip->SetRefLow(uint8_t(below(32)));
            }
            Bins8 bins{};
            for (auto& b : bins) b = uint16_t(below(4) == 0 ? 0 : below(2000));
            Frame(*agc, bins);
            ASSERT_LT(chip->GetRefLow(false), chip->GetRefHigh(false)) << "round " << round;
        }
    }
}

TEST_F(AGCTest, DynamicLoopGainsFromTheResponseOfTheTails) {
    auto agc = Make();
    agc->QVGainControlBeginTransaction();  // references 20 and 12
    struct Step {
        Bins8 bins;
        int setRefLow;  // -1: as it is
        int lo, hi;     // loop gains used, hundredths
    } steps[] = {
        {kSettled, -1, 300, -200},  // fewer than three frames: the configured gains
        {kSettled, -1, 300, -200},
        // The references stand still, so both responses keep their start of
        // 20: 25 x (3 + 300/200 + 300/300 + 1/20.1), 25 x (-2 - 200/200 -
        // 200/300 + 1/19.9).
        {kSettled, -1, 138, -90},
        {kSettled, -1, 118, -76},
        // Reference low 12 -> 14 and the bright tail 30 -> 40%: response 1.6,
        // 25 x (3 + 118/200 + 138/300 + 1/1.7).
        {{40, 0, 0, 15, 15, 0, 0, 30}, 14, 115, -65},
    };
    int n = 0;
    for (const Step& s : steps) {
        ++n;
        if (s.setRefLow >= 0) chip->SetRefLow(uint8_t(s.setRefLow));
        Frame(*agc, s.bins);
        EXPECT_EQ(agc->refLowLoopGain(), s.lo) << "frame " << n;
        EXPECT_EQ(agc->refHighLoopGain(), s.hi) << "frame " << n;
    }
}

TEST(AGCTuning, MissingValuesAreWrittenBackAndOthersBroughtIntoRange) {
    CQVRegistryKey key("Software\\Quorvanel\\Norvik\\AGCCP", HKEY_LOCAL_MACHINE);
    const char* const here = nullptr;
    const char* const names[] = {"MinModeBinPct",          "MinBimodalDistPct",       "MaxAGCFrameCount",
                                 "LowImpedanceCutoffX100", "HighImpedanceCutoffX100", "DoDynamicADLoopGain"};
    for (const char* name : names) key.QVDeleteValue(name);
    ASSERT_EQ(key.QVSetDWORD(here, "MaxAGCFrameCount", 0), QV_OK);
    ASSERT_EQ(key.QVSetDWORD(here, "HighImpedanceCutoffX100", 5000000), QV_OK);
    ASSERT_EQ(key.QVSetDWORD(here, "DoDynamicADLoopGain", 0), QV_OK);

    const QVAGCTuning t = QVReadAGCTuning();
    EXPECT_EQ(t.minModeBinPct, 5u);
    EXPECT_EQ(t.minBimodalDistPct, 20u);
    EXPECT_EQ(t.maxFrameCount, 1u) << "no frame limit of 0";
    EXPECT_DOUBLE_EQ(t.lowImpedanceCutoff, 0.85);
    EXPECT_DOUBLE_EQ(t.highImpedanceCutoff, 100.0);
    EXPECT_FALSE(t.dynamicLoopGain);
    uint32_t value = 0;
    EXPECT_EQ(key.QVQueryDWORD(here, "MinModeBinPct", &value), QV_OK);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(key.QVQueryDWORD(here, "LowImpedanceCutoffX100", &value), QV_OK);
    EXPECT_EQ(value, 85u);
    EXPECT_EQ(key.QVQueryDWORD(here, "MaxAGCFrameCount", &value), QV_OK);
    EXPECT_EQ(value, 0u) << "a value that is there stays as it is";
    for (const char* name : names) key.QVDeleteValue(name);
}

}  // namespace
}  // namespace agctest
