#include "landmarks/tuning.h"
#include "verify/stages.h"
#include "verify/tuning.h"

namespace ofm {

void CollectPatchTones(const uint8_t packed[kPackedPatchSize], PatchTones* tones) {
    uint8_t pixels[kPatchSide * kPatchSide];
    DecodePatch(packed, pixels);
    tones->brightCount = 0;
    tones->darkCount = 0;
    for (int16_t i = 0; i < kPatchSide * kPatchSide; ++i) {
        if (pixels[i] == 255) tones->bright[tones->brightCount++] = i;
        if (pixels[i] == 0) tones->dark[tones->darkCount++] = i;
    }
}

int32_t PlacementScore(const PatchTones& tones, const uint8_t* probe, int32_t s, int32_t u, int32_t v) {
    if (tones.brightCount <= kMinToneCount || tones.darkCount <= kMinToneCount) return 0;
    const uint8_t* origin = probe + v * s + u;
    int32_t bright = 0, dark = 0;
    for (int32_t i = 0; i < tones.brightCount; ++i)
        bright += origin[(tones.bright[i] / kPatchSide) * s + tones.bright[i] % kPatchSide];
    for (int32_t i = 0; i < tones.darkCount; ++i)
        dark += origin[(tones.dark[i] / kPatchSide) * s + tones.dark[i] % kPatchSide];
    return (bright / tones.brightCount) * (255 - dark / tones.darkCount);
}

int32_t BestPlacement(const PatchTones& tones, const uint8_t* probe, int32_t s) {
    const int32_t range = s - kPatchSide;
    const int64_t n = s - (kPatchSide - 1);
    const int64_t n2 = n * n;
    int32_t best = 0;
    for (int32_t v = 0; v <= range; ++v)
        for (int32_t u = 0; u <= range; ++u) {
            // range is even for every patch size, so the offsets from the
            // centre are whole pixels.
            const int64_t du = u - range / 2, dv = v - range / 2;
            if ((du * du * 128 * n2 + dv * dv * 128 * n2) * 4 / (n2 * n2) > 128) continue;
            const int32_t score = PlacementScore(tones, probe, s, u, v);
            if (score > best) best = score;
        }
    return best;
}

void CutSquare(const MatcherImage& image, int32_t cx, int32_t cy, int32_t s, uint8_t* out) {
    for (int32_t r = 0; r < s; ++r) {
        const int32_t y = cy - s / 2 + r;
        for (int32_t c = 0; c < s; ++c) {
            const int32_t x = cx - s / 2 + c;
            const bool inside = x >= 0 && y >= 0 && x < image.width && y < image.height;
            out[r * s + c] = inside ? image.pixels[y * image.width + x] : kPatchOutside;
        }
    }
}

}  // namespace ofm
