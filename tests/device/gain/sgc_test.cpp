// The histogram controller on a chip: the release of the stream, the reset,
// and what reaches the chip's registers.
#include <gtest/gtest.h>

#include <cstring>

#include "sgc_fixture.h"

namespace gaintest {
namespace {

// With gain, phase and references pinned every step goes straight to done.
constexpr uint8_t kStraightToDone = kQVSGCPinGain | kQVSGCPinPhase | kQVSGCPinReferences;

TEST_F(SGCTest, FirstDoneGives17AndTheNextReleasesWith48) {
    block.record.pinFlags = kStraightToDone;
    auto sgc = Make();
    auto item = Item({{8, 100}, {0, 27}});
    sgc->QVGainControlRun(1, *item, true);
    EXPECT_EQ(sgc->stability(), 31);
    EXPECT_EQ(item->stabilityCode, 17);
    EXPECT_EQ(item->agcPuntCount, 1);
    sgc->QVGainControlRun(2, *item, true);
    EXPECT_EQ(item->stabilityCode, 48);
    EXPECT_EQ(item->agcPuntCount, 2);

    // A new finger starts over at 17.
    sgc->QVGainControlDoFingerOffReset();
    sgc->QVGainControlRun(3, *item, true);
    EXPECT_EQ(item->stabilityCode, 17);
}

TEST_F(SGCTest, TooWhiteResetsUntilFiveSecondsAfterTheFirstDone) {
    block.record.pinFlags = kStraightToDone;
    auto sgc = Make();
    auto white = Item({{0, 84}, {8, 43}});  // normalised bin 0 of 84: too white
    sgc->QVGainControlRun(1, *white, true);
    ASSERT_EQ(white->stabilityCode, 17);
    sgc->QVGainControlRun(2, *white, true);
    EXPECT_EQ(white->stabilityCode, 0);
    EXPECT_EQ(sgc->state().step, QVSGCStep::GainCoarse) << "the state was reset";
    clock.advance(4999);
    sgc->QVGainControlRun(3, *white, true);
    EXPECT_EQ(white->stabilityCode, 0);
    clock.advance(1);
    sgc->QVGainControlRun(4, *white, true);
    EXPECT_EQ(white->stabilityCode, 48) << "released anyway at the deadline";

    // At 83 the image is white enough, before any deadline.
    sgc->QVGainControlDoFingerOffReset();
    auto usable = Item({{0, 83}, {8, 44}});
    sgc->QVGainControlRun(5, *usable, true);
    sgc->QVGainControlRun(6, *usable, true);
    EXPECT_EQ(usable->stabilityCode, 48);
}

TEST_F(SGCTest, BelowDoneTheItemGetsStabilityZero) {
    auto sgc = Make();
    auto item = Item({{0, 127}});
    item->stabilityCode = 99;
    sgc->QVGainControlRun(1, *item, true);
    EXPECT_EQ(sgc->stability(), 0);
    EXPECT_EQ(item->stabilityCode, 0);
    EXPECT_EQ(sgc->state().gain, 3) << "gain coarse raised three times on a white image";
    EXPECT_EQ(chip->GetGain1(false), 3);
}

TEST_F(SGCTest, WithEverythingPinnedAResetChangesNothing) {
    SetChipId(0x43);  // earlier chips start the phase at 10 first
    auto sgc = Make();
    auto dark = Item({{15, 100}, {4, 27}});
    for (int frame = 1; frame <= 3; ++frame) sgc->QVGainControlRun(frame, *dark, true);
    block.record.pinFlags = kQVSGCPinAll;
    sgc->QVGainControlRun(4, *dark, true);
    const SGCState before = sgc->state();
    sgc->QVGainControlDoFingerOffReset();
    SGCState after = sgc->state();
    EXPECT_EQ(after.step, QVSGCStep::GainCoarse);
    after.step = before.step;
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

TEST_F(SGCTest, TheSnapshotReadsTheRegistersOrThePresets) {
    ASSERT_EQ(chip->SetGain1(2), QV_OK);
    ASSERT_EQ(chip->SetRefHigh(21), QV_OK);
    ASSERT_EQ(chip->SetPhase(77), QV_OK);
    block.record.presets.gain1 = 1;
    block.record.presets.referenceHigh = 9;
    block.record.presets.phase = 33;
    auto sgc = Make();

    auto item = Item({});
    sgc->QVGainControlGetRegisterSnapshot(*item);
    EXPECT_EQ(item->registerSnapshotPresent, 1u);
    EXPECT_EQ(item->registerZero, 0);
    EXPECT_EQ(item->gain1, 2);
    EXPECT_EQ(item->referenceHigh, 21);
    EXPECT_EQ(item->phase, 77);
    EXPECT_EQ(item->frequency, chip->GetFrequency(false));
    EXPECT_EQ(item->zBit, chip->GetZ(false));

    QVAnalogPresets fromPresets{};
    sgc->QVGainControlGetRegisterSnapshot(fromPresets, true);
    EXPECT_EQ(fromPresets.valid, 1u);
    EXPECT_EQ(fromPresets.gain1, 1);
    EXPECT_EQ(fromPresets.referenceHigh, 9);
    EXPECT_EQ(fromPresets.phase, 33);

    // Without a control record nothing is read.
    CQVSGC bare(QVGainControlSetup{chip.get(), nullptr, nullptr, nullptr});
    auto untouched = Item({});
    bare.QVGainControlGetRegisterSnapshot(*untouched);
    EXPECT_EQ(untouched->registerSnapshotPresent, 0u);
}

// After a reset the first frame narrows the window to the band whose white
// count, four times over, is nearest the whole window's; once.
TEST_F(SGCTest, TheFirstFrameRecentresTheWindowOnOneBand) {
    auto sgc = Make();
    sgc->QVGainControlDoFingerOffReset();
    ASSERT_TRUE(chip->SetupHistogramMode());
    ASSERT_EQ(chip->GetHistogramWindowTop(), 1);
    ASSERT_EQ(chip->GetHistogramWindowBottom(), 4);
    ASSERT_TRUE(chip->SetHistogramControlBit(true));
    auto item = Item({{0, 110}, {8, 17}});
    const int whiteCounts[] = {10, 30, 25, 5};  // bands 1-4: distances 70, 10, 10, 90
    for (int band = 1; band <= 4; ++band) item->bandHistograms[band * 16] = uint16_t(whiteCounts[band - 1]);
    sgc->QVGainControlRun(1, *item, true);
    EXPECT_EQ(chip->GetHistogramWindowTop(), 2) << "the upper band of a tie";
    EXPECT_EQ(chip->GetHistogramWindowBottom(), 2);
    EXPECT_EQ(chip->GetHistogramWindowLeft(), 32 / 4);
    EXPECT_EQ(chip->GetHistogramWindowRight(), 95 / 4);
    const QVChipDescription& d = chip->description();
    EXPECT_EQ(chip->GetValue(0x80 | d.histogramModeIndex) & d.histogramControlBit, 0);

    ASSERT_TRUE(chip->SetupHistogramMode());
    sgc->QVGainControlRun(2, *item, true);
    EXPECT_EQ(chip->GetHistogramWindowTop(), 1) << "only once";
    EXPECT_EQ(chip->GetHistogramWindowBottom(), 4);
}

// The band chosen on a frame that showed no finger may stay bare at every
// gain: the phase search then turns the phase once round, and the
// controller starts over on the whole window instead of searching until the
// finger lifts.
TEST_F(SGCTest, APhaseSearchThatNeverFindsTheFingerStartsOverOnTheWholeWindow) {
    auto sgc = Make();
    sgc->QVGainControlDoFingerOffReset();
    ASSERT_TRUE(chip->SetupHistogramMode());
    auto bare = Item({{0, 127}});
    int frame = 0;
    while (sgc->state().step != QVSGCStep::PhaseSearchStart && frame < 20) sgc->QVGainControlRun(++frame, *bare, true);
    ASSERT_EQ(sgc->state().step, QVSGCStep::PhaseSearchStart) << "at full strength after " << frame << " frames";
    ASSERT_EQ(chip->GetHistogramWindowTop(), chip->GetHistogramWindowBottom()) << "one band";
    const int turn = 128 / sgc->state().phaseStep;
    for (int i = 1; i < turn; ++i) {
        sgc->QVGainControlRun(++frame, *bare, true);
        ASSERT_EQ(sgc->state().step, QVSGCStep::PhaseSearchStart) << "searching frame " << i;
    }
    sgc->QVGainControlRun(++frame, *bare, true);
    EXPECT_EQ(sgc->state().step, QVSGCStep::GainCoarse);
    EXPECT_EQ(sgc->state().gain, 0);
    EXPECT_EQ(chip->GetHistogramWindowTop(), 1) << "the whole window again";
    EXPECT_EQ(chip->GetHistogramWindowBottom(), 4);
    // The next frame chooses its band afresh.
    sgc->QVGainControlRun(++frame, *bare, true);
    EXPECT_EQ(chip->GetHistogramWindowTop(), chip->GetHistogramWindowBottom());
}

TEST_F(SGCTest, AppliesScaledReferencesAndZByChipId) {
    struct Case {
        uint8_t id;
        uint8_t refHigh, refLow, z, phase;
    } cases[] = {
        {0x41, 28, 3, 1, 64},  // five-bit references, Z set
        {0x43, 28, 3, 0, 64},  // id 67 and above: Z cleared
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.id));
        SetChipId(c.id);
        auto sgc = Make();
        sgc->QVGainControlDoFingerOffReset();
        EXPECT_EQ(chip->GetRefHigh(false), c.refHigh);
        EXPECT_EQ(chip->GetRefLow(false), c.refLow);
        EXPECT_EQ(chip->GetZ(false), c.z);
        EXPECT_EQ(chip->GetPhase(false), c.phase);
        EXPECT_EQ(chip->GetDrive(false), 2);
        EXPECT_EQ(chip->GetOffset(false), 0);
        EXPECT_EQ(chip->GetFrequency(false), chip->GetNominalFrequency());
    }
}

TEST_F(SGCTest, ThePhaseOfAPinnedPhaseSearchStartsAt10OnEarlyChips) {
    block.record.pinFlags = kQVSGCPinPhase;
    SetChipId(0x42);
    auto sgc = Make();
    sgc->QVGainControlDoFingerOffReset();
    EXPECT_EQ(sgc->state().phase, 10);
    SetChipId(0x43);
    auto later = Make();
    const int8_t phase = later->state().phase;
    later->QVGainControlDoFingerOffReset();
    EXPECT_EQ(later->state().phase, phase);
}

// Each pinned setting keeps the value it had through a finger's worth of
// frames, while the others are driven.
TEST_F(SGCTest, PinnedSettingsAreNeverWritten) {
    struct Field {
        uint8_t id;
        uint8_t start;
        const char* name;
    } fields[] = {
        {QV_FIELD_FREQUENCY, 1, "frequency"}, {QV_FIELD_PHASE, 3, "phase"},     {QV_FIELD_DRIVE, 0, "drive"},
        {QV_FIELD_GAIN1, 2, "gain 1"},        {QV_FIELD_GAIN2, 1, "gain 2"},    {QV_FIELD_REF_HIGH, 5, "ref high"},
        {QV_FIELD_REF_LOW, 9, "ref low"},     {QV_FIELD_Z, 0, "Z"},
    };
    const Bins frames[] = {{{0, 127}}, {{0, 100}, {9, 27}}, {{15, 40}, {0, 87}}, {{10, 30}, {0, 97}},
                           {{10, 10}, {0, 117}}, {{3, 40}, {0, 87}}, {{12, 40}, {0, 87}}};
    for (const Field& pinned : fields) {
        SCOPED_TRACE(pinned.name);
        for (auto& descriptor : block.record.fields) descriptor.pinned = 0;
        for (const Field& f : fields) {
            QVFieldDescriptor d{};
            ASSERT_EQ(chip->GetFieldDescriptor(f.id, d), QV_OK);
            ASSERT_EQ(chip->QVSetRegisterBits(uint8_t(0x80 | d.registerNumber), d.mask, d.shift, f.start), QV_OK);
        }
        block.record.fields[pinned.id].pinned = 1;
        io.clear();

        auto sgc = Make();
        sgc->QVGainControlDoFingerOffReset();
        for (int round = 0; round < 3; ++round)
            for (const Bins& bins : frames) sgc->QVGainControlRun(1, *Item(bins), true);

        for (const Field& f : fields) {
            QVFieldDescriptor d{};
            chip->GetFieldDescriptor(f.id, d);
            const uint8_t value = uint8_t(chip->GetValue(uint8_t(0x80 | d.registerNumber)) >> d.shift & d.mask);
            if (f.id == pinned.id) {
                EXPECT_EQ(value, f.start) << f.name << " moved";
                for (const auto& [reg, written] : io.pairs()) {
                    if ((reg & 0x7F) == (d.registerNumber & 0x7F)) {
                        EXPECT_EQ(written >> d.shift & d.mask, f.start) << f.name << " was written";
                    }
                }
            } else {
                bool written = false;
                for (const auto& pair : io.pairs()) written |= (pair.first & 0x7F) == (d.registerNumber & 0x7F);
                EXPECT_TRUE(written) << f.name << " was not driven";
            }
        }
        bool offsetWritten = false;
        QVFieldDescriptor offset{};
        chip->GetFieldDescriptor(QV_FIELD_OFFSET, offset);
        for (const auto& pair : io.pairs()) offsetWritten |= (pair.first & 0x7F) == (offset.registerNumber & 0x7F);
        EXPECT_TRUE(offsetWritten) << "the offset is always written";
    }
}

}  // namespace
}  // namespace gaintest
