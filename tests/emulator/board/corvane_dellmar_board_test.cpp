// The emulated Corvane and Dellmar boards: the register set a reset leaves,
// the seed registers that are ordinary registers too, the one-shot bit that
// reads back clear, images only on the Corvane board and histograms over
// the packed window on the Dellmar board.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "emu/board.h"
#include "host_side.h"

using namespace emu;
using namespace boardtest;

namespace {

// 128 bits 2-3: histogram mode; 137: window rows, top bits 0-2, bottom 3-5.
constexpr uint8_t kCvCommand = 0, kCvWindow = 9, kCvThreshold = 25, kCvSeedFirst = 2;
constexpr uint8_t kCvHistogramBits = 0x0C;
constexpr std::size_t kCvImageBlock = 8273, kCvHistogramBlock = 81, kCvRegisterSet = 64;

struct CorvaneLikeBoard {
    explicit CorvaneLikeBoard(const BoardFamily& family) : board(family) { board.PlaceFinger(); }

    std::vector<uint8_t> Take() {
        std::vector<uint8_t> out(board.queued());
        out.resize(board.Read(out));
        return out;
    }
    std::vector<uint8_t> Frame(uint8_t command) {
        board.Write(Pairs({{kCvCommand, command}}));
        board.Write(Pairs({{1, 0x00}, {1, 0x08}, {1, 0x00}}));
        return Take();
    }

    Board board;
};

// The value of register index `i` in the register set that ends `block`.
uint8_t InTrailingSet(const std::vector<uint8_t>& block, uint8_t i) {
    return block[block.size() - kCvRegisterSet + 2 * i + 1];
}

TEST(CorvaneDellmarBoard, ResetRegisterSetSeedAndOneShot) {
    struct Row {
        const BoardFamily& family;
        uint8_t type, resetThreshold;
    };
    for (const Row& row : {Row{CorvaneFamily(), 2, 0}, Row{DellmarFamily(), 3, 127}}) {
        SCOPED_TRACE(std::string(row.family.name));
        CorvaneLikeBoard b(row.family);
        b.board.Write(RequestRegisterSet());
        const std::vector<uint8_t> set = b.Take();
        ASSERT_EQ(set.size(), kCvRegisterSet);
        for (uint8_t i = 0; i < 32; ++i) EXPECT_EQ(set[2 * i], 0x80 | i);
        EXPECT_EQ(set[2 * 29 + 1], 0x30);
        EXPECT_EQ(set[2 * 30 + 1], row.type);
        EXPECT_EQ(set[2 * kCvThreshold + 1], row.resetThreshold);

        // The seed pieces stay readable, as ordinary registers.
        const uint8_t pieces[5] = {0x0A, 0x11, 0x22, 0x33, 0x44};
        for (uint8_t k = 0; k < 5; ++k) b.board.Write(Pairs({{uint8_t(kCvSeedFirst + k), pieces[k]}}));
        for (uint8_t k = 0; k < 5; ++k) EXPECT_EQ(b.board.ReadBack(uint8_t(kCvSeedFirst + k)), pieces[k]);

        // A frame's register set shows 129 without the one-shot bit that
        // started it.
        b.board.Write(Pairs({{1, 0x00}, {1, 0x08}}));
        const std::vector<uint8_t> frame = b.Take();
        ASSERT_EQ(frame.size(), kCvImageBlock);
        EXPECT_EQ(InTrailingSet(frame, 1), 0x00);
        // A master reset brings the reset threshold back.
        b.board.Write(Pairs({{kCvThreshold, 93}, {kCvCommand, 0x01}, {kCvCommand, 0x00}}));
        EXPECT_EQ(b.board.ReadBack(kCvThreshold), row.resetThreshold);
    }
}

TEST(CorvaneDellmarBoard, CorvaneSendsImagesWhateverTheModeBits) {
    CorvaneLikeBoard b(CorvaneFamily());
    for (uint8_t command : {uint8_t(0x00), kCvHistogramBits}) {
        EXPECT_EQ(b.Frame(command).size(), kCvImageBlock) << int(command);
    }
    EXPECT_EQ(b.board.stats().histogramFrames, 0u);
    EXPECT_EQ(b.board.stats().imageFrames, 2u);
}

// Bins count every column of the window's bands, 16 rows a band (a whole
// sensor of 16384 pixels could saturate a bin).
TEST(CorvaneDellmarBoard, DellmarHistogramsOverThePackedWindow) {
    struct Row {
        uint8_t top, bottom;
    };
    for (const Row row : {Row{1, 6}, Row{2, 5}, Row{3, 3}}) {
        SCOPED_TRACE(testing::Message() << int(row.top) << "-" << int(row.bottom));
        CorvaneLikeBoard b(DellmarFamily());
        b.board.Write(Pairs({{kCvWindow, uint8_t(0xC0 | row.top | row.bottom << 3)}}));
        const std::vector<uint8_t> block = b.Frame(kCvHistogramBits);
        ASSERT_EQ(block.size(), kCvHistogramBlock);
        EXPECT_EQ(block[0], 0xDE);
        uint32_t total = 0;
        for (std::size_t k = 0; k < 8; ++k) total += block[1 + 2 * k] | uint32_t(block[2 + 2 * k]) << 7;
        EXPECT_EQ(total, uint32_t(row.bottom - row.top + 1) * 16 * 128);
    }
    // Either mode bit alone is an image.
    CorvaneLikeBoard b(DellmarFamily());
    EXPECT_EQ(b.Frame(0x04).size(), kCvImageBlock);
    EXPECT_EQ(b.Frame(0x08).size(), kCvImageBlock);
}

}  // namespace
