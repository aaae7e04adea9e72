// The Corvane and Dellmar chips: their golden register tables (every
// setter's wire pairs from the default set), the creates and reloads that
// set their detect thresholds, the register-block check and the constant
// answers. The expected bytes are worked out from the chips' register maps
// by hand, not from the descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "core/heap/sharedheap.h"
#include "device/chips/corvane_chip.h"
#include "device/chips/dellmar_chip.h"
#include "device/chips/plessor_chip.h"
#include "recording_commio.h"

namespace {

using chiptest::Pair;
using chiptest::Pairs;
using chiptest::RecordingCommIO;

enum class Family { Corvane, Dellmar };

const char* NameOf(Family f) { return f == Family::Corvane ? "Corvane" : "Dellmar"; }

class CorvaneDellmarTest : public ::testing::TestWithParam<Family> {
protected:
    CorvaneDellmarTest() {
        EXPECT_EQ(heap.QVCreateLocalSharedMemory(16384, sizeof(QVSharedListRoot), nullptr), QV_OK);
        const QVChipBlockView view{&hold, &registerBlockCount, &chipType, &record,
                                   static_cast<QVSharedListRoot*>(heap.QVMemory())};
        if (GetParam() == Family::Corvane) {
            chipType = 0xAF010B02;
            chip = std::make_unique<CQVFingerprintChipCorvaneB2>(view, &heap);
        } else {
            chipType = 0xAF020C01;
            chip = std::make_unique<CQVFingerprintChipDellmarCx>(view, &heap);
        }
    }

    // A set-up chip with its default set loaded, the writes cleared.
    void Create() {
        ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
        ASSERT_EQ(chip->QVReloadRegisterSet(nullptr), QV_OK);
        io.clear();
    }

    // A register set as the chip sends it, every register reading `fill`.
    static std::vector<uint8_t> Block(uint8_t fill, std::initializer_list<Pair> values = {}) {
        std::vector<uint8_t> block;
        for (uint8_t i = 0; i < 32; ++i) {
            block.push_back(uint8_t(0x80 | i));
            block.push_back(fill);
        }
        for (const auto& [reg, value] : values) block[2 * (reg & 0x7F) + 1] = value;
        return block;
    }

    CQVSharedHeap heap;
    uint32_t hold = 0, registerBlockCount = 0, chipType = 0;
    QVControlRecord record{};
    RecordingCommIO io;
    std::unique_ptr<CQVBaseFingerprintChip> chip;
};

using Chip = CQVBaseFingerprintChip;

struct WireCase {
    const char* what;
    std::function<QVStatus(Chip&)> before;  // not recorded; may be empty
    std::function<QVStatus(Chip&)> run;
    QVStatus result;
    Pairs sent;
};

void RunWireCases(const std::vector<WireCase>& cases, const std::function<void()>& create, Chip& chip,
                  RecordingCommIO& io) {
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.what);
        create();
        if (c.before) {
            ASSERT_EQ(c.before(chip), QV_OK);
        }
        io.clear();
        EXPECT_EQ(c.run(chip), c.result);
        EXPECT_EQ(io.pairs(), c.sent);
    }
}

QVStatus Ok(int answer) { return answer ? QV_OK : QV_FUNCTION_FAILED; }

TEST_P(CorvaneDellmarTest, DefaultSetOnTheWire) {
    ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
    io.clear();
    ASSERT_EQ(chip->QVReloadRegisterSet(nullptr), QV_OK);
    const uint8_t corvane[32] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64,
                                 0x62, 0x06, 0x38, 0x08, 0x3d, 0x32, 0x07, 0x1f, 0x00, 0x00, 0x00,
                                 0x00, 0x10, 0x24, 0x7e, 0x07, 0x00, 0x00, 0x30, 0x02, 0x00};
    const uint8_t dellmar[32] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x64,
                                 0x63, 0x06, 0x3a, 0x07, 0x74, 0x32, 0x06, 0x1f, 0x00, 0x03, 0x00,
                                 0x00, 0x13, 0x21, 0x7e, 0x07, 0x00, 0x00, 0x30, 0x03, 0x00};
    const uint8_t* defaults = GetParam() == Family::Corvane ? corvane : dellmar;
    Pairs expected;
    for (uint8_t i = 0; i < 32; ++i) expected.emplace_back(uint8_t(0x80 | i), defaults[i]);
    EXPECT_EQ(io.pairs(), expected);
    EXPECT_EQ(chip->GetValue(0x80 | 29), 0x30);
    EXPECT_EQ(chip->GetValue(0x80 | 30), GetParam() == Family::Corvane ? 2 : 3);
}

