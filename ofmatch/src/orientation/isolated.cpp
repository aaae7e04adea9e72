#include "ofmatch/orientation.h"
#include "ofmatch/status.h"
#include "orientation/stages.h"
#include "orientation/tuning.h"

int32_t RemoveIsolatedBlocks(int16_t* marks, int16_t* angle, int16_t columns, int16_t rows, int16_t bb,
                             int16_t* removed) {
    if (!ofm::BlockGeometryOk(columns, rows, bb)) return kOfmBadGeometry;
    int16_t count = 0;
    const int32_t top = bb;
    const int32_t bottom = rows - bb - 1;
    const int32_t left = bb;
    const int32_t right = columns - bb - 1;
    // In place and in row order: a removal is seen by the blocks after it.
    for (int32_t r = top; r <= bottom; ++r)
        for (int32_t c = left; c <= right; ++c) {
            const int32_t cell = r * columns + c;
            if (marks[cell] < 0) continue;
            int32_t window = 0;
            int32_t foreground = 0;
            for (int32_t rr = r - 1; rr <= r + 1; ++rr)
                for (int32_t cc = c - 1; cc <= c + 1; ++cc) {
                    if (rr < top || rr > bottom || cc < left || cc > right) continue;
                    ++window;
                    if (marks[rr * columns + cc] >= 0) ++foreground;
                }
            if ((window == 9 && foreground <= 4) || (window < 9 && foreground <= 3)) {
                marks[cell] = kBackgroundMark;
                angle[cell] = 0;
                ++count;
            }
        }
    if (removed != nullptr) *removed = count;
    return kOfmOk;
}

int32_t CleanOrientationBlocks(int16_t* marks, int16_t* angle, int16_t columns, int16_t rows, int16_t bb) {
    for (int32_t pass = 0; pass < ofm::kMaxCleanPasses; ++pass) {
        int16_t removed = 0;
        const int32_t status = RemoveIsolatedBlocks(marks, angle, columns, rows, bb, &removed);
        if (status != kOfmOk) return status;
        if (removed == 0) break;
    }
    return kOfmOk;
}
