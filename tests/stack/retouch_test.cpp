// A finger lifted and put back soon after, on the sensor thread's own cycle
// in virtual time. The stack learns of the lift from reads that come back
// empty, and polls for a finger again only once its duty-cycle entry time
// (1500 ms) has passed since the last image; a finger back before then is
// found by the first polls after it. The touch is never lost, and its wait
// is that entry time.
#include <algorithm>
#include <optional>

#include "managed_sensor.h"

namespace {

using managertest::ManagedSensor;
using managertest::Posted;

constexpr uint32_t kEntryMs = 1500;
// The next slow poll (100 ms), the fast poll that confirms it (40 ms) and
// the polls' own power-ups and reads: 231-380 ms here.
constexpr uint32_t kFindMs = 500;

class StackRetouch : public ManagedSensor {
protected:
    std::optional<uint32_t> LastImageTick() const {
        for (auto p = posted.rbegin(); p != posted.rend(); ++p)
            if (p->number == SEN_SVC_NEW_IMAGE) return p->tick;
        return std::nullopt;
    }
};

struct RetouchRow {
    const char* name;
    uint32_t awayMs;
};

TEST_F(StackRetouch, AFingerPutBackSoonAfterTheLiftIsFoundOnceTheEntryTimeHasPassed) {
    const RetouchRow rows[] = {
        {"back after 10 ms", 10},
        {"back after 200 ms", 200},
        {"back after 1000 ms", 1000},
        {"back after the sensor is idle again", 2500},
    };
    Verified();
    emu::Board& b = board().board();
    for (const RetouchRow& row : rows) {
        SCOPED_TRACE(row.name);
        b.PlaceFinger();
        ASSERT_TRUE(CyclesUntil(SEN_SVC_NEW_IMAGE, 400));
        RunFor(100);
        b.LiftFinger();
        RunFor(row.awayMs);
        const std::optional<uint32_t> lastImage = LastImageTick();
        ASSERT_TRUE(lastImage);
        const uint32_t back = now();
        b.PlaceFinger();
        ASSERT_TRUE(CyclesUntil(SEN_SVC_NEW_IMAGE, 1000));
        const uint32_t firstImage = *LastImageTick();
        const uint32_t earliest = std::max(back, *lastImage + kEntryMs);
        EXPECT_GE(firstImage - *lastImage, std::min(kEntryMs, back - *lastImage));
        EXPECT_LE(firstImage - earliest, kFindMs) << "first image " << firstImage - back << " ms after the finger";
        b.LiftFinger();
        ASSERT_TRUE(CyclesUntil(SEN_SVC_FINGER_OFF, 1000));
        RunFor(1000);
    }
}

}  // namespace
