#include <cstdlib>

#include "ofmatch/fixedpoint.h"
#include "ofmatch/register.h"
#include "tuning.h"

int32_t PoseInWindow(const SearchWindow& window, const Pose& pose, int16_t margin) {
    if (!window.active) return 1;
    const int64_t d[3] = {FoldTurnAngle(pose.rotation - window.centre.rotation), pose.x - window.centre.x,
                          pose.y - window.centre.y};
    const int32_t tolerances[3] = {window.rotationTolerance, window.xTolerance, window.yTolerance};
    int64_t sum = 0;
    for (int32_t i = 0; i < 3; ++i) {
        int64_t t = tolerances[i] + margin;
        if (t < 1) t = 1;
        if (!window.elliptic && std::llabs(d[i]) > t) return 0;
        sum += d[i] * d[i] * 65536 / (t * t);
    }
    return window.elliptic ? sum < 65537 : 1;
}

SearchWindow DefaultSearchWindow(int32_t sizeClass) {
    const int16_t* t = sizeClass == 0 ? ofm::kSmallFieldWindow : ofm::kLargeFieldWindow;
    return SearchWindow{{0, 0, 0}, t[0], t[1], t[2], 1, 1};
}
