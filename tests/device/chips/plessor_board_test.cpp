// The Plessor chip against the emulated Plessor board over the USB driver
// transport, in this process and on the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/heap/sharedheap.h"
#include "device/chips/plessor_chip.h"
#include "device/link/frame_unpack.h"
#include "device/transport/usb_commio.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "plat/clock.h"

namespace {

class ChipPlessorBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        QVOpenSensorRequest request{};
        const std::u16string device = emulator.board(0).deviceName();
        std::copy(device.begin(), device.end(), request.deviceName);
        ASSERT_EQ(io.QVOpenCommIOByDriverName(request, false, nullptr), QV_OK);
        ASSERT_EQ(heap.QVCreateLocalSharedMemory(16384, sizeof(QVSharedListRoot), nullptr), QV_OK);
        chip = std::make_unique<CQVFingerprintChipPlessorA0>(
            QVChipBlockView{&hold, &registerBlockCount, &chipType, &record,
                            static_cast<QVSharedListRoot*>(heap.QVMemory())},
            &heap);
    }
    void TearDown() override { io.QVCloseCommIO(false); }

    emu::Board& board() { return emulator.board(0).board(); }

    // What the input stream does for a register snapshot: pulse the
    // register-block bit and read one block.
    std::vector<uint8_t> RegisterBlock() {
        EXPECT_EQ(chip->SetBits(0x81, 0x02), QV_OK);
        EXPECT_EQ(chip->ClearBits(0x81, 0x02), QV_OK);
        std::vector<uint8_t> block(chip->GetRegisterBlockSize());
        QVReadRequest request{uint16_t(block.size()), 0, uint16_t(block.size()), 50, 0, 0, block.data()};
        EXPECT_EQ(io.QVReadInputData(request), QV_OK);
        block.resize(request.received);
        return block;
    }

    void Store(const std::vector<uint8_t>& block) {
        for (uint32_t i = 0; i < chip->GetRegisterCount() && 2 * i + 1 < block.size(); ++i)
            chip->QVSaveValue(block[2 * i], block[2 * i + 1], true);
        ++registerBlockCount;
    }

    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    emu::Emulator emulator{emu::Publishing::InProcess};
    CQVQuorvanelDriverCommIO io;
    CQVSharedHeap heap;
    uint32_t hold = 0;
    uint32_t registerBlockCount = 0;
    uint32_t chipType = 0xAC010A01;
    QVControlRecord record{};
    std::unique_ptr<CQVFingerprintChipPlessorA0> chip;
};

TEST_F(ChipPlessorBoardTest, CreateSnapshotReload) {
    ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
    EXPECT_EQ(board().stats().masterResets, 1u);

    // The board as a reset leaves it: the same chip, not configured.
    std::vector<uint8_t> snapshot = RegisterBlock();
    ASSERT_EQ(snapshot.size(), 74u);
    EXPECT_TRUE(chip->IsSameChip(snapshot));
    EXPECT_FALSE(chip->IsRegisterBlockConfigured(snapshot));
    EXPECT_EQ(QVBuildChipRevCode(snapshot[2 * 29 + 1], snapshot[2 * 30 + 1], snapshot[2 * 31 + 1]), board().chipRev());
    Store(snapshot);
    EXPECT_EQ(chip->GetDetectThreshold(), 127);

    std::vector<uint8_t> image(record.shadow, record.shadow + 64);
    ASSERT_EQ(chip->QVReloadRegisterSet(image.data()), QV_OK);
    EXPECT_EQ(chip->GetDetectThreshold(), 126);

    std::vector<uint8_t> after = RegisterBlock();
    EXPECT_TRUE(chip->IsSameChip(after));
    EXPECT_TRUE(chip->IsRegisterBlockConfigured(after));
    for (uint8_t i = 2; i < 27; ++i) EXPECT_EQ(board().ReadBack(i), chip->GetValue(0x80 | i)) << int(i);
}

