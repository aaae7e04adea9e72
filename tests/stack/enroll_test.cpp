// One enrolment through the assembled stack: a services manager made by this
// stack's factory, the emulated board touched by a synthetic finger, the
// real Vask adapter, and a database file that another process then reads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/apimsg.h"
#include "core/ops_records.h"
#include "core/record_envelope.h"
#include "core/servicesmgr.h"
#include "core/template_blob.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "plat/clock.h"
#include "stack/manager_factory.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace {

struct EnrolEvents {
    CQVServicesMgr* manager = nullptr;
    std::atomic<int> placeFinger{0};
    std::atomic<int> nextView{0};
    std::atomic<int> done{0};
    std::atomic<int> timeout{0};
    std::atomic<int> fingerOff{0};
};

void OnEnrolEvent(void* context, QVAPIMsg* event) {
    auto* events = static_cast<EnrolEvents*>(context);
    switch (event->type) {
        case QV_API_MSG_PLACE_FINGER: ++events->placeFinger; break;
        case QV_API_MSG_LIFT_AND_REPLACE:
        case QV_API_MSG_CORE_NOT_FOUND: ++events->nextView; break;
        case QV_API_MSG_ENROLL_DONE: ++events->done; break;
        case QV_API_MSG_TIMEOUT: ++events->timeout; break;
        case QV_API_MSG_FINGER_OFF: ++events->fingerOff; break;
        default: break;
    }
    events->manager->QVReleaseMessage(event);
}

// The real sensor thread and board run on the real clock; these bounds only
// make a broken stack fail instead of hanging.
bool Await(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 2000 && counter.load() < value; ++i) plat::sleepMs(5);
    return counter.load() >= value;
}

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
    ASSERT_TRUE(Await(events.placeFinger, 1));
    // The Vask adapter takes exactly three touches. The finger comes back
    // only after the sensor has seen it go.
    for (int touch = 0; touch < 3; ++touch) {
        ASSERT_TRUE(board.PlaceFinger()) << "touch " << touch;
        if (touch == 2) break;
        ASSERT_TRUE(Await(events.nextView, touch + 1)) << "touch " << touch;
        const int off = events.fingerOff.load();
        board.LiftFinger();
        ASSERT_TRUE(Await(events.fingerOff, off + 1)) << "touch " << touch;
    }
    ASSERT_TRUE(Await(events.done, 1));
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
