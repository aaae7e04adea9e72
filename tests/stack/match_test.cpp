// Identification and validation through the assembled stack: ten synthetic
// fingers enrolled on the emulated board with the real Vask adapter, then
// each touched anew and looked for among all of them, and validated against
// its own id and another's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "core/apimsg.h"
#include "core/ops_records.h"
#include "core/servicesmgr.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "plat/clock.h"
#include "stack/manager_factory.h"
#include "testsupport/sandbox.h"

namespace {

constexpr int kMatchFingers = 10;

struct MatchEvents {
    CQVServicesMgr* manager = nullptr;
    std::atomic<int> placeFinger{0};
    std::atomic<int> nextView{0};
    std::atomic<int> done{0};
    std::atomic<int> fingerOff{0};
};

void OnMatchEvent(void* context, QVAPIMsg* event) {
    auto* events = static_cast<MatchEvents*>(context);
    switch (event->type) {
        case QV_API_MSG_PLACE_FINGER: ++events->placeFinger; break;
        case QV_API_MSG_LIFT_AND_REPLACE:
        case QV_API_MSG_CORE_NOT_FOUND: ++events->nextView; break;
        case QV_API_MSG_ENROLL_DONE:
        case QV_API_MSG_IDENTIFY_DONE:
        case QV_API_MSG_VALIDATE_ID_DONE:
        case QV_API_MSG_TIMEOUT: ++events->done; break;
        case QV_API_MSG_FINGER_OFF: ++events->fingerOff; break;
        default: break;
    }
    events->manager->QVReleaseMessage(event);
}

// The real sensor thread and board run on the real clock; these bounds only
// make a broken stack fail instead of hanging, and leave room for a loaded
// machine and the sanitizers, under which one identify frame takes seconds.
constexpr int kBoundPolls = 15000;  // of 2 ms each

bool AwaitCount(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < kBoundPolls && counter.load() < value; ++i) plat::sleepMs(2);
    return counter.load() >= value;
}

class StackMatch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        const std::string path = testsupport::sandboxDir() + "/match.dat";
        const std::u16string widePath(path.begin(), path.end());
        events.manager = &manager;
        ASSERT_EQ(manager.QVCreate(), QV_OK);
        ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
        ASSERT_EQ(manager.QVOpenDatabaseW(widePath.c_str(), 1, 400000, nullptr, 0), QV_OK);
    }
    void TearDown() override {
        manager.QVCloseDatabase();
        manager.QVClose();
    }
    emu::Board& board() { return emulator.board(0).board(); }

    // One touch: placed until the transaction answers, then lifted; the
    // next finger comes only once the sensor has found this one gone, as a
    // hand does.
    bool Touch(const std::atomic<int>& answer, int value) {
        if (!board().PlaceFinger()) return false;
        const bool answered = AwaitCount(answer, value);
        const uint64_t emptyTriggers = board().stats().triggersWithoutFinger;
        board().LiftFinger();
        for (int i = 0; i < kBoundPolls && board().stats().triggersWithoutFinger <= emptyTriggers; ++i) plat::sleepMs(2);
        return answered;
    }

    void Enrol(int finger) {
        board().SetImageSource(emu::MakeSyntheticFingerSource(100 + finger, 250));
        const int done = events.done.load();
        uint32_t templateSize = 0;
        ASSERT_EQ(manager.QVBeginEnroll(OnMatchEvent, &events, Id(finger).c_str(), 1, 3, &templateSize), QV_OK);
        for (int touch = 0; events.done.load() == done && touch < 6; ++touch) {
            const int views = events.nextView.load();
            // Either the next view is asked for or the enrolment ends.
            board().PlaceFinger();
            for (int i = 0; i < kBoundPolls && events.nextView.load() == views && events.done.load() == done; ++i)
                plat::sleepMs(2);
            const int off = events.fingerOff.load();
            board().LiftFinger();
            // Between views the finger comes back only after the sensor has seen it go.
            if (events.done.load() == done) {
                ASSERT_TRUE(AwaitCount(events.fingerOff, off + 1));
            }
        }
        ASSERT_GT(events.done.load(), done);
        ASSERT_EQ(manager.QVEndEnroll(nullptr), QV_OK) << "finger " << finger;
    }

    static std::string Id(int finger) { return "finger-" + std::to_string(finger); }

    emu::Emulator emulator{emu::Publishing::InProcess};
    CQVStackManagerFactory factory;
    CQVServicesMgr manager{&factory};
    MatchEvents events;
};

TEST_F(StackMatch, EnrolledFingersAreIdentifiedAndValidatedOnANewTouch) {
    for (int finger = 0; finger < kMatchFingers; ++finger) Enrol(finger);
    if (HasFatalFailure()) return;

    int identified = 0, misidentified = 0, genuineAccepted = 0, impostorAccepted = 0;
    for (int finger = 0; finger < kMatchFingers; ++finger) {
        board().SetImageSource(emu::MakeSyntheticFingerSource(100 + finger, 250));
        int done = events.done.load();
        ASSERT_EQ(manager.QVBeginIdentify(OnMatchEvent, &events), QV_OK);
        ASSERT_TRUE(Touch(events.done, done + 1));
        QVIdentifyResult found{};
        found.size = sizeof(found);
        const QVStatus identify = manager.QVEndIdentify(&found);
        ASSERT_TRUE(identify == QV_MATCH || identify == QV_NO_MATCH) << identify;
        if (identify == QV_MATCH) {
            (Id(finger) == found.userId ? identified : misidentified) += 1;
            EXPECT_EQ(found.finger, 1);
            EXPECT_EQ(found.match.matched, 1u);
        }

        const int other = (finger + 1) % kMatchFingers;
        for (const int claimed : {finger, other}) {
            done = events.done.load();
            ASSERT_EQ(manager.QVBeginValidateID(OnMatchEvent, &events, Id(claimed).c_str()), QV_OK);
            ASSERT_TRUE(Touch(events.done, done + 1));
            QVValidateIDResult validated{};
            validated.size = sizeof(validated);
            const QVStatus status = manager.QVEndValidateID(&validated);
            ASSERT_TRUE(status == QV_MATCH || status == QV_NO_MATCH) << status;
            if (status == QV_MATCH) (claimed == finger ? genuineAccepted : impostorAccepted) += 1;
        }
    }
    std::printf("identify: %d of %d right, %d wrong; validate: %d of %d genuine accepted, %d of %d impostors accepted\n",
                identified, kMatchFingers, misidentified, genuineAccepted, kMatchFingers, impostorAccepted,
                kMatchFingers);
    // The outcomes are the matcher's; what the stack must not do is name
    // others' fingers, or let a claimed identity pass for another's finger.
    EXPECT_EQ(misidentified, 0);
    EXPECT_EQ(impostorAccepted, 0);
    EXPECT_GE(genuineAccepted, kMatchFingers / 2);
}

}  // namespace