// The fields both chips keep in the same places, from the default set.
TEST_P(CorvaneDellmarTest, SharedFieldsOnTheWire) {
    const bool corvane = GetParam() == Family::Corvane;
    const std::vector<WireCase> cases = {
        {"phase, 7 bits", {}, [](Chip& c) { return c.SetPhase(200); }, QV_OK, {{0x8C, 72}}},
        {"reference high", {}, [](Chip& c) { return c.SetRefHigh(0x15); }, QV_OK,
         {{0x8D, uint8_t(corvane ? 0x35 : 0x35)}}},
        {"reference low", {}, [](Chip& c) { return c.SetRefLow(3); }, QV_OK, {{0x8E, 0x03}}},
        {"readout rate", {}, [](Chip& c) { return c.SetReadoutRate(2, 0); }, QV_OK,
         {{0x8F, uint8_t(corvane ? 0x3A : 0x72)}}},
        {"drive", {}, [](Chip& c) { return c.SetDrive(1); }, QV_OK, {{0x8F, uint8_t(corvane ? 0x2D : 0x6C)}}},
        {"gain 1", {}, [](Chip& c) { return c.SetGain1(2); }, QV_OK, {{0x91, uint8_t(corvane ? 0x06 : 0x06)}}},
        {"gain 2", {}, [](Chip& c) { return c.SetGain2(2); }, QV_OK, {{0x91, uint8_t(corvane ? 0x0B : 0x0A)}}},
        {"Z", {}, [](Chip& c) { return c.SetZ(0); }, QV_OK, {{0x92, 0x0F}}},
        {"offset", {}, [](Chip& c) { return c.SetOffset(7); }, QV_OK, {{0x97, 0x07}}},
        {"detect threshold", {}, [](Chip& c) { return c.SetDetectThreshold(40); }, QV_OK, {{0x99, 40}}},
        {"detect mode", {}, [](Chip& c) { return c.SetDetectMode(2); }, QV_OK, {{0x8A, 0x44}}},
        {"snapshot detect mode", {}, [](Chip& c) { return c.PrepareRegSnapShot(); }, QV_OK, {{0x8A, 0x64}}},
        {"detect drive", {}, [](Chip& c) { return c.QVSetDetectDrvVoltBits(1); }, QV_OK,
         {{0x8B, uint8_t(corvane ? 0x61 : 0x61)}}},
        {"LED", {}, [](Chip& c) { return Ok(c.SetLEDState(5)); }, QV_OK, {{0x87, 5}}},
        {"operation reset", {}, [](Chip& c) { return c.QVDoSensorOpsReset(); }, QV_OK,
         {{0x80, 0x00}, {0x80, 0x02}, {0x80, 0x00}}},
        {"master reset", {}, [](Chip& c) { return c.QVDoSensorMasterReset(false); }, QV_OK,
         {{0x80, 0x01}, {0x80, 0x00}, {0x81, 0x00}}},
        {"duty-cycle poll", {}, [](Chip& c) { return c.PrepareDutyCyclePoll(); }, QV_OK, {}},
        {"analog settings",
         {},
         [](Chip& c) {
             QVAnalogPresets p{};
             p.frequency = 2;
             p.phase = 9;
             p.drive = 2;
             p.gain1 = 1;
             p.gain2 = 3;
             p.offset = 12;
             p.referenceHigh = 20;
             p.referenceLow = 4;
             return c.ApplyAnalogSettings(p);
         },
         QV_OK,
         {{0x8B, uint8_t(corvane ? 0x52 : 0x53)},
          {0x8C, 9},
          {0x8F, uint8_t(corvane ? 0x35 : 0x74)},
          {0x91, uint8_t(corvane ? 0x05 : 0x05)},
          {0x91, 0x0D},
          {0x97, 0x0C},
          {0x8D, 0x34},
          {0x8E, 0x04}}},
    };
    RunWireCases(cases, [&] { Create(); }, *chip, io);
}

