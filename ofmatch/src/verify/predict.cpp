#include "ofmatch/fixedpoint.h"
#include "ofmatch/verify.h"

Pose RegistrationPose(const RegistrationResult& registration) {
    return Pose{registration.rotation, static_cast<int16_t>(registration.dxBlocks * 4 + (registration.remainders & 0xff)),
                static_cast<int16_t>(registration.dyBlocks * 4 + registration.remainders / 256)};
}

void PredictLandmark(const Pose& pose, const DisplacementField* displacement, int16_t width, int16_t height, int32_t x,
                     int32_t y, int32_t* px, int32_t* py) {
    const int16_t ox = static_cast<int16_t>(x - width / 2), oy = static_cast<int16_t>(y - height / 2);
    int16_t mx = 0, my = 0;
    PoseApply(PoseInverse(pose), ox, oy, &mx, &my);
    if (DisplacementFieldInUse(displacement)) {
        Pose correction;
        if (DisplacementAt(displacement, PixelsToBlocks(mx) + displacement->columns / 2,
                           PixelsToBlocks(my) + displacement->rows / 2, &correction))
            PoseApply(PoseInverse(PoseAdd(pose, correction)), ox, oy, &mx, &my);
    }
    *px = mx + width / 2;
    *py = my + height / 2;
}
