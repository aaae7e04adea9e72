
#include "ofmatch/allocate.h"
#include "ofmatch/fixedpoint.h"
#include "ofmatch/orientation.h"
#include "ofmatch/status.h"
#include "orientation/stages.h"
#include "orientation/tuning.h"

namespace {

// The three work maps of one image.
struct BlockMaps {
    int16_t* coherence = nullptr;
    int16_t* angle = nullptr;
    uint16_t* energy = nullptr;

    bool Alloc(size_t cells) {
        const size_t n = cells > 0 ? cells : 1;
        coherence = static_cast<int16_t*>(ofm::Allocate(n * sizeof(int16_t)));
        angle = static_cast<int16_t*>(ofm::Allocate(n * sizeof(int16_t)));
        energy = static_cast<uint16_t*>(ofm::Allocate(n * sizeof(uint16_t)));
        return coherence != nullptr && angle != nullptr && energy != nullptr;
    }
    ~BlockMaps() {
        ofm::Release(coherence);
        ofm::Release(angle);
        ofm::Release(energy);
    }
};

// Replaces the map by the one of the image halved: a coarser field that
// steers the enhancement filter past local disturbances. Kept as it is when
// the half image cannot be made.
void TakeHalfSizeMap(const MatcherImage& image, OrientationMap* map) {
    MatcherImage half;
    if (AllocMatcherImage(static_cast<int16_t>(image.width / 2), static_cast<int16_t>(image.height / 2), &half) !=
        kOfmOk)
        return;
    if (HalveImage(&image, &half) == kOfmOk) ExtractOrientationMap(&half, 0, map);
    FreeMatcherImage(&half);
}

// One enhancement pass: the image filtered along its ridges in two passes
// whose combined strength follows the deviation figure, and the map taken
// again from the filtered image.
void Enhance(const MatcherImage& image, int16_t deviation, OrientationMap* map) {
    MatcherImage copy;
    ClearMatcherImage(&copy);
    if (CopyMatcherImage(&image, &copy) != kOfmOk) {
        FreeMatcherImage(&copy);
        return;
    }
    TakeHalfSizeMap(image, map);

    const ofm::Strengths s = ofm::EnhancementStrengths(image.is500dpi, deviation);
    const int32_t b = s.first;
    const int32_t d = b < ofm::kMaxStrength ? b : ofm::kMaxStrength;
    const int32_t e = IntSqrt(b * b - d * d);
    const int32_t v = s.second < ofm::kMaxStrength ? s.second : ofm::kMaxStrength;
    const int32_t f = s.third < ofm::kMaxStrength ? s.third : ofm::kMaxStrength;
    ofm::FilterPass(image, copy, *map, d, v, f);
    ofm::FilterPass(copy, copy, *map, e, v, f);

    ExtractOrientationMap(&copy, 0, map);
    FreeMatcherImage(&copy);
}

}  // namespace

int32_t ExtractOrientationMap(const MatcherImage* image, int32_t enhance, OrientationMap* map) {
    if (!MatcherImageUsable(image)) return kOfmBadGeometry;
    const int16_t columns = static_cast<int16_t>(image->width / ofm::kBlockSize);
    const int16_t rows = static_cast<int16_t>(image->height / ofm::kBlockSize);
    const int16_t bb = ofm::BorderBlocks(image->border);

    BlockMaps maps;
    if (!maps.Alloc(static_cast<size_t>(columns) * rows)) return kOfmFailed;

    int16_t deviation = -1;
    int32_t status = ComputeBlockOrientation(image->pixels, image->width, image->height, image->border, maps.coherence,
                                             maps.angle, maps.energy);
    if (status == kOfmOutOfMemory) return kOfmFailed;
    if (status == kOfmOk)
        status = SmoothBlockOrientation(maps.coherence, maps.angle, columns, rows, bb, ofm::kDefaultMinConsistency,
                                        ofm::kDefaultMaxAngleStep, &deviation);
    if (status == kOfmOk)
        status = SegmentOrientationBlocks(maps.coherence, maps.energy, image->width, image->height, image->border,
                                          ofm::kBlockSize);
    if (status == kOfmOk) status = CleanOrientationBlocks(maps.coherence, maps.angle, columns, rows, bb);
    if (status == kOfmOk) status = StoreOrientationMap(maps.coherence, maps.angle, columns, rows, bb, map);
    if (status != kOfmOk) return status;

    if (enhance == 1 && ofm::EnhancementDue(image->is500dpi, deviation)) Enhance(*image, deviation, map);
    return kOfmOk;
}

int32_t ExtractOrientationMapRaw(const uint8_t* pixels, int16_t width, int16_t height, int16_t border,
                                 int32_t is500dpi, OrientationMap* map) {
    MatcherImage image;
    ClearMatcherImage(&image);
    image.width = width;
    image.height = height;
    image.border = border;
    image.is500dpi = is500dpi;
    image.pixels = const_cast<uint8_t*>(pixels);
    return ExtractOrientationMap(&image, 1, map);
}
