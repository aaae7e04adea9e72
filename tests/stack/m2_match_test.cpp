// Identification through the assembled stack on the emulated Halvex board:
// ten synthetic fingers enrolled with the M2 adapter, one composite template
// each, then each touched anew and looked for among all of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/apimsg.h"
#include "core/ops_records.h"
#include "core/servicesmgr.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "enrol_session.h"
#include "plat/clock.h"
#include "stack/manager_factory.h"
#include "testsupport/sandbox.h"

namespace {

using stacktest::AwaitCount;
using stacktest::EnrolEvents;
using stacktest::OnEnrolEvent;

constexpr int kM2MatchFingers = 10;

// The enrolment's events, and an identification's end. Every transaction
// of the test hands the manager this one callback, so that its callback
// thread is started once and never replaced between transactions.
void OnM2MatchEvent(void* context, QVAPIMsg* event) {
    if (event->type == QV_API_MSG_IDENTIFY_DONE) ++static_cast<EnrolEvents*>(context)->done;
    OnEnrolEvent(context, event);
}
constexpr uint16_t kHalvexSide = 128;

// A synthetic finger laid on the middle of the sensor. The generator lands
// some touches off to one side; one that leaves the middle of the image
// mostly bare (where the chip's gain control takes its histograms) gets no
// answer from the sensor until it is lifted, and a user would touch again.
// Those impressions are passed over: each touch shows the next one of the
// finger that covers at least half of the middle.
class CentredFinger final : public emu::ImageSource {
public:
    explicit CentredFinger(uint32_t fingerId) : m_finger(emu::MakeSyntheticFingerSource(fingerId, 500)) {}

    bool BeginTouch(uint32_t impression) override {
        const std::lock_guard<std::mutex> locked(m_lock);
        if (m_shown.count(impression)) return true;
        std::vector<uint8_t> grey(std::size_t{kHalvexSide} * kHalvexSide);
        for (;; ++m_next) {
            m_finger->Render(m_next, kHalvexSide, kHalvexSide, grey);
            if (CoversTheMiddle(grey)) break;
            ++m_passedOver;
        }
        m_shown[impression] = m_next++;
        return true;
    }
    void Render(uint32_t impression, uint16_t rows, uint16_t columns, std::span<uint8_t> grey) override {
        uint32_t shown = impression;
        {
            const std::lock_guard<std::mutex> locked(m_lock);
            if (const auto it = m_shown.find(impression); it != m_shown.end()) shown = it->second;
        }
        m_finger->Render(shown, rows, columns, grey);
    }
    int passedOver() const {
        const std::lock_guard<std::mutex> locked(m_lock);
        return m_passedOver;
    }

private:
    // Skin (anything but the white of no contact) on half of the middle
    // quarter of the image.
    static bool CoversTheMiddle(const std::vector<uint8_t>& grey) {
        int skin = 0;
        for (int y = kHalvexSide / 4; y < 3 * kHalvexSide / 4; ++y)
            for (int x = kHalvexSide / 4; x < 3 * kHalvexSide / 4; ++x) skin += grey[y * kHalvexSide + x] != 255;
        return skin * 8 >= kHalvexSide * kHalvexSide;
    }

    std::shared_ptr<emu::ImageSource> m_finger;
    mutable std::mutex m_lock;
    std::map<uint32_t, uint32_t> m_shown;  // the board's impression: the finger's
    uint32_t m_next = 0;
    int m_passedOver = 0;
};

class StackM2Match : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:halvex", &why)) << why;
        const std::string path = testsupport::sandboxDir() + "/m2-match.dat";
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

    // Lifts the finger at the end of a transaction and waits until the
    // sensor has looked for it and found none: a frame taken just before the
    // lift is then behind the stack, not left for the next transaction.
    bool LiftUntilTheSensorIsEmpty() {
        const uint64_t empty = board().stats().triggersWithoutFinger;
        board().LiftFinger();
        for (int i = 0; i < 2000 && board().stats().triggersWithoutFinger == empty; ++i) plat::sleepMs(5);
        return board().stats().triggersWithoutFinger > empty;
    }

