// The Halvex chip against the emulated Halvex board over the USB driver
// transport, in this process and on the manual clock: the reset state, the
// multi-row histogram decoded into the rows the board counted, and combined
// images at both resolutions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/heap/sharedheap.h"
#include "device/chips/halvex_chip.h"
#include "device/link/frame_unpack.h"
#include "device/transport/usb_commio.h"
#include "emu/board_host.h"
#include "plat/clock.h"

namespace {

class ChipHalvexBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Without noise every frame of a touch shows the same codes.
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:halvex:noise=0", &why)) << why;
        QVOpenSensorRequest request{};
        const std::u16string device = emulator.board(0).deviceName();
        std::copy(device.begin(), device.end(), request.deviceName);
        ASSERT_EQ(io.QVOpenCommIOByDriverName(request, false, nullptr), QV_OK);
        ASSERT_EQ(heap.QVCreateLocalSharedMemory(16384, sizeof(QVSharedListRoot), nullptr), QV_OK);
        chip = std::make_unique<CQVFingerprintChipHalvex>(
            QVChipBlockView{&hold, &registerBlockCount, &chipType, &record,
                            static_cast<QVSharedListRoot*>(heap.QVMemory())},
            &heap);
        ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
    }
    void TearDown() override { io.QVCloseCommIO(false); }

    emu::Board& board() { return emulator.board(0).board(); }

    std::vector<uint8_t> Read(uint16_t size) {
        std::vector<uint8_t> block(size);
        QVReadRequest request{size, 0, size, 500, 0, 0, block.data()};
        EXPECT_EQ(io.QVReadInputData(request), QV_OK);
        block.resize(request.received);
        return block;
    }

    std::vector<uint8_t> RegisterBlock() {
        EXPECT_EQ(chip->SetBits(0x81, 0x02), QV_OK);
        EXPECT_EQ(chip->ClearBits(0x81, 0x02), QV_OK);
        return Read(chip->GetRegisterBlockSize());
    }

    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    emu::Emulator emulator{emu::Publishing::InProcess};
    CQVQuorvanelDriverCommIO io;
    CQVSharedHeap heap;
    uint32_t hold = 0;
    uint32_t registerBlockCount = 0;
    uint32_t chipType = 0xAD010B00;
    QVControlRecord record{};
    std::unique_ptr<CQVFingerprintChipHalvex> chip;
};

TEST_F(ChipHalvexBoardTest, ResetStateThenReload) {
    std::vector<uint8_t> reset = RegisterBlock();
    ASSERT_EQ(reset.size(), 120u);
    EXPECT_TRUE(chip->IsSameChip(reset));
    EXPECT_FALSE(chip->IsRegisterBlockConfigured(reset));
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    std::vector<uint8_t> reloaded = RegisterBlock();
    EXPECT_TRUE(chip->IsRegisterBlockConfigured(reloaded));
    for (uint8_t i = 2; i < 27; ++i) EXPECT_EQ(board().ReadBack(i), chip->GetValue(0x80 | i)) << int(i);
}

// Rows 2 to 5 of 16 pixels, columns 32 to 95: each row the board counted
// is one row of the item's table, and the item's bins are the whole window.
TEST_F(ChipHalvexBoardTest, MultiRowHistogramDecodesIntoTheBoardsRows) {
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    ASSERT_EQ(chip->SetupHistogramMode(), 1);
    board().PlaceFinger();
    ASSERT_EQ(chip->TriggerOneShot(), QV_OK);
    const std::vector<uint8_t> block = Read(chip->GetHistogramBlockSize());
    ASSERT_EQ(block.size(), 252u);

    auto item = std::make_unique<QVImageItem>();
    ASSERT_EQ(chip->ParseHistogram(*item, block), 4u);
    uint32_t window = 0;
    for (uint16_t bin : item->histogram) window += bin;
    EXPECT_EQ(window, 4u * 16 * 64);
    for (int row = 0; row < 16; ++row) {
        uint32_t pixels = 0;
        for (int j = 0; j < 16; ++j) pixels += item->bandHistograms[row * 16 + j];
        EXPECT_EQ(pixels, row >= 2 && row <= 5 ? 16u * 64 : 0u) << "row " << row;
    }
    EXPECT_TRUE(chip->IsSameChip(std::span(block).subspan(132)));

    // The single band the controller re-centres on: the bins of that row alone.
    ASSERT_EQ(chip->SetHistogramWindow(3, 3, 32, 95), 1);
    ASSERT_EQ(chip->SetHistogramControlBit(false), 1);
    ASSERT_EQ(chip->TriggerOneShot(), QV_OK);
    auto single = std::make_unique<QVImageItem>();
    ASSERT_EQ(chip->ParseHistogram(*single, Read(chip->GetHistogramBlockSize())), 33u);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(single->histogram[j], item->bandHistograms[3 * 16 + j]) << j;
}

TEST_F(ChipHalvexBoardTest, CombinedImagesAtBothResolutions) {
    board().PlaceFinger();
    for (uint16_t dpi : {500, 250}) {
        SCOPED_TRACE(dpi);
        ASSERT_EQ(chip->ResetSensor(), QV_OK);
        ASSERT_EQ(chip->SetResolution(dpi), 1);
        ASSERT_EQ(chip->QVEnableImage(), QV_OK);
        ASSERT_EQ(io.StartFrameAuthentication(*chip), QV_OK);
        ASSERT_EQ(chip->TriggerOneShot(), QV_OK);
        const std::vector<uint8_t> block = Read(chip->GetImageHistogramBlockSize());
        ASSERT_EQ(block.size(), dpi == 500 ? 8362u : 2218u);
        const uint16_t side = chip->GetImageWidth();
        EXPECT_EQ(side, dpi == 500 ? 128 : 64);
        const qvlink::QVFrameLayout layout{side, side, chip->GetPacketRows(), chip->GetPixelBits(), true};
        auto item = std::make_unique<QVImageItem>();
        EXPECT_EQ(qvlink::QVUnpackImageRows(block, layout, {item->pixels, std::size_t(side) * side},
                                            io.frameAuthentication(), dpi, false),
                  qvlink::QVUnpackResult::Authenticated);
        ASSERT_EQ(chip->ParseHistogram(*item, std::span(block).subspan(layout.packetsEnd())), 33u);
        uint32_t pixels = 0;
        for (uint16_t bin : item->histogram) pixels += bin;
        EXPECT_EQ(pixels, uint32_t(side) * side);
    }
}

}  // namespace
