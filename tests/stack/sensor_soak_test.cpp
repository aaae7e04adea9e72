// A long run in virtual time: 1000 touches on one open sensor, with the
// board unplugged and plugged again every 100 touches. Every touch must give
// exactly one finger-on and one finger-off, with frames between them, and
// the context heap must hold no more after the run than after the first
// verification. Run under the sanitizers it also shows that nothing leaks.
#include <algorithm>
#include <cstdio>
#include <map>

#include "core/heap/sharedheap.h"
#include "managed_sensor.h"

namespace {

using managertest::ManagedSensor;
using managertest::Posted;

constexpr int kTouches = 1000;
constexpr int kPlugEvery = 100;

class SensorSoak : public ManagedSensor {
protected:
    // Cycles until `number` is posted; false after `limit` cycles.
    bool Until(QVMsgNumber number, int limit) {
        for (int i = 0; i < limit; ++i) {
            posted.clear();
            Cycles(1);
            for (const Posted& p : posted) {
                seen[p.number] += 1;
                if (p.number == SEN_SVC_NEW_IMAGE) {
                    ++frames;
                    unauthenticated += !p.authenticated;
                }
            }
            if (std::any_of(posted.begin(), posted.end(), [&](const Posted& p) { return p.number == number; }))
                return true;
        }
        return false;
    }

    std::map<QVMsgNumber, uint32_t> seen;
    uint32_t frames = 0;
    uint32_t unauthenticated = 0;
};

TEST_F(SensorSoak, AThousandTouchesWithAReplugEveryHundred) {
    Attach();
    ASSERT_TRUE(Until(SEN_OPS_NEW_CHIP_TYPE, 50));
    Until(0, 400);  // calibrated and idle
    const uint32_t heapFree = context->QVGetContextHeap()->LMGetFreeBytes();
    emu::Board& b = board().board();

    for (int touch = 0; touch < kTouches; ++touch) {
        if (touch > 0 && touch % kPlugEvery == 0) {
            board().Unplug();
            Until(0, 5);
            std::string why;
            ASSERT_TRUE(board().Plug(&why)) << why;
            ASSERT_TRUE(Until(SEN_OPS_NEW_CHIP_TYPE, 100)) << "touch " << touch;
            Until(0, 400);
        }
        const uint32_t framesBefore = frames;
        b.PlaceFinger();
        ASSERT_TRUE(Until(SEN_SVC_FINGER_ON, 400)) << "touch " << touch;
        Until(0, 20);
        b.LiftFinger();
        ASSERT_TRUE(Until(SEN_SVC_FINGER_OFF, 400)) << "touch " << touch;
        EXPECT_GT(frames, framesBefore) << "touch " << touch;
        Until(0, 340);  // back in the duty cycle
    }
    EXPECT_EQ(seen[SEN_SVC_FINGER_ON], uint32_t(kTouches));
    EXPECT_EQ(seen[SEN_SVC_FINGER_OFF], uint32_t(kTouches));
    EXPECT_EQ(seen[SEN_OPS_NEW_CHIP_TYPE], uint32_t(kTouches / kPlugEvery));
    EXPECT_EQ(unauthenticated, 0u);
    EXPECT_GE(context->QVGetContextHeap()->LMGetFreeBytes(), heapFree);
    std::printf("soak: %d touches, %u frames, %u ms of virtual time, context heap free %u -> %u bytes\n", kTouches,
                frames, now(), heapFree, context->QVGetContextHeap()->LMGetFreeBytes());
}

}  // namespace
