// One acquisition through the assembled stack on each of the emulated
// Corvane and Dellmar boards: a services manager made by this stack's
// factory opens the board as the default chip, takes the new-chip path to
// the board's chip, and acquires the board's finger as a 128 x 128 image
// (Corvane from images alone, Dellmar from histograms, then images).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/apimsg.h"
#include "core/image_item.h"
#include "core/servicesmgr.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "plat/clock.h"
#include "stack/manager_factory.h"
#include "stack_fixture.h"

namespace {

struct CorvaneDellmarEvents {
    CQVServicesMgr* manager = nullptr;
    std::atomic<int> done{0};
    std::atomic<int> placeFinger{0};
};

// The board's own finger, keeping what it rendered for the last touch.
class RecordingBoardSource final : public emu::ImageSource {
public:
    explicit RecordingBoardSource(std::shared_ptr<emu::ImageSource> inner) : m_inner(std::move(inner)) {}
    void Render(uint32_t impression, uint16_t rows, uint16_t columns, std::span<uint8_t> grey) override {
        m_inner->Render(impression, rows, columns, grey);
        std::lock_guard lock(m_mutex);
        m_rows = rows;
        m_columns = columns;
        m_grey.assign(grey.begin(), grey.end());
    }
    bool BeginTouch(uint32_t impression) override { return m_inner->BeginTouch(impression); }
    std::vector<uint8_t> grey(uint16_t& rows, uint16_t& columns) {
        std::lock_guard lock(m_mutex);
        rows = m_rows;
        columns = m_columns;
        return m_grey;
    }

private:
    std::shared_ptr<emu::ImageSource> m_inner;
    std::mutex m_mutex;
    std::vector<uint8_t> m_grey;
    uint16_t m_rows = 0;
    uint16_t m_columns = 0;
};

// Normalised correlation of two images of one size.
double BoardCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

void OnBoardEvent(void* context, QVAPIMsg* event) {
    auto* events = static_cast<CorvaneDellmarEvents*>(context);
    if (event->type == QV_API_MSG_ACQUIRE_IMAGE_DONE) ++events->done;
    if (event->type == QV_API_MSG_PLACE_FINGER) ++events->placeFinger;
    events->manager->QVReleaseMessage(event);
}

class StackFamilyAcquire : public ::testing::TestWithParam<const char*> {};

TEST_P(StackFamilyAcquire, AFingerOnTheBoardComesBackAsTheAcquiredImage) {
    const std::string family = GetParam();
    stacktest::DeleteSensorRecords();
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:" + family, &why)) << why;
    emu::Board& board = emulator.board(0).board();
    auto source = std::make_shared<RecordingBoardSource>(board.imageSource());
    board.SetImageSource(source);
    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
    CorvaneDellmarEvents events;
    events.manager = &manager;
    ASSERT_EQ(manager.QVBeginAcquireImage(OnBoardEvent, &events, 0, nullptr), QV_OK);
    // The real sensor thread and board run on the real clock; these bounds
    // are only there so that a broken stack fails instead of hanging.
    for (int i = 0; i < 400 && events.placeFinger == 0; ++i) plat::sleepMs(5);
    EXPECT_EQ(events.placeFinger, 1);
    ASSERT_TRUE(board.PlaceFinger());
    for (int i = 0; i < 2000 && events.done == 0; ++i) plat::sleepMs(5);
    ASSERT_EQ(events.done, 1);
    std::vector<uint8_t> exported(manager.QVGetImageItemSize());
    EXPECT_EQ(manager.QVEndAcquireImage(exported.data()), QV_OK);
    int16_t height = 0, width = 0;
    EXPECT_EQ(manager.QVGetImageXYSizes(exported.data(), &height, &width), QV_OK);
    // The board chip's geometry: the default chip would have given 96 x 96.
    EXPECT_EQ(height, 128);
    EXPECT_EQ(width, 128);
    std::vector<uint8_t> pixels(std::size_t(width) * height);
    EXPECT_EQ(manager.QVCopyImagePixels(pixels.data(), exported.data()), QV_OK);
    uint16_t rows = 0, columns = 0;
    const std::vector<uint8_t> grey = source->grey(rows, columns);
    ASSERT_EQ(rows, height);
    ASSERT_EQ(columns, width);
    // The stack hands the image out turned by half a turn against the
    // board's rendering: pixel (x, y) shows the board's (w-1-x, h-1-y).
    std::vector<double> image, truth;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            image.push_back(pixels[std::size_t(y) * width + x]);
            truth.push_back(grey[std::size_t(height - 1 - y) * width + (width - 1 - x)]);
        }
    EXPECT_GE(BoardCorrelation(image, truth), 0.8);
    // Only the Dellmar chip has a histogram mode.
    EXPECT_EQ(board.stats().histogramFrames != 0, family == "dellmar");
    EXPECT_EQ(manager.QVClose(), QV_OK);
}

INSTANTIATE_TEST_SUITE_P(Boards, StackFamilyAcquire, ::testing::Values("corvane", "dellmar"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
