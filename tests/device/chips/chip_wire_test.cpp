// What the chip sends: single writes, batches, the reset and trigger
// pulses, reloads, and how it behaves while the sensor is held or the
// transport fails.
#include <gtest/gtest.h>

#include "chip_fixture.h"
#include "plat/clock.h"

namespace {

using chiptest::ChipPlessorTest;
using chiptest::Pair;
using chiptest::Pairs;

TEST_F(ChipPlessorTest, SingleWritesOnTheWire) {
    Create();
    struct Case {
        uint8_t reg, value;
        QVStatus status;
        Pairs sent;
    };
    const Case cases[] = {
        {0x9F, 0x12, QV_OK, {{0x9F, 0x12}}},
        {0x1F, 0x12, QV_OK, {{0x9F, 0x12}}},  // the index is what counts
        {0xA0, 0x00, QV_INVALID_PARAMETER, {}},
        {0xA1, 0x20, QV_INVALID_PARAMETER, {}},  // fixed read-back bytes are never written
        {0x98, 0x03, QV_OK, {{0x98, 0x23}}},     // the mode register keeps bit 5
        {0x87, 0x00, QV_OK, {{0x87, 0x00}}},     // a bad detect frequency is only traced
        {0x87, 0x09, QV_OK, {{0x87, 0x09}}},
    };
    for (const Case& c : cases) {
        io.clear();
        EXPECT_EQ(chip->QVSetValue(c.reg, c.value), c.status) << std::hex << int(c.reg);
        EXPECT_EQ(io.pairs(), c.sent) << std::hex << int(c.reg);
    }
    EXPECT_EQ(block.record.parametersChanged, 1);
}

TEST_F(ChipPlessorTest, ShadowMasksAndSeedRegisters) {
    Create();
    struct Case {
        uint8_t reg, value;
        bool fromChip;
        uint8_t shadow;
    };
    const Case cases[] = {
        {0x80, 0xFF, false, 0xFC}, {0x81, 0xFF, false, 0xF1}, {0x9B, 0x55, false, 0x00},
        {0x9B, 0x01, true, 0x01},  {0x9D, 0x31, true, 0x31},  {0x9D, 0x0F, false, 0x31},
    };
    for (const Case& c : cases) {
        chip->QVSaveValue(c.reg, c.value, c.fromChip);
        EXPECT_EQ(chip->GetValue(c.reg), c.shadow) << std::hex << int(c.reg) << " " << int(c.value);
    }
    // Read back with register sets counted: a mode byte without bit 5 is mended.
    block.registerBlockCount = 1;
    chip->QVSaveValue(0x98, 0x03, true);
    EXPECT_EQ(chip->GetValue(0x98), 0x23);
}

TEST_F(ChipPlessorTest, PulsesOnTheWire) {
    Create();
    struct Case {
        const char* what;
        QVStatus (*run)(CQVFingerprintChipPlessorA0&);
        Pairs sent;
    };
    const Case cases[] = {
        {"master reset",
         [](CQVFingerprintChipPlessorA0& c) { return c.QVDoSensorMasterReset(false); },
         {{0x80, 0x01}, {0x80, 0x00}, {0x81, 0x00}}},
        {"ops reset",
         [](CQVFingerprintChipPlessorA0& c) { return c.QVDoSensorOpsReset(); },
         {{0x80, 0x00}, {0x80, 0x02}, {0x80, 0x00}, {0x80, 0x04}, {0x80, 0x00}}},
        {"one shot",
         [](CQVFingerprintChipPlessorA0& c) { return c.TriggerOneShot(); },
         {{0x81, 0x00}, {0x81, 0x04}, {0x81, 0x00}}},
        {"queued ops reset",
         [](CQVFingerprintChipPlessorA0& c) {
             QVRegisterWriteBatch batch{};
             if (QVStatus s = c.QueueSensorOpsReset(batch); s != QV_OK) return s;
             return c.QVFlushRegisterWrites(&batch);
         },
         {{0x80, 0x06}, {0x80, 0x00}}},
    };
    for (const Case& c : cases) {
        io.clear();
        EXPECT_EQ(c.run(*chip), QV_OK) << c.what;
        EXPECT_EQ(io.pairs(), c.sent) << c.what;
    }
}

TEST_F(ChipPlessorTest, BatchesGoOutThirtyTwoPairsAtATime) {
    Create();
    QVRegisterWriteBatch batch{};
    for (uint8_t i = 0; i < 33; ++i) ASSERT_EQ(chip->QVQueueRegisterWrite(batch, uint8_t(0x80 | (i % 32)), i), QV_OK);
    ASSERT_EQ(io.writes.size(), 1u);
    EXPECT_EQ(io.writes[0].size(), 64u);
    EXPECT_EQ(io.writes[0][62], 0x9F);
    EXPECT_EQ(io.writes[0][63], 31);
    EXPECT_EQ(batch.count, 1);
    ASSERT_EQ(chip->QVFlushRegisterWrites(&batch), QV_OK);
    ASSERT_EQ(io.writes.size(), 2u);
    EXPECT_EQ(io.writes[1], (std::vector<uint8_t>{0x80, 32}));
    EXPECT_EQ(batch.count, 0);
    // The shadow followed the flush (index 0 without command bits).
    EXPECT_EQ(chip->GetValue(0x80), 32 & 0xFC);
    EXPECT_EQ(chip->GetValue(0x9A), 26);
    EXPECT_EQ(chip->GetValue(0x9F), 0);  // a seed register: host writes are no state

    EXPECT_EQ(chip->QVFlushRegisterWrites(&batch), QV_NOT_AVAILABLE);
    EXPECT_EQ(chip->QVFlushRegisterWrites(nullptr), QV_NOT_AVAILABLE);
    EXPECT_EQ(chip->QVQueueRegisterWrite(batch, 0xA0, 0), QV_INVALID_PARAMETER);
    batch.count = 40;  // a damaged batch is refused, not overrun
    EXPECT_EQ(chip->QVFlushRegisterWrites(&batch), QV_INVALID_PARAMETER);
}

TEST_F(ChipPlessorTest, QueuedSetAndClearMakeAPulse) {
    Create();
    ASSERT_EQ(chip->QVSetValue(0x99, 0x01), QV_OK);  // LED
    io.clear();
    QVRegisterWriteBatch batch{};
    ASSERT_EQ(chip->QVQueueSetBits(batch, 0x99, 0x08), QV_OK);
    ASSERT_EQ(chip->QVQueueClearBits(batch, 0x99, 0x08), QV_OK);
    ASSERT_EQ(chip->QVFlushRegisterWrites(&batch), QV_OK);
    EXPECT_EQ(io.pairs(), (Pairs{{0x99, 0x09}, {0x99, 0x01}}));
    EXPECT_EQ(chip->GetValue(0x99), 0x01);
}

TEST_F(ChipPlessorTest, FailedWritesAreFailures) {
    Create();
    io.writesBeforeFailure = 0;
    EXPECT_EQ(chip->QVSetValue(0x85, 0x40), QV_COMM_ERROR);

    QVRegisterWriteBatch batch{};
    ASSERT_EQ(chip->QVQueueRegisterWrite(batch, 0x85, 0x40), QV_OK);
    EXPECT_EQ(chip->QVFlushRegisterWrites(&batch), QV_COMM_ERROR);
    EXPECT_EQ(batch.count, 0);

    io.writesBeforeFailure = 1;  // the set of master reset goes out, its clear does not
    EXPECT_EQ(chip->QVDoSensorMasterReset(true), QV_COMM_ERROR);
    EXPECT_EQ(io.pairs(), (Pairs{{0x80, 0x01}}));

    io.writesBeforeFailure = 5;  // a reload that breaks off reports it
    EXPECT_EQ(chip->QVReloadRegisterSet(nullptr), QV_COMM_ERROR);
    EXPECT_EQ(chip->SetHistogramWindow(-1, -1, -1, -1), 0);
    EXPECT_EQ(chip->SetupHistogramMode(), 0);
}

TEST_F(ChipPlessorTest, ReloadClearsCommandBitsKeepsTheLedAndMendsTheThreshold) {
    Create();
    ASSERT_EQ(chip->QVSetValue(0x99, 0x05), QV_OK);
    uint8_t set[32] = {};
    set[0] = 0x03;
    set[5] = 127;  // the threshold a reset chip shows
    set[24] = 0x28;
    set[25] = 0x0F;
    io.clear();
    ASSERT_EQ(chip->QVReloadRegisterSet(set), QV_OK);
    EXPECT_EQ(set[0], 0);
    EXPECT_EQ(set[25], 0x05);
    const Pairs sent = io.pairs();
    ASSERT_EQ(sent.size(), 33u);
    for (uint8_t i = 0; i < 32; ++i) EXPECT_EQ(sent[i].first, 0x80 | i);
    EXPECT_EQ(sent[0].second, 0x00);
    EXPECT_EQ(sent[25].second, 0x05);
    EXPECT_EQ(sent[32], (Pair{0x85, 126}));

    // The default set is used as it stands (threshold 126) and is not changed.
    io.clear();
    ASSERT_EQ(chip->QVReloadRegisterSet(nullptr), QV_OK);
    EXPECT_EQ(io.pairs().size(), 32u);
    EXPECT_EQ(io.pairs()[5], (Pair{0x85, 0x7E}));
    EXPECT_EQ(QVPlessorDescription().defaultSet[5], 0x7E);
}

TEST_F(ChipPlessorTest, MasterResetWithReloadRestoresTheLastRegisters) {
    Create();
    ASSERT_EQ(chip->ResetSensor(), QV_OK);  // no image yet: the defaults
    EXPECT_EQ(block.record.registerImageValid, 1);
    EXPECT_EQ(chip->GetValue(0x8E), 0x23);
    ASSERT_EQ(chip->SetGain1(1), QV_OK);
    io.clear();
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    const Pairs sent = io.pairs();
    ASSERT_EQ(sent.size(), 3u + 32u);
    EXPECT_EQ(sent[3 + 14], (Pair{0x8E, 0x21}));
}

TEST_F(ChipPlessorTest, FieldsAreMaskedToTheirWidth) {
    Create();
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    io.clear();
    struct Case {
        QVStatus (CQVBaseFingerprintChip::*set)(uint8_t);
        uint8_t value;
        Pair sent;
    };
    const Case cases[] = {
        {&CQVBaseFingerprintChip::SetGain1, 5, {0x8E, 0x21}},  // 5 & 3; gain 2 (bits 4-5) untouched
        {&CQVBaseFingerprintChip::SetGain2, 7, {0x8E, 0x31}},
        {&CQVBaseFingerprintChip::SetZ, 1, {0x8F, 0x07}},  // bit 2 was already set
        {&CQVBaseFingerprintChip::SetZ, 0, {0x8F, 0x03}},
        {&CQVBaseFingerprintChip::SetOffset, 0x3F, {0x90, 0x1F}},
        {&CQVBaseFingerprintChip::SetDetectMode, 3, {0x83, 0x13}},
        {&CQVBaseFingerprintChip::SetPhase, 0xFF, {0x8C, 0x7F}},
    };
    for (const Case& c : cases) {
        io.clear();
        EXPECT_EQ((chip.get()->*c.set)(c.value), QV_OK);
        EXPECT_EQ(io.pairs(), Pairs{c.sent}) << std::hex << int(c.sent.first) << " " << int(c.value);
    }
}

TEST_F(ChipPlessorTest, DetectSettingsRefuseIllegalCodes) {
    Create();
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    io.clear();
    EXPECT_EQ(chip->QVSetDetectRefResistBits(4), QV_INVALID_PARAMETER);
    EXPECT_EQ(chip->QVSetDetectDrvVoltBits(4), QV_INVALID_PARAMETER);
    EXPECT_TRUE(io.writes.empty());
    EXPECT_EQ(chip->QVSetDetectRefResistBits(5), QV_OK);
    EXPECT_EQ(chip->QVSetDetectDrvVoltBits(3), QV_OK);
    EXPECT_EQ(io.pairs(), (Pairs{{0x84, 0x05}, {0x86, 0x03}}));
    EXPECT_EQ(chip->GetDetectRefResist(), 5);
}

TEST_F(ChipPlessorTest, HistogramWindowInBandsAndColumnBlocks) {
    Create();
    struct Case {
        int top, bottom, left, right;
        Pairs sent;
    };
    const Case cases[] = {
        {-1, -1, -1, -1, {{0x93, 0}, {0x94, 7}, {0x95, 0}, {0x96, 23}}},
        {0, 5, 0, 96, {{0x93, 0}, {0x94, 5}, {0x95, 0}, {0x96, 23}}},  // the last pixel ends in block 23
        {1, 4, 16, 80, {{0x93, 1}, {0x94, 4}, {0x95, 4}, {0x96, 20}}},
        {2, -1, 95, 3, {{0x93, 2}, {0x94, 7}, {0x95, 23}, {0x96, 0}}},
    };
    for (const Case& c : cases) {
        io.clear();
        EXPECT_EQ(chip->SetHistogramWindow(c.top, c.bottom, c.left, c.right), 1);
        EXPECT_EQ(io.pairs(), c.sent) << c.left << " " << c.right;
    }
}

TEST_F(ChipPlessorTest, ModeSetUps) {
    Create();
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    io.clear();
    EXPECT_EQ(chip->SetupHistogramMode(), 1);
    EXPECT_EQ(io.pairs(), (Pairs{{0x80, 0x02}, {0x98, 0x2B}, {0x93, 1}, {0x94, 4}, {0x95, 4}, {0x96, 20}}));
    EXPECT_EQ(chip->IsHistogramModeSet(), 1);

    io.clear();
    EXPECT_EQ(chip->QVEnableImage(), QV_OK);
    EXPECT_EQ(io.pairs(), (Pairs{{0x98, 0x28}, {0x93, 0}, {0x94, 5}, {0x95, 0}, {0x96, 23}}));
    EXPECT_EQ(chip->IsHistogramModeSet(), 0);

    // Default frequency code 4; the contact-area mode changes it to 2, which
    // first sets that code's default phase 11.
    io.clear();
    EXPECT_EQ(chip->SetupContactAreaMode(), QV_OK);
    EXPECT_EQ(io.pairs(), (Pairs{{0x8C, 13},
                                 {0x89, 0x03},
                                 {0x8C, 11},
                                 {0x8A, 0x32},
                                 {0x8E, 0x23},
                                 {0x8E, 0x33},
                                 {0x90, 15},
                                 {0x91, 3},
                                 {0x92, 3},
                                 {0x8F, 0x03}}));

    struct Foil {
        uint8_t frequency;
        uint8_t image1, image2;
    };
    for (const Foil& f : {Foil{1, 9, 121}, Foil{3, 62, 46}}) {
        ASSERT_EQ(chip->QVSetRegisterBits(0x8A, 7, 0, f.frequency), QV_OK);
        ASSERT_EQ(chip->SetupFoilImage1(), QV_OK);
        EXPECT_EQ(chip->GetPhase(false), f.image1);
        ASSERT_EQ(chip->SetupFoilImage2(), QV_OK);
        EXPECT_EQ(chip->GetPhase(false), f.image2);
    }
}

TEST_F(ChipPlessorTest, ApplyAnalogSettingsWritesTheFieldsWithoutSideEffects) {
    Create();
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    io.clear();
    QVAnalogPresets presets{};
    presets.frequency = 2;
    presets.phase = 0x85;
    presets.drive = 1;
    presets.gain1 = 2;
    presets.gain2 = 1;
    presets.offset = 7;
    presets.referenceHigh = 9;
    presets.referenceLow = 4;
    presets.zBit = 0;
    ASSERT_EQ(chip->ApplyAnalogSettings(presets), QV_OK);
    EXPECT_EQ(
        io.pairs(),
        (Pairs{{0x8A, 0x32}, {0x8C, 0x05}, {0x89, 0x01}, {0x8E, 0x22}, {0x8E, 0x12}, {0x90, 7}, {0x91, 9}, {0x92, 4}}));
}

TEST_F(ChipPlessorTest, HeldSensorKeepsWritesInOrderUntilReleased) {
    Create();
    block.hold = 1;
    EXPECT_EQ(chip->QVSetValue(0x99, 0x01), QV_OK);
    EXPECT_EQ(chip->TriggerOneShot(), QV_OK);
    QVRegisterWriteBatch batch{};
    ASSERT_EQ(chip->QVQueueRegisterWrite(batch, 0x85, 0x60), QV_OK);
    EXPECT_EQ(chip->QVFlushRegisterWrites(&batch), QV_OK);
    EXPECT_TRUE(io.writes.empty());
    EXPECT_EQ(chip->QVHeldPairCount(), 5u);
    EXPECT_EQ(chip->QVSendHeldWrites(), QV_OK);  // still held: nothing
    EXPECT_TRUE(io.writes.empty());

    block.hold = 0;
    EXPECT_EQ(chip->QVSetValue(0x99, 0x02), QV_OK);
    EXPECT_EQ(io.pairs(), (Pairs{{0x99, 0x01}, {0x81, 0x00}, {0x81, 0x04}, {0x81, 0x00}, {0x85, 0x60}, {0x99, 0x02}}));
    EXPECT_EQ(chip->QVHeldPairCount(), 0u);

    block.hold = 1;
    for (std::size_t i = 0; i < kQVMaxHeldPairs; ++i) ASSERT_EQ(chip->QVSetValue(0x99, 0x03), QV_OK);
    EXPECT_EQ(chip->QVSetValue(0x99, 0x03), QV_OUT_OF_MEMORY);
    block.hold = 0;
    io.clear();
    EXPECT_EQ(chip->QVSendHeldWrites(), QV_OK);
    EXPECT_EQ(io.writes.size(), kQVMaxHeldPairs / kQVBatchPairs);
}

TEST_F(ChipPlessorTest, RegisterBlockChecks) {
    Create();
    auto blockWith = [](std::initializer_list<Pair> values) {
        std::vector<uint8_t> bytes;
        const auto& defaults = QVPlessorDescription().defaultSet;
        for (uint8_t i = 0; i < 37; ++i)
            bytes.insert(bytes.end(), {uint8_t(0x80 | i), i < 32 ? defaults[i] : uint8_t(0)});
        bytes[2 * 33 + 1] = 0x20;
        for (const Pair& v : values) bytes[2 * v.first + 1] = v.second;
        return bytes;
    };
    auto reset = blockWith({{5, 127}, {4, 0}});
    EXPECT_FALSE(chip->IsRegisterBlockConfigured(reset));
    EXPECT_EQ(reset[2 * 4 + 1], 7);  // the resistor to restore
    auto configured = blockWith({{5, 93}});
    EXPECT_TRUE(chip->IsRegisterBlockConfigured(configured));
    std::vector<uint8_t> shortBlock(8, 0);
    EXPECT_FALSE(chip->IsRegisterBlockConfigured(shortBlock));

    EXPECT_TRUE(chip->IsSameChip(blockWith({})));
    EXPECT_FALSE(chip->IsSameChip(blockWith({{29, 0x30}})));
    EXPECT_FALSE(chip->IsSameChip(blockWith({{30, 2}})));
    EXPECT_FALSE(chip->IsSameChip(shortBlock));
}

TEST_F(ChipPlessorTest, CreateSetsUpOnce) {
    ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
    EXPECT_EQ(io.authenticationStarts, 1);
    EXPECT_EQ(io.pairs(), (Pairs{{0x80, 0x01}, {0x80, 0x00}, {0x81, 0x00}}));
    EXPECT_EQ(block.record.bChipSetUp, 1);
    EXPECT_EQ(block.record.dwVersion, 21u);
    EXPECT_EQ(chip->GetValue(0x9D), 0x31);
    EXPECT_EQ(chip->GetValue(0x9E), 0x00);
    EXPECT_EQ(chip->frameTime(), kQVDefaultFrameTimeMs);  // no frequency in the shadow yet

    // Another process's chip on the same block leaves the chip alone.
    chiptest::RecordingCommIO other;
    CQVFingerprintChipPlessorA0 second(View(), &heap);
    ASSERT_EQ(second.QVFingerprintChipCreate(&other), QV_OK);
    EXPECT_TRUE(other.writes.empty());
    EXPECT_EQ(other.authenticationStarts, 0);

    // A chip that cannot be reset is not counted as set up.
    block = chiptest::SensorBlock{};
    chiptest::RecordingCommIO broken;
    broken.writesBeforeFailure = 0;
    CQVFingerprintChipPlessorA0 third(View(), &heap);
    EXPECT_EQ(third.QVFingerprintChipCreate(&broken), QV_COMM_ERROR);
    EXPECT_EQ(block.record.bChipSetUp, 0);
}

TEST_F(ChipPlessorTest, SavedRegisterSetsFirstInFirstOut) {
    Create();
    EXPECT_EQ(chip->QVSaveRegisterSet(), QV_NOT_AVAILABLE);  // no valid image yet
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    ASSERT_EQ(chip->QVSetValue(0x8C, 40), QV_OK);
    ASSERT_EQ(chip->QVSaveRegisterSet(), QV_OK);
    ASSERT_EQ(chip->QVSetValue(0x8C, 50), QV_OK);
    ASSERT_EQ(chip->QVSaveRegisterSet(), QV_OK);
    ASSERT_EQ(chip->QVSetValue(0x8C, 60), QV_OK);

    io.clear();
    ASSERT_EQ(chip->QVRestoreSavedRegisterSet(true), QV_OK);
    EXPECT_EQ(chip->GetValue(0x8C), 40);
    EXPECT_EQ(io.pairs().size(), 32u);
    ASSERT_EQ(chip->QVRestoreSavedRegisterSet(false), QV_OK);
    EXPECT_EQ(chip->GetValue(0x8C), 40);
    EXPECT_EQ(chip->QVRestoreSavedRegisterSet(true), QV_NOT_AVAILABLE);

    ASSERT_EQ(chip->QVSaveRegisterSet(), QV_OK);
    ASSERT_EQ(chip->QVSaveRegisterSet(), QV_OK);
    chip->QVDropSavedRegisterSets();
    EXPECT_EQ(chip->QVRestoreSavedRegisterSet(false), QV_NOT_AVAILABLE);

    uint8_t copy[40] = {};
    uint32_t length = 40;
    EXPECT_EQ(chip->QVCopyLastRegisterBlock(copy, &length), QV_OK);
    EXPECT_EQ(length, 40u);
    EXPECT_EQ(copy[12], 40);
    EXPECT_EQ(copy[32], 0);  // only the register count is copied
    length = 0;
    EXPECT_EQ(chip->QVCopyLastRegisterBlock(copy, &length), QV_INVALID_PARAMETER);
    EXPECT_EQ(chip->QVCopyLastRegisterBlock(nullptr, &length), QV_INVALID_PARAMETER);
}

TEST_F(ChipPlessorTest, DetectPulseAndGainSteps) {
    Create();
    ASSERT_EQ(chip->ResetSensor(), QV_OK);  // resistor 7, gains 3 and 2
    io.clear();
    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    ASSERT_EQ(chip->PulseDetect(), QV_OK);
    EXPECT_EQ(io.pairs(), (Pairs{{0x84, 0x00}, {0x84, 0x07}}));
    EXPECT_EQ(clock.elapsedMs(), 100u);

    ASSERT_EQ(chip->SetGain1(1), QV_OK);
    ASSERT_EQ(chip->SetGain2(2), QV_OK);
    const std::pair<uint8_t, uint8_t> steps[] = {{2, 2}, {3, 2}, {3, 3}};
    for (const auto& [gain1, gain2] : steps) {
        EXPECT_EQ(chip->IncrementGain(), 1);
        EXPECT_EQ(chip->GetGain1(false), gain1);
        EXPECT_EQ(chip->GetGain2(false), gain2);
    }
    EXPECT_EQ(chip->IncrementGain(), 0);
    EXPECT_EQ(chip->GetGain1(true), 3);  // the default set is unchanged
    EXPECT_EQ(chip->GetGain2(true), 2);
}

TEST_F(ChipPlessorTest, LeftoverSavedSetsAreReloadedOldestFirst) {
    Create();
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    for (uint8_t phase : {21, 22}) {
        ASSERT_EQ(chip->SetPhase(phase), QV_OK);
        ASSERT_EQ(chip->QVSaveRegisterSet(), QV_OK);
    }
    io.clear();
    chip->QVVerifyRegListIsEmpty();
    Pairs phases;
    for (const Pair& p : io.pairs())
        if (p.first == 0x8C) phases.push_back(p);
    EXPECT_EQ(phases, (Pairs{{0x8C, 21}, {0x8C, 22}}));
    EXPECT_EQ(chip->QVRestoreSavedRegisterSet(false), QV_NOT_AVAILABLE);
    io.clear();
    chip->QVVerifyRegListIsEmpty();
    EXPECT_TRUE(io.writes.empty());
}

// A family with 60 registers, only to leave a longer saved set behind.
class SixtyRegisterChip final : public CQVBaseFingerprintChip {
public:
    static const QVChipDescription& Description() {
        static const QVChipDescription wide = [] {
            QVChipDescription d = QVPlessorDescription();
            d.registerCount = 60;
            return d;
        }();
        return wide;
    }
    SixtyRegisterChip(const QVChipBlockView& block, CQVSharedHeap* heap)
        : CQVBaseFingerprintChip(Description(), block, heap) {}
    QVStatus QVDoSensorOpsReset() override { return QV_OK; }
    QVStatus QueueSensorOpsReset(QVRegisterWriteBatch&) override { return QV_OK; }
    QVStatus QVEnableImage() override { return QV_OK; }
    QVStatus TriggerOneShot() override { return QV_OK; }
};

TEST_F(ChipPlessorTest, SavedSetOfAnotherFamilyIsNotRead) {
    SixtyRegisterChip wide(View(), &heap);
    block.record.registerImageValid = 1;
    ASSERT_EQ(wide.QVSaveRegisterSet(), QV_OK);
    Create();
    EXPECT_EQ(chip->QVRestoreSavedRegisterSet(true), QV_NOT_AVAILABLE);
    EXPECT_TRUE(io.writes.empty());
    EXPECT_EQ(chip->QVRestoreSavedRegisterSet(true), QV_NOT_AVAILABLE);  // and it is gone
}

}  // namespace