TEST_P(CorvaneDellmarTest, FamilyFieldsOnTheWire) {
    std::vector<WireCase> cases;
    if (GetParam() == Family::Corvane) {
        cases = {
            {"frequency 4 writes both places", {}, [](Chip& c) { return c.SetFrequency(4); }, QV_OK,
             {{0x8B, 0x62}, {0x98, 0x24}}},
            {"frequency 5, no phase", {}, [](Chip& c) { return c.SetFrequency(5); }, QV_OK,
             {{0x8B, 0x6A}, {0x98, 0x25}}},
            {"detect frequency writes both places", {}, [](Chip& c) { return c.SetDetectFrequency(1); }, QV_OK,
             {{0x98, 0x21}, {0x8B, 0x4A}}},
            {"resistor 4", {}, [](Chip& c) { return c.QVSetDetectRefResistBits(4); }, QV_OK, {{0x9A, 0x04}}},
            {"resistor 5 refused", {}, [](Chip& c) { return c.QVSetDetectRefResistBits(5); }, QV_INVALID_PARAMETER,
             {}},
            {"one shot after an operation reset", {}, [](Chip& c) { return c.TriggerOneShot(); }, QV_OK,
             {{0x81, 0x00}, {0x80, 0x00}, {0x80, 0x02}, {0x80, 0x00}, {0x81, 0x00}, {0x81, 0x08}, {0x81, 0x00}}},
            {"enable image only traces", {}, [](Chip& c) { return c.QVEnableImage(); }, QV_OK, {}},
            {"no histogram window", {}, [](Chip& c) { return Ok(c.SetHistogramWindow(-1, -1, -1, -1)); },
             QV_FUNCTION_FAILED, {}},
            {"no histogram mode", {}, [](Chip& c) { return Ok(c.SetupHistogramMode()); }, QV_FUNCTION_FAILED, {}},
            {"no histogram control", {}, [](Chip& c) { return Ok(c.SetHistogramControlBit(true)); },
             QV_FUNCTION_FAILED, {}},
            {"no foil image 1", {}, [](Chip& c) { return c.SetupFoilImage1(); }, QV_NOT_SUPPORTED, {}},
            {"no foil image 2", {}, [](Chip& c) { return c.SetupFoilImage2(); }, QV_NOT_SUPPORTED, {}},
            {"contact area does nothing", {}, [](Chip& c) { return c.SetupContactAreaMode(); }, QV_OK, {}},
        };
    } else {
        cases = {
            {"frequency 3 to 2 sets the default phase first", [](Chip& c) { return c.SetFrequency(3); },
             [](Chip& c) { return c.SetFrequency(2); }, QV_OK, {{0x8C, 11}, {0x8B, 0x53}}},
            {"same frequency, no phase", {}, [](Chip& c) { return c.SetFrequency(4); }, QV_OK, {{0x8B, 0x63}}},
            {"detect frequency only in 152", {}, [](Chip& c) { return c.SetDetectFrequency(3); }, QV_OK,
             {{0x98, 0x23}}},
            {"resistor 5", {}, [](Chip& c) { return c.QVSetDetectRefResistBits(5); }, QV_OK, {{0x9A, 0x05}}},
            {"resistor 4 refused", {}, [](Chip& c) { return c.QVSetDetectRefResistBits(4); }, QV_INVALID_PARAMETER,
             {}},
            {"one shot", {}, [](Chip& c) { return c.TriggerOneShot(); }, QV_OK,
             {{0x81, 0x00}, {0x81, 0x08}, {0x81, 0x00}}},
            {"default window", {}, [](Chip& c) { return Ok(c.SetHistogramWindow(-1, -1, 10, 20)); }, QV_OK,
             {{0x89, 0x38}}},
            {"window rows 2 to 5", {}, [](Chip& c) { return Ok(c.SetHistogramWindow(2, 5, -1, -1)); }, QV_OK,
             {{0x89, 0x2A}}},
            {"histogram mode", {}, [](Chip& c) { return Ok(c.SetupHistogramMode()); }, QV_OK,
             {{0x80, 0x0C}, {0x89, 0x2A}}},
            {"histogram control bit", {}, [](Chip& c) { return Ok(c.SetHistogramControlBit(true)); }, QV_OK,
             {{0x93, 0x01}}},
            {"enable image after histogram mode", [](Chip& c) { return Ok(c.SetupHistogramMode()); },
             [](Chip& c) { return c.QVEnableImage(); }, QV_OK, {{0x89, 0x38}, {0x80, 0x00}}},
            {"foil image 1 at frequency 4", {}, [](Chip& c) { return c.SetupFoilImage1(); }, QV_OK, {{0x8C, 65}}},
            {"foil image 2 at frequency 4", {}, [](Chip& c) { return c.SetupFoilImage2(); }, QV_OK, {{0x8C, 49}}},
            {"foil image 1 at frequency 1", [](Chip& c) { return c.SetFrequency(1); },
             [](Chip& c) { return c.SetupFoilImage1(); }, QV_OK, {{0x8C, 8}}},
            {"foil image 2 at frequency 1", [](Chip& c) { return c.SetFrequency(1); },
             [](Chip& c) { return c.SetupFoilImage2(); }, QV_OK, {{0x8C, 120}}},
            {"contact area presets in order", {}, [](Chip& c) { return c.SetupContactAreaMode(); }, QV_OK,
             {{0x8C, 17},
              {0x8F, 0x7C},
              {0x8C, 11},
              {0x8B, 0x53},
              {0x91, 0x07},
              {0x91, 0x0F},
              {0x97, 0x0F},
              {0x8D, 0x23},
              {0x8E, 0x03},
              {0x92, 0x0F}}},
        };
    }
    RunWireCases(cases, [&] { Create(); }, *chip, io);
}

