// One enrolment through the assembled stack: a services manager made by this
// stack's factory, the emulated board touched by a synthetic finger, the
// real Vask adapter, and a database file that another process then reads.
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
#include "emu/image_source.h"
#include "plat/clock.h"
#include "stack/manager_factory.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace {

using stacktest::AwaitCount;
using stacktest::EnrolEvents;
using stacktest::OnEnrolEvent;

TEST(StackEnrol, ATemplateStoredByEnrolmentIsFoundByAnotherProcess) {
    emu::Emulator emulator{emu::Publishing::InProcess};
    std::string why;
    ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
    emu::Board& board = emulator.board(0).board();
    board.SetImageSource(emu::MakeSyntheticFingerSource(6, 250));

    const std::string path = testsupport::sandboxDir() + "/enrol.dat";
    const std::u16string widePath(path.begin(), path.end());
    CQVStackManagerFactory factory;
    CQVServicesMgr manager(&factory);
    ASSERT_EQ(manager.QVCreate(), QV_OK);
    ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
    ASSERT_EQ(manager.QVOpenDatabaseW(widePath.c_str(), 1, 100000, nullptr, 0), QV_OK);

    EnrolEvents events;
    events.manager = &manager;
    uint32_t templateSize = 0;
    ASSERT_EQ(manager.QVBeginEnroll(OnEnrolEvent, &events, "walter", 4, 3, &templateSize), QV_OK);
    EXPECT_EQ(templateSize, 11056u);
    ASSERT_TRUE(AwaitCount(events.placeFinger, 1));
    // The Vask adapter takes exactly three touches. The finger comes back
    // only after the sensor has seen it go.
    for (int touch = 0; touch < 3; ++touch) {
        ASSERT_TRUE(board.PlaceFinger()) << "touch " << touch;
        if (touch == 2) break;
        ASSERT_TRUE(AwaitCount(events.nextView, touch + 1)) << "touch " << touch;
        const int off = events.fingerOff.load();
        board.LiftFinger();
        ASSERT_TRUE(AwaitCount(events.fingerOff, off + 1)) << "touch " << touch;
    }
    ASSERT_TRUE(AwaitCount(events.done, 1));
    board.LiftFinger();
    EXPECT_EQ(events.nextView.load(), 2);
    EXPECT_EQ(events.timeout.load(), 0);

    std::vector<uint8_t> enveloped(templateSize);
    std::vector<uint8_t> image(manager.QVGetImageItemSize());
    QVEnrollResult result{};
    result.size = sizeof(result);
    result.templateBuffer = enveloped.data();
    result.imageBuffer = image.data();
    ASSERT_EQ(manager.QVEndEnroll(&result), QV_OK);
    EXPECT_EQ(result.detail.size, sizeof(QVImageDetail));

    // The template goes out as one Vask reference template in its envelope.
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
    ASSERT_NE(container.QVNextItem(nullptr, &type, &dataLength), nullptr);
    EXPECT_EQ(type, QV_TEMPLATE_VASK_FULL_REFERENCE);
    EXPECT_EQ(dataLength, kQVVaskFullTemplateBytes);

    EXPECT_EQ(manager.QVCloseDatabase(), QV_OK);
    EXPECT_EQ(manager.QVClose(), QV_OK);
    EXPECT_EQ(testsupport::Child(ENROLL_PEER, {path, "walter"}).wait(), 4);
}

}  // namespace
