// Acquisition and enrolment on the emulated Halvex board through a services
// manager made by this stack's factory: the chip's 128 x 128 images of 500
// dpi go to the M2 adapter, which grows one composite template over the
// touches.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/apimsg.h"
#include "core/ops_records.h"
#include "core/envelope/record_envelope.h"
#include "core/servicesmgr.h"
#include "core/template/template_blob.h"
#include "emu/board_host.h"
#include "enrol_session.h"
#include "plat/clock.h"
#include "stack/manager_factory.h"
#include "stack_fixture.h"
#include "testsupport/sandbox.h"

namespace {

using stacktest::AwaitCount;
using stacktest::EnrolEvents;
using stacktest::OnEnrolEvent;

TEST(StackM2Enrol, TheHalvexBoardEnrolsAFingerIntoOneCompositeTemplate) {
    stacktest::DeleteSensorRecords();
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:halvex", &why)) << why;
    emu::Board& board = emulator.board(0).board();

    const std::string path = testsupport::sandboxDir() + "/m2-enrol.dat";
    const std::u16string widePath(path.begin(), path.end());
    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
    ASSERT_EQ(manager.QVOpenDatabaseW(widePath.c_str(), 1, 100000, nullptr, 0), QV_OK);

    EnrolEvents events;
    events.manager = &manager;
    uint32_t templateSize = 0;
    ASSERT_EQ(manager.QVBeginEnroll(OnEnrolEvent, &events, "marta", 2, 8, &templateSize), QV_OK);
    ASSERT_TRUE(AwaitCount(events.placeFinger, 1));
    // The adapter asks for touches until its template is good: at least
    // five, at most eight; the enrolment ends well only with a good one. The
    // board's own synthetic finger touches it; the finger comes back only
    // after the sensor has seen it go.
    int touches = 0;
    while (events.done.load() == 0 && touches < 8) {
        const int views = events.nextView.load();
        ASSERT_TRUE(board.PlaceFinger()) << "touch " << touches;
        ++touches;
        for (int i = 0; i < 2000 && events.done.load() == 0 && events.nextView.load() == views; ++i)
            plat::sleepMs(5);
        if (events.done.load() != 0) break;
        ASSERT_GT(events.nextView.load(), views) << "touch " << touches;
        const int off = events.fingerOff.load();
        board.LiftFinger();
        ASSERT_TRUE(AwaitCount(events.fingerOff, off + 1)) << "touch " << touches;
    }
    ASSERT_TRUE(AwaitCount(events.done, 1));
    board.LiftFinger();
    EXPECT_GE(touches, 5);
    EXPECT_LE(touches, 8);
    EXPECT_EQ(events.timeout.load(), 0);

    std::vector<uint8_t> enveloped(templateSize);
    std::vector<uint8_t> image(manager.QVGetImageItemSize());
    QVEnrollResult result{};
    result.size = sizeof(result);
    result.templateBuffer = enveloped.data();
    result.imageBuffer = image.data();
    ASSERT_EQ(manager.QVEndEnroll(&result), QV_OK);
    int16_t height = 0, width = 0;
    EXPECT_EQ(manager.QVGetImageXYSizes(image.data(), &height, &width), QV_OK);
    EXPECT_EQ(height, 128);
    EXPECT_EQ(width, 128);

    // The template goes out as one composite template of the default five
    // view slots in its envelope.
    CQVRecordEnvelope envelope(nullptr);
    std::vector<uint8_t> record(kQVEnvelopeMaxRecord);
    uint32_t length = 0;
    ASSERT_EQ(envelope.QVUnwrapToBuffer(record.data(), uint32_t(record.size()), enveloped.data(), result.templateLength,
                                        &length),
              QV_OK);
    CQVTemplateBlob container(record.data(), length);
    ASSERT_EQ(container.QVGetItemCount(), 1);
    uint16_t type = 0;
    uint32_t dataLength = 0;
    const uint8_t* data = container.QVNextItem(nullptr, &type, &dataLength);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(type, QV_TEMPLATE_M2_REFERENCE);
    ASSERT_GT(dataLength, 30u);
    EXPECT_LE(dataLength, kQVM2MaxTemplateBytes);
    EXPECT_EQ(data[12] << 8 | data[13], 5);

    EXPECT_EQ(manager.QVCloseDatabase(), QV_OK);
    EXPECT_EQ(manager.QVClose(), QV_OK);
}

}  // namespace