TEST_P(CorvaneDellmarTest, QueuedOperationReset) {
    Create();
    QVRegisterWriteBatch batch{};
    ASSERT_EQ(chip->QueueSensorOpsReset(batch), QV_OK);
    EXPECT_TRUE(io.pairs().empty());
    ASSERT_EQ(chip->QVFlushRegisterWrites(&batch), QV_OK);
    if (GetParam() == Family::Corvane)
        EXPECT_EQ(io.pairs(), (Pairs{{0x80, 0x00}, {0x80, 0x02}, {0x80, 0x00}}));
    else
        EXPECT_EQ(io.pairs(), (Pairs{{0x80, 0x02}}));
}

// Only the Corvane chip writes a threshold in every create: one that reads
// 0 becomes 126, any other is written back as it stands.
TEST_P(CorvaneDellmarTest, CreateLeavesADetectThreshold) {
    const Pairs reset = {{0x80, 0x01}, {0x80, 0x00}, {0x81, 0x00}};
    ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
    Pairs first = reset;
    if (GetParam() == Family::Corvane) first.emplace_back(0x99, 126);
    EXPECT_EQ(io.pairs(), first);

    chip->QVSaveValue(0x99, 40, true);
    io.clear();
    ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
    EXPECT_EQ(io.pairs(), GetParam() == Family::Corvane ? (Pairs{{0x99, 40}}) : Pairs{});
}

