#include <cstring>

#include "landmarks/stages.h"
#include "landmarks/tuning.h"
#include "ofmatch/status.h"

namespace {

// Smoothed along the ridges, then stretched to full contrast: the form in
// which patches are stored and later searched for.
int32_t Preprocess(const MatcherImage& image, const OrientationMap& map, MatcherImage* out) {
    ClearMatcherImage(out);
    if (CopyMatcherImage(&image, out) != kOfmOk) return kOfmOutOfMemory;
    const int32_t status = SmoothAlongRidges(&image, &map, out);
    if (status != kOfmOk) return status;
    StretchContrast(out, ofm::kStretchWindow, ofm::kStretchLoMax, ofm::kStretchHiMin);
    return kOfmOk;
}

int32_t FillBlock(const MatcherImage& image, const OrientationMap& map, LandmarkBlock* block) {
    OrientationField field;
    const int32_t built = BuildOrientationField(&map, image.is500dpi, &field);
    if (built != kOfmOk) return built;
    ofm::LandmarkSite sites[ofm::kMaxLandmarks];
    const int32_t n = ofm::ChooseLandmarkSites(&field, map, sites);
    FreeOrientationField(&field);
    if (n < 0) return n;
    for (int32_t i = 0; i < n; ++i) {
        LandmarkRecord& record = block->records[i];
        const int32_t x = image.width / 2 + 4 * (sites[i].column - map.columns / 2) + 2;
        const int32_t y = image.height / 2 + 4 * (sites[i].row - map.rows / 2) + 2;
        const int32_t status = ofm::CutPatch(image, x, y, record.patch);
        if (status != kOfmOk) return status;
        record.x = static_cast<uint8_t>(x);
        record.y = static_cast<uint8_t>(y);
        record.cover = sites[i].cover;
        record.quality = sites[i].quality;
    }
    block->count = static_cast<uint16_t>(n);
    block->usedSize = n * kLandmarkRecordSize + kLandmarkHeaderSize;
    return kOfmOk;
}

}  // namespace

void ClearLandmarkBlock(LandmarkBlock* block) {
    std::memset(block, 0, sizeof(*block));
    block->usedSize = kLandmarkHeaderSize;
    block->patchSize = kPatchSide;
    block->count = 0;
    block->capacity = ofm::kMaxLandmarks;
}

int32_t ExtractLandmarks(const MatcherImage* image, const OrientationMap* map, LandmarkBlock* block) {
    ClearLandmarkBlock(block);
    if (!MatcherImageUsable(image)) return kOfmBadGeometry;
    MatcherImage prepared;
    int32_t status = Preprocess(*image, *map, &prepared);
    if (status == kOfmOk) status = FillBlock(prepared, *map, block);
    FreeMatcherImage(&prepared);
    if (status != kOfmOk) ClearLandmarkBlock(block);
    return status;
}
