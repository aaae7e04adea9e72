#include "ofmatch/orientation.h"
#include "ofmatch/status.h"
#include "orientation/stages.h"
#include "orientation/tuning.h"

namespace ofm {

// Between the sure limits a block is foreground outside the quarter ellipse
// through (1500, 30) and (8000, 15) in the (energy, consistency) plane.
bool IsForegroundBlock(int32_t consistency, int32_t energy) {
    if (consistency < kMinConsistency || energy < kMinEnergy) return false;
    if (energy >= kSureEnergy || consistency >= kSureConsistency) return true;
    const uint32_t e = static_cast<uint32_t>(energy - kMinEnergy) * 128u / 6500u;
    const uint32_t c = static_cast<uint32_t>(consistency - kMinConsistency) * 128u / 15u;
    return e * e + c * c >= 16384u;
}

}  // namespace ofm

int32_t SegmentOrientationBlocks(int16_t* coherence, const uint16_t* energy, int16_t width, int16_t height,
                                 int16_t border, int16_t blockSize) {
    if (!ofm::ImageGeometryOk(width, height, border) || blockSize <= 0) return kOfmBadGeometry;
    const int32_t columns = width / blockSize;
    const int32_t rows = height / blockSize;
    const int32_t bb = ofm::BorderBlocks(border, blockSize);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t cell = r * columns + c;
            const bool inner = r >= bb && r < rows - bb && c >= bb && c < columns - bb;
            coherence[cell] =
                inner && ofm::IsForegroundBlock(coherence[cell], energy[cell]) ? kForegroundMark : kBackgroundMark;
        }
    return kOfmOk;
}
