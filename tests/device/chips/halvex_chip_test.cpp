// The Halvex chip: its tables, the register count and geometry that follow
// the chip id and the resolution, its mode set-ups on the wire, and the
// single- and multi-row histogram decode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/heap/sharedheap.h"
#include "device/chips/halvex_chip.h"
#include "device/chips/plessor_chip.h"
#include "recording_commio.h"

namespace {

using chiptest::Pair;
using chiptest::Pairs;
using chiptest::RecordingCommIO;

class ChipHalvexTest : public ::testing::Test {
protected:
    ChipHalvexTest() {
        EXPECT_EQ(heap.QVCreateLocalSharedMemory(16384, sizeof(QVSharedListRoot), nullptr), QV_OK);
        chip = std::make_unique<CQVFingerprintChipHalvex>(
            QVChipBlockView{&hold, &registerBlockCount, &chipType, &record,
                            static_cast<QVSharedListRoot*>(heap.QVMemory())},
            &heap);
    }

    // A set-up chip with its default set loaded, the writes cleared from the record.
    void Create() {
        ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
        ASSERT_EQ(chip->QVReloadRegisterSet(nullptr), QV_OK);
        io.clear();
    }

    // What a register set from a chip with this id leaves in the shadow.
    void ReadBackId(uint8_t id) { chip->QVSaveValue(0x80 | 29, id, true); }

    CQVSharedHeap heap;
    uint32_t hold = 0, registerBlockCount = 0, chipType = 0xAD010B00;
    QVControlRecord record{};
    RecordingCommIO io;
    std::unique_ptr<CQVFingerprintChipHalvex> chip;
};

// Two bytes per bin, low 7 bits first, after the 0xDE marker.
std::vector<uint8_t> HistogramBytes(const std::array<uint16_t, 16>& bins) {
    std::vector<uint8_t> out{0xDE};
    for (uint16_t v : bins) {
        out.push_back(uint8_t(v & 0x7F));
        out.push_back(uint8_t(v >> 7));
    }
    return out;
}

TEST_F(ChipHalvexTest, CreateLoadsTheDefaultSetAndTheFamilyIdentity) {
    ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
    EXPECT_EQ(record.histogramRateTarget, 29);
    EXPECT_EQ(chip->GetValue(0x80 | 29), 69);
    EXPECT_EQ(chip->GetValue(0x80 | 30), 0);
    io.clear();
    ASSERT_EQ(chip->QVReloadRegisterSet(nullptr), QV_OK);
    const uint8_t defaults[60] = {
        0x00, 0x00, 0x01, 0x10, 0x07, 0x7e, 0x03, 0x01, 0x02, 0x03, 0x05, 0x2f, 0x04, 0x00, 0x02, 0x32,
        0x00, 0x1d, 0x03, 0x00, 0x0f, 0x00, 0x7f, 0x08, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x26};
    Pairs expected;
    for (uint8_t i = 0; i < 60; ++i) expected.emplace_back(uint8_t(0x80 | i), defaults[i]);
    EXPECT_EQ(io.pairs(), expected);
}

TEST_F(ChipHalvexTest, FieldDescriptorsAndPhaseTables) {
    Create();
    const Pair descriptors[15] = {{161, 3}, {139, 3}, {139, 3}, {139, 1}, {138, 7}, {160, 3}, {140, 127}, {130, 1},
                                  {137, 3}, {142, 3}, {142, 3}, {143, 3}, {144, 31}, {145, 127}, {146, 127}};
    const uint8_t shifts[15] = {0, 2, 0, 4, 0, 0, 0, 4, 0, 0, 4, 0, 0, 0, 0};
    for (uint8_t id = 0; id < 15; ++id) {
        QVFieldDescriptor d{};
        ASSERT_EQ(chip->GetFieldDescriptor(id, d), QV_OK);
        EXPECT_EQ(Pair(d.registerNumber, d.mask), descriptors[id]) << int(id);
        EXPECT_EQ(d.shift, shifts[id]) << int(id);
    }
    // The table phase by Z and detect frequency, kept to 7 bits with the
    // base added; every phase write also clears register 141.
    const uint8_t table[2][6] = {{0, 180, 180, 244, 64, 160}, {0, 180, 180, 249, 56, 144}};
    for (uint8_t z = 0; z < 2; ++z)
        for (uint8_t f = 0; f < 6; ++f) {
            ASSERT_EQ(chip->SetZ(z), QV_OK);
            ASSERT_EQ(chip->SetDetectFrequency(f), QV_OK);
            io.clear();
            ASSERT_EQ(chip->SetPhaseFromTable(10), QV_OK);
            EXPECT_EQ(io.pairs(), (Pairs{{0x8C, uint8_t((10 + table[z][f]) & 0x7F)}, {0x8D, 0}}))
                << "Z " << int(z) << " detect frequency " << int(f);
        }
    const uint8_t defaultPhase[8] = {0, 10, 11, 15, 20, 56, 0, 0};
    for (uint8_t f = 0; f < 8; ++f) EXPECT_EQ(chip->GetDefaultPhase(f), defaultPhase[f]) << int(f);
    io.clear();
    ASSERT_EQ(chip->SetFrequency(4), QV_OK);
    EXPECT_EQ(io.pairs(), (Pairs{{0x8C, 20}, {0x8D, 0}, {0x8A, 0x04}}));
    io.clear();
    ASSERT_EQ(chip->SetPhase(200), QV_OK);
    EXPECT_EQ(io.pairs(), (Pairs{{0x8C, 72}, {0x8D, 0}}));
}

TEST_F(ChipHalvexTest, ReadoutRatesAndGainTablesOfTheFamily) {
    Create();
    // The fastest link: the first readout code whose target is reached.
    struct Case {
        uint8_t frequency;
        uint16_t target;
        uint8_t readout;
    };
    const Case cases[] = {
        {1, 29, 3}, {1, 30, 4}, {2, 59, 3}, {3, 7, 0}, {3, 1015, 6},
        {4, 1, 1},  // no rate at code 0 from frequency 4 on
        {4, 46, 1}, {5, 92, 1}, {5, 4060, 6},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chip->SetFrequency(c.frequency), QV_OK);
        ASSERT_EQ(chip->QVSelectReadoutRate(c.target), QV_OK) << int(c.frequency) << " " << c.target;
        EXPECT_EQ(chip->GetValue(0x88) & 0x07, c.readout) << int(c.frequency) << " " << c.target;
    }
    EXPECT_EQ(chip->QVSelectReadoutRate(4061), QV_NOT_AVAILABLE);
    // The gain control's strength tables are the Plessor chip's.
    EXPECT_EQ(std::memcmp(&chip->gainTables(), &QVPlessorDescription().gains, sizeof(QVGainTables)), 0);
}

