// One acquisition through the assembled stack on each of the emulated
// Halvex, Corvane and Dellmar boards: a services manager made by this
// stack's factory opens the board as the default chip, takes the new-chip
// path to the board's chip, and acquires the board's finger as a 128 x 128
// image (Corvane from images alone, Halvex and Dellmar from histograms,
// then images).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "acquire_session.h"
#include "core/servicesmgr.h"
#include "emu/board_host.h"
#include "stack/manager_factory.h"
#include "stack_fixture.h"

namespace {

// Bounds only a broken stack: each wait ends as soon as its event comes.
constexpr uint32_t kFamilyAllowanceMs = 10000;

class StackFamilyAcquire : public ::testing::TestWithParam<const char*> {};

TEST_P(StackFamilyAcquire, AFingerOnTheBoardComesBackAsTheAcquiredImage) {
    const std::string family = GetParam();
    stacktest::DeleteSensorRecords();
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:" + family, &why)) << why;
    emu::Board& board = emulator.board(0).board();
    auto source = std::make_shared<acquiresession::RecordingSource>(board.imageSource());
    board.SetImageSource(source);
    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
    acquiresession::Events events(manager);
    const acquiresession::Acquired image =
        acquiresession::AcquireOne(manager, events, [&] { ASSERT_TRUE(board.PlaceFinger()); }, kFamilyAllowanceMs);
    ASSERT_EQ(image.begin, QV_OK);
    EXPECT_TRUE(image.prompted);
    ASSERT_TRUE(image.done);
    EXPECT_EQ(image.status, QV_OK);
    // The board chip's geometry: the default chip would have given 96 x 96.
    EXPECT_EQ(image.height, 128);
    EXPECT_EQ(image.width, 128);
    uint16_t rows = 0, columns = 0;
    const std::vector<uint8_t> grey = source->grey(rows, columns);
    EXPECT_GE(acquiresession::SourceCorrelation(image, grey, rows, columns), 0.8);
    // The Corvane chip alone has no histogram mode.
    EXPECT_EQ(board.stats().histogramFrames != 0, family != "corvane");
    EXPECT_EQ(manager.QVClose(), QV_OK);
}

INSTANTIATE_TEST_SUITE_P(Boards, StackFamilyAcquire, ::testing::Values("halvex", "corvane", "dellmar"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
