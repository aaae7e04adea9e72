#include "ofmatch/fixedpoint.h"
#include "ofmatch/refine.h"

namespace {

enum Component { kRotation = 0, kX = 1, kY = 2 };

// Grows [low, high] toward v, but never wider than limit, and returns v
// brought into the grown interval.
int16_t Admit(int16_t* low, int16_t* high, int16_t limit, int32_t v) {
    if (v < *low) {
        const int32_t floor = *high - limit;
        *low = static_cast<int16_t>(v > floor ? v : floor < *low ? floor : *low);
        return *low;
    }
    if (v > *high) {
        const int32_t ceiling = *low + limit;
        *high = static_cast<int16_t>(v < ceiling ? v : ceiling > *high ? ceiling : *high);
        return *high;
    }
    return static_cast<int16_t>(v);
}

int16_t Width(const ConsistencyTracker& t, int32_t c) { return static_cast<int16_t>(t.high[c] - t.low[c]); }

// v moved by step toward centre (not past it).
int32_t Toward(int32_t v, int32_t centre, int32_t step) {
    if (v > centre) return v - step > centre ? v - step : centre;
    if (v < centre) return v + step < centre ? v + step : centre;
    return v;
}

}  // namespace

void StartTracker(const SpreadLimits& limits, ConsistencyTracker* tracker) {
    *tracker = ConsistencyTracker{};
    tracker->limits = limits;
}

void AdmitPose(ConsistencyTracker* tracker, Pose* pose) {
    ConsistencyTracker& t = *tracker;
    if (!t.started) {
        t.low[kRotation] = t.high[kRotation] = pose->rotation;
        t.low[kX] = t.high[kX] = pose->x;
        t.low[kY] = t.high[kY] = pose->y;
        t.started = 1;
        return;
    }
    pose->rotation = Admit(&t.low[kRotation], &t.high[kRotation], t.limits.rotation, pose->rotation);
    const ConsistencyTracker before = t;
    const int16_t x = Admit(&t.low[kX], &t.high[kX], t.limits.x, pose->x);
    const int16_t y = Admit(&t.low[kY], &t.high[kY], t.limits.y, pose->y);
    const int32_t excess = Width(t, kX) + Width(t, kY) - t.limits.area;
    if (excess <= 0) {
        pose->x = x;
        pose->y = y;
        return;
    }
    // Too wide together: take the excess back from the two components in
    // proportion to how much each grew the intervals, moving the pose
    // toward the centres of the intervals it was admitted to, and admit it
    // to those intervals again. The result spans exactly the combined limit
    // (as far as the single limits allow).
    const int32_t gx = Width(t, kX) - Width(before, kX), gy = Width(t, kY) - Width(before, kY);
    if (gx + gy <= 0) {  // the intervals were too wide already; only the single limits hold
        pose->x = x;
        pose->y = y;
        return;
    }
    const int32_t kx = RoundDivHalfUp(excess * gx, gx + gy), ky = excess - kx;
    t = before;
    const int32_t cx = (before.low[kX] + before.high[kX]) / 2, cy = (before.low[kY] + before.high[kY]) / 2;
    pose->x = Admit(&t.low[kX], &t.high[kX], t.limits.x, Toward(pose->x, cx, kx));
    pose->y = Admit(&t.low[kY], &t.high[kY], t.limits.y, Toward(pose->y, cy, ky));
}
