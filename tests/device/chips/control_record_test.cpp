// The default control record, byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "chip_fixture.h"

namespace {

using chiptest::ChipPlessorTest;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST_F(ChipPlessorTest, DefaultControlRecordBytes) {
    // Fields the defaults leave alone keep what was there.
    std::memset(block.record.bytes, 0xA5, sizeof block.record.bytes);
    chip->QVSetDefaultControlRecord(&block.record);
    const uint8_t* b = block.record.bytes;

    std::map<std::size_t, uint8_t> expected = {
        {0, 21},
        {1, 0},
        {2, 0},
        {3, 0},
        {388, 1},
        {389, 1},
        {392, 25},
        {393, 0},
        {396, 80},
        {397, 0},
        {400, 2},
        {401, 0},
        {404, 17},
        {405, 0},
        {408, 29},
        {409, 0},
        {410, 14},
        {411, 0},
        {412, 0},
        {413, 0},
        {414, 0},
        {415, 0},
        {416, 0},
        {417, 1},
        {418, 0},
        {420, 10},
        {421, 0},
        {426, 1},
        {427, 0},
        // untouched
        {4, 0xA5},
        {368, 0xA5},
        {387, 0xA5},
        {422, 0xA5},
        {425, 0xA5},
        {428, 0xA5},
        {432, 0xA5},
        {440, 0xA5},
        {441, 0xA5},
        {442, 0xA5},
        {505, 0xA5},
    };
    for (const auto& [offset, value] : expected) EXPECT_EQ(b[offset], value) << "offset " << offset;

    // Descriptors: {register, mask, shift} from the chip; the enabled ones
    // with loop gain, dead band and target; every other byte 0.
    struct Descriptor {
        uint8_t flags;
        int16_t loopGain;
        uint8_t deadBand;
        int8_t target;
        uint8_t reg, mask, shift;
    };
    const Descriptor descriptors[15] = {
        {0, 0, 0, 0, 138, 3, 4},   {0, 0, 0, 0, 139, 3, 4},      {0, 0, 0, 0, 139, 3, 0},     {0, 0, 0, 0, 143, 1, 2},
        {1, 0, 0, 0, 138, 7, 0},   {0, 0, 0, 0, 130, 7, 0},      {1, 10, 2, 10, 140, 127, 0}, {0, 0, 0, 0, 130, 1, 4},
        {1, 0, 0, 0, 137, 3, 0},   {1, 30, 0, 7, 142, 3, 0},     {1, 0, 0, 0, 142, 3, 4},     {0, 0, 0, 0, 143, 1, 0},
        {1, 20, 0, 0, 144, 31, 0}, {1, -200, 1, 30, 145, 31, 0}, {1, 300, 1, 30, 146, 31, 0},
    };
    for (int i = 0; i < 15; ++i) {
        const uint8_t* d = b + 8 + 24 * i;
        uint8_t want[24] = {};
        want[0] = descriptors[i].flags;
        want[2] = uint8_t(descriptors[i].loopGain & 0xFF);
        want[3] = uint8_t(uint16_t(descriptors[i].loopGain) >> 8);
        want[4] = descriptors[i].deadBand;
        want[6] = uint8_t(descriptors[i].target);
        want[10] = descriptors[i].reg;
        want[11] = descriptors[i].mask;
        want[12] = descriptors[i].shift;
        EXPECT_EQ(std::memcmp(d, want, 24), 0) << "descriptor " << i;
    }
    EXPECT_EQ(Le32(b + 226 - 2) >> 16, 30u);  // descriptor 9's loop gain, where the context checks it
    EXPECT_EQ(b[322] | b[323] << 8, 0xFF38);  // -200
    EXPECT_TRUE(QVIsControlRecordUsable(block.record));

    chip->QVSetDefaultControlRecord(nullptr);  // nothing to fill, nothing happens
}

TEST(ChipControlRecordTest, UsableOnlyWithVersionAndLoopGains) {
    QVControlRecord record{};
    EXPECT_FALSE(QVIsControlRecordUsable(record));
    record.dwVersion = 21;
    record.fields[9].loopGain = 30;
    EXPECT_FALSE(QVIsControlRecordUsable(record));
    record.fields[13].loopGain = -200;
    EXPECT_TRUE(QVIsControlRecordUsable(record));
    record.dwVersion = 20;
    EXPECT_FALSE(QVIsControlRecordUsable(record));
}

}  // namespace