// A non-default set keeps what the chip outputs (Corvane: 135 to 137,
// Dellmar: 135); a reset threshold left by the set becomes 126.
TEST_P(CorvaneDellmarTest, ReloadKeepsOutputsAndFixesTheResetThreshold) {
    Create();
    const bool corvane = GetParam() == Family::Corvane;
    chip->QVSaveValue(0x87, 0x11, true);
    chip->QVSaveValue(0x88, 0x22, true);
    chip->QVSaveValue(0x89, 0x33, true);
    uint8_t set[64];
    std::memset(set, 0x55, sizeof set);
    set[25] = corvane ? 0 : 127;
    io.clear();
    ASSERT_EQ(chip->QVReloadRegisterSet(set), QV_OK);
    Pairs expected;
    for (uint8_t i = 0; i < 32; ++i) {
        uint8_t v = i == 0 ? 0 : i == 25 ? set[25] : 0x55;
        if (i == 7) v = 0x11;
        if (corvane && i == 8) v = 0x22;
        if (corvane && i == 9) v = 0x33;
        expected.emplace_back(uint8_t(0x80 | i), v);
    }
    expected.emplace_back(0x99, 126);
    EXPECT_EQ(io.pairs(), expected);

    // A master reset that reloads ends, on the Corvane chip, with the
    // threshold written once more.
    io.clear();
    ASSERT_EQ(chip->QVDoSensorMasterReset(true), QV_OK);
    const Pairs sent = io.pairs();
    ASSERT_EQ(sent.size(), corvane ? 36u : 35u);
    EXPECT_EQ(sent.back(), corvane ? Pair(0x99, 126) : Pair(0x9F, 0x00));
}

TEST_P(CorvaneDellmarTest, RegisterBlockCheck) {
    Create();
    const bool corvane = GetParam() == Family::Corvane;
    struct Case {
        uint8_t threshold;
        bool configured;
    };
    const Case cases[] = {{0, !corvane}, {40, true}, {126, true}, {127, corvane}};
    for (const Case& c : cases) {
        auto block = Block(0x00, {{0x99, c.threshold}});
        EXPECT_EQ(chip->IsRegisterBlockConfigured(block), c.configured) << int(c.threshold);
    }
    // A detect pulse caught raised is dropped from register 144.
    auto raised = Block(0x00, {{0x99, 40}, {0x90, 0x33}});
    EXPECT_TRUE(chip->IsRegisterBlockConfigured(raised));
    EXPECT_EQ(raised[2 * 16 + 1], 0x32);
    auto lowered = Block(0x00, {{0x99, 40}, {0x90, 0xB2}});
    chip->IsRegisterBlockConfigured(lowered);
    EXPECT_EQ(lowered[2 * 16 + 1], 0xB2);
    std::vector<uint8_t> shortBlock(50, 0x80);  // too short for 153
    EXPECT_FALSE(chip->IsRegisterBlockConfigured(shortBlock));
}

TEST_P(CorvaneDellmarTest, HistogramModeAndWindowAnswers) {
    Create();
    const bool corvane = GetParam() == Family::Corvane;
    struct Case {
        uint8_t command;  // register 128 as the shadow holds it
        int modeSet;
    };
    const Case cases[] = {{0x00, 0}, {0x04, 0}, {0x08, 0}, {0x0C, corvane ? 0 : 1}};
    for (const Case& c : cases) {
        chip->QVSaveValue(0x80, c.command, true);
        EXPECT_EQ(chip->IsHistogramModeSet(), c.modeSet) << int(c.command);
    }
    chip->QVSaveValue(0x89, 0x2A, true);
    EXPECT_EQ(chip->GetHistogramWindowTop(), corvane ? 0 : 2);
    EXPECT_EQ(chip->GetHistogramWindowBottom(), corvane ? 7 : 5);
    EXPECT_EQ(chip->GetHistogramWindowLeft(), 0);
    EXPECT_EQ(chip->GetHistogramWindowRight(), 127);
}

