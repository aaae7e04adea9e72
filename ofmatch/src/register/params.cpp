#include "ofmatch/fixedpoint.h"
#include "ofmatch/register.h"
#include "tuning.h"

int32_t FieldSizeClass(const OrientationField& field) {
    int32_t area = field.columns * field.rows;
    if (field.is500dpi) area /= 4;
    return area <= ofm::kSizeClass0Area ? 0 : area <= ofm::kSizeClass1Area ? 1 : 2;
}

int32_t SizeFigure(const BlockRect rects[4]) {
    int32_t d = INT32_MAX;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t w = BlockRectWidth(&rects[i]);
        const int32_t h = BlockRectHeight(&rects[i]);
        const int32_t diagonal = IntSqrt(w * w + h * h);
        if (diagonal < d) d = diagonal;
    }
    return (d * 100 + 70) / 141;
}

int32_t RotationCandidates(int32_t rotation, int32_t tolerance, int32_t step, int16_t* candidates) {
    const int32_t centre = FoldTurnAngle(rotation);
    int32_t count = 2 * RoundDivHalfUp(tolerance, step) + 1;
    if (count > kMaxRotationCandidates) count = kMaxRotationCandidates;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = (i + 1) / 2;
        int32_t c = centre + step * k * (i % 2 == 1 ? -1 : 1);
        if (c < centre - tolerance) c += step / 2;
        if (c > centre + tolerance) c -= step / 2;
        // Folded so that every later sine, cosine and histogram shift sees
        // an angle of one turn, whatever the window's centre.
        candidates[i] = FoldTurnAngle(c);
    }
    return count;
}