TEST_F(ChipHalvexTest, RegisterCountAndGeometryFollowTheIdAndTheResolution) {
    Create();
    struct Case {
        uint8_t id;
        uint16_t dpi;
        uint32_t registers;
        uint16_t side, packetRows, registerBlock, histogramBlock, imageBlock, imageHistogramBlock;
        uint8_t nominalFrequency;
    };
    const Case cases[] = {
        {0x41, 500, 57, 128, 16, 114, 147, 8323, 8356, 3}, {0x45, 500, 60, 128, 16, 120, 153, 8329, 8362, 5},
        {0x41, 250, 57, 64, 8, 114, 147, 2179, 2212, 3},   {0x45, 250, 60, 64, 8, 120, 153, 2185, 2218, 5},
        {0x42, 500, 57, 128, 16, 114, 147, 8323, 8356, 3}, {0x43, 500, 57, 128, 16, 114, 147, 8323, 8356, 5},
        {0x44, 500, 57, 128, 16, 114, 147, 8323, 8356, 5}, {0x4F, 250, 60, 64, 8, 120, 153, 2185, 2218, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << std::hex << int(c.id) << std::dec << ", " << c.dpi << " dpi");
        ReadBackId(c.id);
        ASSERT_EQ(chip->SetResolution(c.dpi), 1);
        EXPECT_EQ(chip->GetResolution(), c.dpi);
        EXPECT_EQ(chip->GetRegisterCount(), c.registers);
        EXPECT_EQ(chip->GetImageWidth(), c.side);
        EXPECT_EQ(chip->GetImageHeight(), c.side);
        EXPECT_EQ(chip->GetPacketRows(), c.packetRows);
        EXPECT_EQ(chip->GetRegisterBlockSize(), c.registerBlock);
        EXPECT_EQ(chip->GetHistogramBlockSize(), c.histogramBlock);
        EXPECT_EQ(chip->GetImageBlockSize(), c.imageBlock);
        EXPECT_EQ(chip->GetImageHistogramBlockSize(), c.imageHistogramBlock);
        EXPECT_EQ(chip->GetNominalFrequency(), c.nominalFrequency);
        EXPECT_EQ(chip->GetPixelBits(), 4);
    }
    // The counted registers are the ones written: a 57-register chip has no 187.
    ReadBackId(0x41);
    EXPECT_EQ(chip->GetRegisterCount(), 57u);
    io.clear();
    EXPECT_EQ(chip->QVSetValue(0xBB, 0x26), QV_INVALID_PARAMETER);
    EXPECT_EQ(chip->QVSetValue(0xB8, 0x00), QV_OK);
    EXPECT_EQ(io.pairs(), (Pairs{{0xB8, 0x00}}));
    // Only 250 and 500 dpi exist; the bit is 151 bit 5.
    io.clear();
    EXPECT_EQ(chip->SetResolution(300), 0);
    EXPECT_TRUE(io.pairs().empty());
    ASSERT_EQ(chip->SetResolution(250), 1);
    EXPECT_EQ(io.pairs(), (Pairs{{0x97, 0x28}}));
}