TEST_P(CorvaneDellmarTest, ConstantAnswers) {
    Create();
    const bool corvane = GetParam() == Family::Corvane;
    EXPECT_EQ(chip->GetImageWidth(), 128);
    EXPECT_EQ(chip->GetImageHeight(), 128);
    EXPECT_EQ(chip->GetResolution(), 250);
    EXPECT_EQ(chip->GetPixelBits(), 3);
    EXPECT_EQ(chip->GetPacketRows(), 16);
    EXPECT_EQ(chip->GetRegisterCount(), 32u);
    EXPECT_EQ(chip->GetRegisterBlockSize(), 64);
    EXPECT_EQ(chip->GetHistogramBlockSize(), 81);
    EXPECT_EQ(chip->GetImageBlockSize(), 8273);
    EXPECT_EQ(chip->GetImageHistogramBlockSize(), 8290);
    EXPECT_EQ(chip->GetNominalFrequency(), corvane ? 2 : 3);
    const int extras = corvane ? 0 : 1;
    EXPECT_EQ(chip->SupportsFoilDetection(), extras);
    EXPECT_EQ(chip->SupportsHistogramMode(), extras);
    EXPECT_EQ(chip->SupportsPhaseAdjust(), extras);
    EXPECT_EQ(chip->SupportsCoarseAdjust(), extras);
    EXPECT_EQ(chip->SupportsContactAreaMode(), extras);
    EXPECT_EQ(chip->SupportsCombinedMode(), 0);
    EXPECT_EQ(chip->blockMap().size(), 1024u);

    // The seed registers 130-134 are ordinary registers of these chips.
    chip->QVSetValue(0x82, 0x0A);
    EXPECT_EQ(chip->GetValue(0x82), 0x0A);
    // Command bits stay out of the shadow: 128 bits 0-1, 129 bit 1.
    chip->QVSetValue(0x80, 0x0F);
    chip->QVSetValue(0x81, 0x0F);
    EXPECT_EQ(chip->GetValue(0x80), 0x0C);
    EXPECT_EQ(chip->GetValue(0x81), 0x0D);
    uint32_t led = 0;
    chip->QVSaveValue(0x87, 0xA5, true);
    ASSERT_EQ(chip->GetLEDState(led), 1);
    EXPECT_EQ(led, 0x05u);
}

TEST_P(CorvaneDellmarTest, FieldDescriptorsAndPhaseTables) {
    Create();
    struct Descriptor {
        uint8_t reg, mask, shift;
    };
    const Descriptor descriptors[15] = {{144, 3, 4},   {146, 3, 2}, {146, 3, 0}, {146, 1, 4}, {139, 7, 3},
                                        {152, 7, 3},   {140, 127, 0}, {139, 1, 2}, {143, 3, 3}, {145, 3, 0},
                                        {145, 3, 2},   {143, 1, 5}, {151, 31, 0}, {141, 31, 0}, {142, 31, 0}};
    for (uint8_t id = 0; id < 15; ++id) {
        QVFieldDescriptor d{};
        ASSERT_EQ(chip->GetFieldDescriptor(id, d), QV_OK);
        EXPECT_EQ(d.registerNumber, descriptors[id].reg) << int(id);
        EXPECT_EQ(d.mask, descriptors[id].mask) << int(id);
        EXPECT_EQ(d.shift, descriptors[id].shift) << int(id);
    }
    const uint8_t table[2][6] = {{0, 104, 115, 123, 5, 33}, {0, 105, 96, 108, 124, 24}};
    for (uint8_t z = 0; z < 2; ++z)
        for (uint8_t f = 0; f < 6; ++f) {
            ASSERT_EQ(chip->SetZ(z), QV_OK);
            ASSERT_EQ(chip->SetDetectFrequency(f), QV_OK);
            io.clear();
            ASSERT_EQ(chip->SetPhaseFromTable(30), QV_OK);
            EXPECT_EQ(io.pairs(), (Pairs{{0x8C, uint8_t((30 + table[z][f]) & 0x7F)}}))
                << "Z " << int(z) << " detect frequency " << int(f);
        }
    const uint8_t corvanePhase[8] = {6, 6, 6, 6, 6, 6, 6, 6};
    const uint8_t dellmarPhase[8] = {0, 10, 11, 15, 16, 56, 0, 0};
    const uint8_t* phase = GetParam() == Family::Corvane ? corvanePhase : dellmarPhase;
    for (uint8_t f = 0; f < 8; ++f) EXPECT_EQ(chip->GetDefaultPhase(f), phase[f]) << int(f);
}

