// Chip-revision codes, readout-rate choice and the histogram decode.
#include "device/chips/chip_tables.h"

#include <gtest/gtest.h>

#include "chip_fixture.h"

namespace {

using chiptest::ChipPlessorTest;

TEST(ChipRevTest, CodesByIdTypeAndRevision) {
    struct Case {
        uint8_t id, type, revision;
        uint32_t code;
    };
    const Case cases[] = {
        {0x30, 2, 2, 0xAF010B02},
        {0x30, 2, 0xFF, 0xAF010BFF},
        {0x30, 3, 0x15, 0xAF020C05},
        {0x30, 4, 1, 0},
        {0x31, 0, 0, 0xAC010A00},
        {0x31, 0, 1, 0xAC010A01},
        {0x31, 0, 2, 0xAC010B00},
        {0x31, 0, 5, 0xAC010B03},
        {0x40, 0, 0, 0},
        {0x41, 0, 0, 0xAD010A01},
        {0x44, 0, 0, 0xAD010A04},
        {0x45, 0, 0, 0xAD010B00},
        {0x4F, 0, 0, 0xAD010B0A},
        {0x50, 0, 0, 0},
        {0x00, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CQVBaseFingerprintChip::QVBuildChipRev(c.id, c.type, c.revision), c.code)
            << std::hex << int(c.id) << " " << int(c.type) << " " << int(c.revision);
    }
}

TEST_F(ChipPlessorTest, ReadoutRateByFrequencyLinkAndTarget) {
    struct Case {
        uint8_t frequency;
        uint32_t link;
        uint16_t target;
        QVStatus status;
        uint8_t code;  // readout bits of register 136 afterwards
        uint16_t frameTime;
    };
    const Case cases[] = {
        {3, 750000, 29, QV_OK, 3, 300},   // codes 0-2 need faster links
        {1, 4000000, 29, QV_OK, 3, 300},  // 1, 6, 13 are below the target; 29 fits
        {1, 4000000, 30, QV_OK, 4, 600},
        {5, 115200, 29, QV_OK, 5, 1200},
        {4, 921600, 14, QV_OK, 2, 300},
        {1, 460800, 300, QV_NOT_AVAILABLE, 0, 1200},  // 253 is the largest target
        {3, 115199, 1, QV_NOT_AVAILABLE, 0, 1200},
        {0, 4000000, 1, QV_NOT_AVAILABLE, 0, 1200},
        {6, 4000000, 1, QV_NOT_AVAILABLE, 0, 1200},
    };
    for (const Case& c : cases) {
        block = chiptest::SensorBlock{};
        chip = std::make_unique<CQVFingerprintChipPlessorA0>(View(), &heap);
        ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
        ASSERT_EQ(chip->QVSetRegisterBits(0x8A, 7, 0, c.frequency & 7), QV_OK);
        ASSERT_EQ(chip->QVSetRegisterBits(0x88, 7, 0, 0), QV_OK);
        io.linkSpeed = c.link;
        EXPECT_EQ(chip->QVSelectReadoutRate(c.target), c.status) << int(c.frequency) << " " << c.link;
        EXPECT_EQ(chip->GetValue(0x88) & 7, c.code) << int(c.frequency) << " " << c.link << " " << c.target;
        EXPECT_EQ(chip->frameTime(), c.frameTime) << int(c.frequency) << " " << c.link << " " << c.target;
    }
}

TEST_F(ChipPlessorTest, ReadoutRateAlreadySetWritesNothing) {
    Create();
    ASSERT_EQ(chip->SetReadoutRate(3, 2), QV_OK);
    io.clear();
    EXPECT_EQ(chip->SetReadoutRate(3, 2), QV_OK);
    EXPECT_TRUE(io.writes.empty());
}

TEST(ChipHistogramBinsTest, SevenBitHalvesLowFirst) {
    const uint8_t bytes[] = {0x7F, 0x7F, 0x01, 0x00, 0x00, 0x01, 0xFF, 0x80};
    uint16_t bins[4] = {};
    EXPECT_EQ(QVDecodeHistogramBins(bytes, bins), 8u);
    EXPECT_EQ(bins[0], 16383);
    EXPECT_EQ(bins[1], 1);
    EXPECT_EQ(bins[2], 128);
    EXPECT_EQ(bins[3], 127);  // the marker-free bits only

    uint16_t more[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(QVDecodeHistogramBins(bytes, more), 0u);
    EXPECT_EQ(more[0], 9);
}

TEST_F(ChipPlessorTest, ParseHistogramFillsEightBinsAfterTheMarker) {
    std::vector<uint8_t> block = {0xDE};
    for (uint8_t i = 0; i < 8; ++i) block.insert(block.end(), {uint8_t(i + 1), i});
    auto item = std::make_unique<QVImageItem>();
    EXPECT_EQ(chip->ParseHistogram(*item, block), 17u);
    for (uint16_t i = 0; i < 8; ++i) EXPECT_EQ(item->histogram[i], (i + 1) | i << 7);
    EXPECT_EQ(item->histogram[8], 0);

    block[0] = 0xDF;
    auto untouched = std::make_unique<QVImageItem>();
    EXPECT_EQ(chip->ParseHistogram(*untouched, block), 0u);
    block[0] = 0xDE;
    EXPECT_EQ(chip->ParseHistogram(*untouched, std::span(block).first(16)), 0u);
    EXPECT_EQ(untouched->histogram[0], 0);
}

}  // namespace
