#include "ofmatch/fixedpoint.h"
#include "ofmatch/refine.h"
#include "ofmatch/status.h"
#include "refine/tuning.h"

int32_t MakeDiscs(const BlockRect* rect, int32_t sizeClass, int32_t is500dpi, DiscList* discs) {
    *discs = DiscList{};
    if (CandidateListAlloc(&discs->centres, kDiscCount) != kOfmOk) return kOfmOutOfMemory;
    const int32_t k = sizeClass < 0 ? 0 : sizeClass > 2 ? 2 : sizeClass;
    const int16_t scale = is500dpi ? 2 : 1;
    const int16_t d = static_cast<int16_t>(ofm::kDiscRadius[k] * scale);
    const int16_t e = static_cast<int16_t>(ofm::kDiscSpacing[k] * scale);
    discs->radius = d;
    discs->spacing = e;
    discs->radiusFigure = static_cast<int16_t>(d * d * 8 / 5);
    BlockRectCentre(rect, &discs->centreX, &discs->centreY);
    const int16_t cx = discs->centreX, cy = discs->centreY, g = static_cast<int16_t>(e / 2);
    // Clockwise from the top left; the -1 keeps the four centres symmetric
    // about the centre cell of an even-sided rectangle.
    const int16_t x[kDiscCount] = {static_cast<int16_t>(cx - g), static_cast<int16_t>(cx - g),
                                   static_cast<int16_t>(cx + g - 1), static_cast<int16_t>(cx + g - 1)};
    const int16_t y[kDiscCount] = {static_cast<int16_t>(cy - g), static_cast<int16_t>(cy + g - 1),
                                   static_cast<int16_t>(cy + g - 1), static_cast<int16_t>(cy - g)};
    for (int16_t i = 0; i < kDiscCount; ++i) discs->centres.items[i] = CandidatePair{x[i], y[i]};
    discs->centres.count = kDiscCount;
    return kOfmOk;
}

void FreeDiscs(DiscList* discs) {
    CandidateListFree(&discs->centres);
    *discs = DiscList{};
}

void LabelDiscs(const DiscList* discs, ShortMap* labels) {
    ShortMapFill(labels, kOutsideDiscs);
    // A cell belongs to the last disc whose centre lies within the radius.
    for (int16_t i = 0; i < discs->centres.count; ++i) {
        const int32_t cx = discs->centres.items[i].index, cy = discs->centres.items[i].score;
        const int32_t reach = discs->radius, reach2 = reach * reach;
        for (int32_t r = cy - reach; r <= cy + reach; ++r)
            for (int32_t c = cx - reach; c <= cx + reach; ++c) {
                if (r < 0 || c < 0 || r >= labels->rows || c >= labels->columns) continue;
                if ((r - cy) * (r - cy) + (c - cx) * (c - cx) <= reach2)
                    labels->cells[r * labels->columns + c] = i;
            }
    }
}

void MoveDiscCentre(const Pose& pose, int16_t cx, int16_t cy, int16_t x, int16_t y, int16_t* outX, int16_t* outY) {
    // The rotation of the field's move (x' = cos x - sin y, y' = sin x +
    // cos y about the centre), at four times the block scale before the
    // final rounding; the translation is in pixels.
    const int32_t s = FixedSin(pose.rotation), c = FixedCos(pose.rotation);
    *outX = static_cast<int16_t>(cx + RoundDivHalfUp(128 * pose.x + 4 * (c * (x - cx) - s * (y - cy)), 512));
    *outY = static_cast<int16_t>(cy + RoundDivHalfUp(128 * pose.y + 4 * (s * (x - cx) + c * (y - cy)), 512));
}