TEST_F(ChipPlessorBoardTest, MasterResetReachesTheBoardAsAnEdge) {
    ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    ASSERT_EQ(chip->QVDoSensorMasterReset(false), QV_OK);
    EXPECT_EQ(board().stats().masterResets, 3u);
    EXPECT_EQ(board().ReadBack(0) & 0x01, 0);
    // A reset without reload leaves the board in its reset state.
    std::vector<uint8_t> reset = RegisterBlock();
    EXPECT_FALSE(chip->IsRegisterBlockConfigured(reset));
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    std::vector<uint8_t> reloaded = RegisterBlock();
    EXPECT_TRUE(chip->IsRegisterBlockConfigured(reloaded));
    EXPECT_EQ(board().stats().masterResets, 4u);
}

TEST_F(ChipPlessorBoardTest, BlockMapOfTheContactImage) {
    ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    ASSERT_EQ(chip->SetupContactAreaMode(), QV_OK);
    ASSERT_EQ(chip->QVEnableImage(), QV_OK);
    // The ridge pattern touches an ellipse in the middle of the window.
    board().SetImageSource(emu::MakeRidgePatternSource(1));
    board().PlaceFinger();
    ASSERT_EQ(io.StartFrameAuthentication(*chip), QV_OK);
    ASSERT_EQ(chip->TriggerOneShot(), QV_OK);

    std::vector<uint8_t> block(chip->GetImageBlockSize());
    QVReadRequest request{uint16_t(block.size()), 0, uint16_t(block.size()), 500, 0, 0, block.data()};
    ASSERT_EQ(io.QVReadInputData(request), QV_OK);
    ASSERT_EQ(request.received, block.size());

    auto item = std::make_unique<QVImageItem>();
    const qvlink::QVFrameLayout layout{96, 96, chip->GetPacketRows(), chip->GetPixelBits(), false};
    ASSERT_EQ(qvlink::QVUnpackImageRows(block, layout, {item->pixels, 96 * 96}, io.frameAuthentication(), 1, false),
              qvlink::QVUnpackResult::Authenticated);

    ASSERT_EQ(chip->ComputeBlockMap(item.get(), 20), 1);
    EXPECT_EQ(chip->GetBlockMapState(), 1);
    const auto map = chip->blockMap();
    // The contact area is an ellipse in the middle: corners white, centre touched.
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[23], 0);
    EXPECT_EQ(map[23 * 24], 0);
    EXPECT_EQ(map[23 * 24 + 23], 0);
    EXPECT_EQ(map[12 * 24 + 12], 1);
    // Every block left out has no content.
    for (uint32_t b = 0; b < 576; ++b) {
        if (map[b]) continue;
        uint32_t marked = 0;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) marked += item->pixels[((b / 24) * 4 + y) * 96 + (b % 24) * 4 + x] != 255;
        EXPECT_LT(marked, 4u) << "block " << b;
    }
}

// The window is given in pixels and kept in blocks of four columns; the
// board counts bands 1-4 (rows 16-79) and columns 16-83.
TEST_F(ChipPlessorBoardTest, HistogramWindowAgreesWithTheBoard) {
    ASSERT_EQ(chip->QVFingerprintChipCreate(&io), QV_OK);
    ASSERT_EQ(chip->ResetSensor(), QV_OK);
    ASSERT_EQ(chip->SetupHistogramMode(), 1);
    board().PlaceFinger();
    ASSERT_EQ(chip->TriggerOneShot(), QV_OK);

    std::vector<uint8_t> block(chip->GetHistogramBlockSize());
    QVReadRequest request{uint16_t(block.size()), 0, uint16_t(block.size()), 500, 0, 0, block.data()};
    ASSERT_EQ(io.QVReadInputData(request), QV_OK);
    ASSERT_EQ(request.received, block.size());

    auto item = std::make_unique<QVImageItem>();
    ASSERT_EQ(chip->ParseHistogram(*item, block), 17u);
    uint32_t total = 0;
    for (int i = 0; i < 8; ++i) total += item->histogram[i];
    EXPECT_EQ(total, 64u * 68u);
    EXPECT_TRUE(chip->IsSameChip(std::span(block).subspan(17)));
}

}  // namespace
