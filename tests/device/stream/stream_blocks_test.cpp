// Block kinds as the emulator's builder makes them, against the classifier.
#include <gtest/gtest.h>

#include <vector>

#include "device/stream/stream_blocks.h"
#include "emu/stream_block_builder.h"

namespace {

using emu::BlockFault;

constexpr uint16_t kKinds[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
constexpr uint16_t kLengths[] = {64, 81, 8273, 8290, 74, 91, 4697, 4714, 114, 147, 246,
                                 2179, 8323, 2212, 8356, 120, 153, 252, 2185, 8329, 2218, 8362};

struct FaultCase {
    BlockFault fault;
    bool keepsKind;
    const char* name;
};

// A swapped pair of index bytes keeps the sum: only the sum is checked.
constexpr FaultCase kFaults[] = {
    {BlockFault::None, true, "none"},
    {BlockFault::LongByOne, false, "long by one"},
    {BlockFault::ShortByOne, false, "short by one"},
    {BlockFault::BadPacketMarker, false, "bad first marker"},
    {BlockFault::BadLastMarker, false, "bad last marker"},
    {BlockFault::BadEndMarker, false, "bad end marker"},
    {BlockFault::BadChecksum, false, "bad checksum"},
    {BlockFault::PermutedIndexes, true, "permuted indexes"},
};

TEST(StreamBlockKinds, EveryKindAgainstEveryFault) {
    int checked = 0;
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        const uint16_t kind = kKinds[k];
        for (const FaultCase& f : kFaults) {
            if (!emu::StreamBlockFaultApplies(kind, f.fault)) continue;
            const std::vector<uint8_t> block = emu::BuildStreamBlock(kind, {}, f.fault);
            ASSERT_FALSE(block.empty()) << kind << " " << f.name;
            if (f.fault == BlockFault::None) {
                EXPECT_EQ(block.size(), kLengths[k]) << kind;
            }
            const uint16_t expected = f.keepsKind ? kind : uint16_t(QV_BLOCK_UNKNOWN);
            EXPECT_EQ(QVClassifyBlock(block), expected) << "kind " << kind << ", " << f.name;
            ++checked;
        }
    }
    // Register kinds have no markers, histogram kinds no packets.
    EXPECT_EQ(checked, 4 * 5 + 6 * 6 + 12 * 8);
}

TEST(StreamBlockKinds, LayoutsMatchTheBuilder) {
    for (uint16_t kind : kKinds) {
        const QVBlockLayout* layout = QVBlockLayoutOfKind(kind);
        ASSERT_NE(layout, nullptr) << kind;
        const auto image = emu::StreamBlockImageLayout(kind);
        EXPECT_EQ(layout->hasImage(), image.has_value()) << kind;
        if (image) {
            EXPECT_EQ(layout->packets, image->packetCount()) << kind;
            EXPECT_EQ(layout->packetBytes, image->packetBytes()) << kind;
        }
        EXPECT_EQ(QVBlockLayoutOfLength(layout->length), layout);
    }
    EXPECT_EQ(QVBlockLayoutOfKind(QV_BLOCK_UNKNOWN), nullptr);
    EXPECT_EQ(QVBlockLayoutOfLength(100), nullptr);
}

TEST(StreamBlockKinds, RegisterSetByIndexSumAlone) {
    emu::StreamBlockContent garbage;
    for (std::size_t i = 0; i < garbage.registers.size(); ++i) garbage.registers[i] = uint8_t(0xF7 - 3 * i);
    EXPECT_EQ(QVClassifyBlock(emu::BuildStreamBlock(2, garbage)), 2);
    std::vector<uint8_t> wrongSum = emu::BuildStreamBlock(2, garbage);
    wrongSum[0] = 0x00;
    EXPECT_EQ(QVClassifyBlock(wrongSum), QV_BLOCK_UNKNOWN);
    EXPECT_EQ(QVClassifyBlock({}), QV_BLOCK_NONE);
}

TEST(StreamBlockSearch, FindsASetBehindOtherData) {
    // A 200-byte read with a 32-register set at byte 100.
    std::vector<uint8_t> read(200, 0x55);
    const std::vector<uint8_t> set = emu::BuildStreamBlock(2);
    std::copy(set.begin(), set.end(), read.begin() + 100);
    uint16_t length = uint16_t(read.size());
    EXPECT_EQ(QVFindRegisterSet(read, length), 2);
    EXPECT_EQ(length, 64);
    EXPECT_TRUE(std::equal(set.begin(), set.end(), read.begin()));
}

TEST(StreamBlockSearch, StaleHistogramThenRegisterBlock) {
    std::vector<uint8_t> read = emu::BuildStreamBlock(7);
    read.resize(40);  // the tail of a histogram block cut short
    const std::vector<uint8_t> set = emu::BuildStreamBlock(6);
    read.insert(read.end(), set.begin(), set.end());
    uint16_t length = uint16_t(read.size());
    EXPECT_EQ(QVFindRegisterSet(read, length), 6);
    EXPECT_EQ(length, 74);
    EXPECT_TRUE(std::equal(set.begin(), set.end(), read.begin()));
}

TEST(StreamBlockSearch, NeverReadsPastTheReceivedBytes) {
    // The set of 60 would reach 56 bytes beyond the end of a buffer that
    // holds exactly what was received (AddressSanitizer sees any overrun).
    for (std::size_t received : {64u, 65u, 200u, 8703u}) {
        std::vector<uint8_t> read(received, 0x80);
        uint16_t length = uint16_t(received);
        EXPECT_EQ(QVFindRegisterSet(read, length), QV_BLOCK_UNKNOWN) << received;
        EXPECT_EQ(length, received);
    }
    std::vector<uint8_t> tooShort(63, 0x80);
    uint16_t length = 63;
    EXPECT_EQ(QVFindRegisterSet(tooShort, length), QV_BLOCK_UNKNOWN);
    // A length beyond the buffer is cut to the buffer.
    std::vector<uint8_t> set = emu::BuildStreamBlock(2);
    length = 500;
    EXPECT_EQ(QVFindRegisterSet(set, length), 2);
}

TEST(StreamBlockSearch, TriesLongerSetsFirst) {
    // A set of 60 starts with the same pairs as a set of 32.
    std::vector<uint8_t> read(10, 0x11);
    const std::vector<uint8_t> set = emu::BuildStreamBlock(17);
    read.insert(read.end(), set.begin(), set.end());
    uint16_t length = uint16_t(read.size());
    EXPECT_EQ(QVFindRegisterSet(read, length), 17);
    EXPECT_EQ(length, 120);
}

}  // namespace