    void Show(int finger) {
        fingers[finger] = std::make_shared<CentredFinger>(uint32_t(1 + finger));
        board().SetImageSource(fingers[finger]);
    }

    // Touches until the adapter's template is good: at least five, at most eight.
    void Enrol(int finger) {
        Show(finger);
        const int done = events.done.load();
        uint32_t templateSize = 0;
        ASSERT_EQ(manager.QVBeginEnroll(OnM2MatchEvent, &events, Id(finger).c_str(), 1, 8, &templateSize), QV_OK);
        int touches = 0;
        while (events.done.load() == done && touches < 8) {
            const int views = events.nextView.load();
            ASSERT_TRUE(board().PlaceFinger()) << "finger " << finger << " touch " << touches;
            ++touches;
            for (int i = 0; i < 2000 && events.done.load() == done && events.nextView.load() == views; ++i)
                plat::sleepMs(5);
            if (events.done.load() != done) break;
            ASSERT_GT(events.nextView.load(), views) << "finger " << finger << " touch " << touches;
            // The finger comes back only after the sensor has seen it go.
            const int off = events.fingerOff.load();
            board().LiftFinger();
            ASSERT_TRUE(AwaitCount(events.fingerOff, off + 1)) << "finger " << finger << " touch " << touches;
        }
        ASSERT_TRUE(AwaitCount(events.done, done + 1)) << "finger " << finger;
        ASSERT_TRUE(LiftUntilTheSensorIsEmpty()) << "finger " << finger;
        EXPECT_GE(touches, 5) << "finger " << finger;
        ASSERT_EQ(manager.QVEndEnroll(nullptr), QV_OK) << "finger " << finger;
    }

    static std::string Id(int finger) { return "halvex-" + std::to_string(finger); }

    emu::Emulator emulator{emu::Publishing::InProcess};
    CQVStackManagerFactory factory;
    CQVServicesMgr manager{&factory};
    EnrolEvents events;
    std::shared_ptr<CentredFinger> fingers[kM2MatchFingers];
};

TEST_F(StackM2Match, EnrolledFingersAreIdentifiedOnANewTouch) {
    for (int finger = 0; finger < kM2MatchFingers; ++finger) {
        Enrol(finger);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(events.timeout.load(), 0);

    int right = 0, wrong = 0, none = 0;
    for (int finger = 0; finger < kM2MatchFingers; ++finger) {
        board().SetImageSource(fingers[finger]);
        const int done = events.done.load();
        ASSERT_EQ(manager.QVBeginIdentify(OnM2MatchEvent, &events), QV_OK);
        ASSERT_TRUE(board().PlaceFinger());
        const bool answered = AwaitCount(events.done, done + 1);
        ASSERT_TRUE(LiftUntilTheSensorIsEmpty()) << "finger " << finger;
        ASSERT_TRUE(answered) << "finger " << finger;
        QVIdentifyResult found{};
        found.size = sizeof(found);
        const QVStatus identify = manager.QVEndIdentify(&found);
        ASSERT_TRUE(identify == QV_MATCH || identify == QV_NO_MATCH) << identify;
        std::printf("finger %d: %s, score %u\n", finger, identify == QV_MATCH ? found.userId : "no match",
                    unsigned(found.match.bestScore));
        if (identify != QV_MATCH) {
            ++none;
            continue;
        }
        (Id(finger) == found.userId ? right : wrong) += 1;
        EXPECT_EQ(found.finger, 1);
        EXPECT_EQ(found.match.matched, 1u);
    }
    int passedOver = 0;
    for (const auto& finger : fingers) passedOver += finger->passedOver();
    std::printf("identify on the Halvex board: %d of %d right, %d wrong, %d no match; %d off-centre touches passed "
                "over\n",
                right, kM2MatchFingers, wrong, none, passedOver);
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(right, kM2MatchFingers * 6 / 10);
}

}  // namespace
