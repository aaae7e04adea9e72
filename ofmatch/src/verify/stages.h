#pragma once
// Stages of landmark verification.
#include <cstdint>

#include "ofmatch/image.h"
#include "ofmatch/landmarks.h"

namespace ofm {

// The bright (stored 255) and dark (stored 0) pixels of a stored patch, as
// row x 20 + column.
struct PatchTones {
    int16_t bright[kPatchPixels];
    int16_t dark[kPatchPixels];
    int32_t brightCount;
    int32_t darkCount;
};

void CollectPatchTones(const uint8_t packed[kPackedPatchSize], PatchTones* tones);

// mean(bright pixels) x (255 - mean(dark pixels)) of the stored patch laid
// with its top-left pixel on (u, v) of the s x s probe patch; 0 when either
// tone has too few pixels.
int32_t PlacementScore(const PatchTones& tones, const uint8_t* probe, int32_t s, int32_t u, int32_t v);

// The best placement score of the stored patch on the probe patch of side
// s over the placements inside the ellipse inscribed in the slide range.
int32_t BestPlacement(const PatchTones& tones, const uint8_t* probe, int32_t s);

// The s x s square of image centred on (cx, cy) (columns cx - s/2 ..
// cx + s/2 - 1), 128 outside the image.
void CutSquare(const MatcherImage& image, int32_t cx, int32_t cy, int32_t s, uint8_t* out);

}  // namespace ofm