TEST_F(ChipHalvexTest, SameChipComparesTheIdGeneration) {
    Create();
    struct Case {
        uint8_t id;
        bool same;
    };
    const Case cases[] = {{0x45, true}, {0x41, true}, {0x4F, true}, {0x31, false}, {0x55, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> block;
        for (uint8_t i = 0; i < 57; ++i) {
            block.push_back(uint8_t(0x80 | i));
            block.push_back(i == 29 ? c.id : 0);
        }
        EXPECT_EQ(chip->IsSameChip(block), c.same) << std::hex << int(c.id);
    }
    EXPECT_FALSE(chip->IsSameChip(std::vector<uint8_t>(58, 0x80)));  // too short for register 157
}

TEST_F(ChipHalvexTest, ModeSetUpsOnTheWire) {
    Create();
    struct Case {
        const char* what;
        int (*run)(CQVFingerprintChipHalvex&);
        int result;
        Pairs sent;
    };
    const Case cases[] = {
        {"histogram mode",
         [](CQVFingerprintChipHalvex& c) { return c.SetupHistogramMode(); },
         1,
         {{0x80, 0x02}, {0x98, 0x2B}, {0x98, 0x2F}, {0x93, 2}, {0x94, 5}, {0x95, 8}, {0x96, 23}}},
        {"enable image",
         [](CQVFingerprintChipHalvex& c) { return int(c.QVEnableImage()); },
         QV_OK,
         {{0x98, 0x2A}, {0x93, 0}, {0x94, 7}, {0x95, 0}, {0x96, 31}}},
        {"ops reset",
         [](CQVFingerprintChipHalvex& c) { return int(c.QVDoSensorOpsReset()); },
         QV_OK,
         {{0x80, 0x00}, {0x80, 0x02}, {0x80, 0x00}, {0x80, 0x04}, {0x80, 0x00}}},
        {"one shot",
         [](CQVFingerprintChipHalvex& c) { return int(c.TriggerOneShot()); },
         QV_OK,
         {{0x81, 0x00}, {0x81, 0x04}, {0x81, 0x00}}},
        {"register snapshot", [](CQVFingerprintChipHalvex& c) { return int(c.PrepareRegSnapShot()); }, QV_OK,
         {{0x83, 0x10}}},
        {"duty-cycle poll", [](CQVFingerprintChipHalvex& c) { return int(c.PrepareDutyCyclePoll()); }, QV_OK,
         {{0x83, 0x13}}},
        {"contact area", [](CQVFingerprintChipHalvex& c) { return int(c.SetupContactAreaMode()); }, QV_OK, {}},
        {"foil image 1", [](CQVFingerprintChipHalvex& c) { return int(c.SetupFoilImage1()); }, QV_NOT_SUPPORTED, {}},
        {"foil image 2", [](CQVFingerprintChipHalvex& c) { return int(c.SetupFoilImage2()); }, QV_NOT_SUPPORTED, {}},
    };
    for (const Case& c : cases) {
        io.clear();
        EXPECT_EQ(c.run(*chip), c.result) << c.what;
        EXPECT_EQ(io.pairs(), c.sent) << c.what;
    }
    EXPECT_FALSE(chip->SupportsFoilDetection());
    EXPECT_FALSE(chip->SupportsContactAreaMode());
    EXPECT_TRUE(chip->SupportsCombinedMode());
    EXPECT_TRUE(chip->SupportsHistogramMode());
}

TEST_F(ChipHalvexTest, MultiRowHistogramBlockGrowsWithTheWindow) {
    Create();
    ASSERT_EQ(chip->SetupHistogramMode(), 1);
    EXPECT_EQ(chip->GetHistogramBlockSize(), 153 + 33 * 3);
    ASSERT_EQ(chip->SetHistogramWindow(4, 4, 32, 95), 1);
    EXPECT_EQ(chip->GetHistogramBlockSize(), 153);
    ASSERT_EQ(chip->SetHistogramControlBit(false), 1);
    ASSERT_EQ(chip->SetHistogramWindow(2, 5, 32, 95), 1);
    EXPECT_EQ(chip->GetHistogramBlockSize(), 153);
}

TEST_F(ChipHalvexTest, HistogramDecodeSingleAndRunningTotalRows) {
    Create();
    auto item = std::make_unique<QVImageItem>();
    std::array<uint16_t, 16> bins{};
    for (uint16_t j = 0; j < 16; ++j) bins[j] = uint16_t(1000 * j + 7);
    ASSERT_EQ(chip->SetHistogramControlBit(false), 1);
    EXPECT_EQ(chip->ParseHistogram(*item, HistogramBytes(bins)), 33u);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(item->histogram[j], bins[j]) << j;
    // Without the marker, or short, nothing changes.
    const auto before = std::vector<uint16_t>(std::begin(item->histogram), std::end(item->histogram));
    auto unmarked = HistogramBytes({});
    unmarked[0] = 0xDF;
    EXPECT_EQ(chip->ParseHistogram(*item, unmarked), 0u);
    const auto empty = HistogramBytes({});
    EXPECT_EQ(chip->ParseHistogram(*item, std::span(empty).first(32)), 0u);
    EXPECT_EQ(std::vector<uint16_t>(std::begin(item->histogram), std::end(item->histogram)), before);

    // Rows 2 to 5, each the running total over the rows above: row r holds
    // r + 1 pixels in bin r and 3 in bin 15.
    ASSERT_EQ(chip->SetupHistogramMode(), 1);
    std::array<uint16_t, 16> total{};
    std::vector<uint8_t> block;
    for (int row = 2; row <= 5; ++row) {
        total[std::size_t(row)] += uint16_t(row + 1);
        total[15] += 3;
        const auto bytes = HistogramBytes(total);
        block.insert(block.end(), bytes.begin(), bytes.end());
    }
    item = std::make_unique<QVImageItem>();
    EXPECT_EQ(chip->ParseHistogram(*item, block), 4u);
    for (int row = 0; row < 16; ++row)
        for (int j = 0; j < 16; ++j) {
            const bool inWindow = row >= 2 && row <= 5;
            const int own = !inWindow ? 0 : j == row ? row + 1 : j == 15 ? 3 : 0;
            EXPECT_EQ(item->bandHistograms[row * 16 + j], own) << "row " << row << " bin " << j;
        }
    for (int j = 0; j < 16; ++j) EXPECT_EQ(item->histogram[j], total[std::size_t(j)]) << j;

    // A total that falls is no count; a missing row ends the decode.
    block[33 * 3 + 1 + 30] = 0;
    block[33 * 3 + 1 + 31] = 0;
    block.resize(33 * 3 + 33);
    item = std::make_unique<QVImageItem>();
    EXPECT_EQ(chip->ParseHistogram(*item, std::span(block).first(33 * 3 + 10)), 3u);
    EXPECT_EQ(chip->ParseHistogram(*item, block), 4u);
    EXPECT_EQ(item->bandHistograms[5 * 16 + 15], 0);
}

TEST_F(ChipHalvexTest, LowResolutionForcedSquareStaysInsideTheMap) {
    Create();
    ASSERT_EQ(chip->SetResolution(250), 1);
    auto item = std::make_unique<QVImageItem>();
    std::fill(std::begin(item->pixels), std::end(item->pixels), uint8_t{255});
    ASSERT_EQ(chip->ComputeBlockMap(item.get(), 40), 1);
    EXPECT_EQ(chip->GetBlockMapState(), 0);
    // 16 x 16 blocks: rows and columns 4 to 15 set; the square never wraps
    // into the next row's first columns.
    const auto map = chip->blockMap();
    for (std::size_t r = 0; r < 16; ++r)
        for (std::size_t c = 0; c < 16; ++c)
            EXPECT_EQ(map[r * 16 + c], r >= 4 && c >= 4 ? 1 : 0) << "block row " << r << " column " << c;
}

}  // namespace