TEST_P(CorvaneDellmarTest, ReadoutRatesAndGainTables) {
    Create();
    const bool corvane = GetParam() == Family::Corvane;
    // The fastest link: the first readout code whose target is reached.
    constexpr uint8_t kNone = 0xFF;
    struct Case {
        uint8_t frequency;
        uint16_t target;
        uint8_t corvaneReadout, dellmarReadout;
    };
    const Case cases[] = {
        {1, 3, 1, 1},   {1, 8, 3, 2},       {1, 112, 6, 5},  {2, 14, 2, 2},   {3, 29, 2, 2},
        {3, 448, 6, 5}, {4, 900, kNone, 5}, {4, 1012, kNone, 6}, {5, 57, 2, 2}, {5, 1792, 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frequency " << int(c.frequency) << ", target " << c.target);
        ASSERT_EQ(chip->SetFrequency(c.frequency), QV_OK);
        const uint8_t readout = corvane ? c.corvaneReadout : c.dellmarReadout;
        if (readout == kNone) {
            EXPECT_EQ(chip->QVSelectReadoutRate(c.target), QV_NOT_AVAILABLE);
            continue;
        }
        ASSERT_EQ(chip->QVSelectReadoutRate(c.target), QV_OK);
        EXPECT_EQ(chip->GetValue(0x8F) & 0x07, readout);
    }
    const QVGainTables corvaneGains = {
        .byGain = {{1, 2, 4, 8, 16, 20, 40, 80},
                   {2, 4, 8, 16, 32, 40, 80, 160},
                   {5, 10, 16, 32, 64, 80, 160, 320},
                   {6, 12, 20, 40, 80, 100, 200, 400}},
        .byDrive = {{1, 2, 5, 10, 19, 24, 30},
                    {4, 8, 16, 32, 64, 80, 100},
                    {8, 16, 32, 64, 128, 160, 200},
                    {16, 32, 64, 128, 256, 320, 400}},
        .steps = {{1, 0, 0, 0},
                  {4, 0, 0, 1},
                  {8, 1, 0, 1},
                  {16, 2, 0, 1},
                  {20, 3, 0, 1},
                  {40, 3, 0, 2},
                  {80, 3, 1, 2},
                  {160, 3, 1, 3},
                  {320, 3, 2, 3},
                  {400, 3, 3, 3}},
        .coarseOffsets = {},
    };
    if (corvane) {
        EXPECT_EQ(std::memcmp(&chip->gainTables(), &corvaneGains, sizeof(QVGainTables)), 0);
    } else {
        const QVGainTables& plessor = QVPlessorDescription().gains;
        EXPECT_EQ(std::memcmp(chip->gainTables().byGain, plessor.byGain, sizeof plessor.byGain), 0);
        EXPECT_EQ(std::memcmp(chip->gainTables().byDrive, plessor.byDrive, sizeof plessor.byDrive), 0);
        EXPECT_EQ(std::memcmp(chip->gainTables().steps, plessor.steps, sizeof plessor.steps), 0);
        const uint8_t coarse[10] = {0x00, 0x1F, 0x1B, 0x17, 0x13, 0x0F, 0x0B, 0x07, 0x03, 0x01};
        EXPECT_EQ(std::memcmp(chip->gainTables().coarseOffsets, coarse, sizeof coarse), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, CorvaneDellmarTest, ::testing::Values(Family::Corvane, Family::Dellmar),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
