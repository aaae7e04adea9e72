#include <cstring>

#include "blobs/geometry.h"
#include "ofmatch/allocate.h"
#include "ofmatch/blobs.h"
#include "ofmatch/config.h"
#include "ofmatch/status.h"

void ClearViewFeatures(ViewFeatures* features) {
    features->columns = 0;
    features->rows = 0;
    features->map = nullptr;
    std::memset(&features->landmarks, 0, sizeof(features->landmarks));
}

void FreeViewFeatures(ViewFeatures* features) {
    ofm::Release(features->map);
    ClearViewFeatures(features);
}

int32_t ExtractViewFeatures(const MatcherImage* image, ViewFeatures* features) {
    FreeViewFeatures(features);
    ClearLandmarkBlock(&features->landmarks);
    OrientationMap map{0, 0, nullptr, 0};
    int32_t status = ExtractOrientationMap(image, 1, &map);
    if (status == kOfmFailed) status = kOfmOutOfMemory;
    if (status != kOfmOk) {
        FreeOrientationMap(&map);
        return status;
    }
    features->columns = map.columns;
    features->rows = map.rows;
    features->map = map.cells;
    status = ExtractLandmarks(image, &map, &features->landmarks);
    if (status != kOfmOk) std::memset(features->map, 0, static_cast<size_t>(map.columns) * map.rows);
    return status;
}

int32_t StoreViewFeatures(const ViewFeatures* features, uint8_t* buffer, size_t length) {
    const ofm::BlobGeometry g = ofm::ConfiguredBlobGeometry();
    const bool withLandmarks = GetMatcherBlobMode() != 0;
    const size_t size = static_cast<size_t>(g.MapBlobSize()) + (withLandmarks ? kLandmarkBlockSize : 0);
    if (!g.usable || features->columns != g.columns || features->rows != g.rows || length < size)
        return kOfmBadGeometry;
    buffer[0] = features->columns;
    buffer[1] = features->rows;
    if (features->map != nullptr)
        std::memcpy(buffer + 2, features->map, static_cast<size_t>(g.MapBytes()));
    else
        std::memset(buffer + 2, 0, static_cast<size_t>(g.MapBytes()));
    if (withLandmarks) WriteLandmarkBlock(&features->landmarks, buffer + g.MapBlobSize());
    return kOfmOk;
}

int32_t ReadViewFeatureBlob(const uint8_t* blob, size_t length, ViewFeatures* features) {
    FreeViewFeatures(features);
    const ofm::BlobGeometry g = ofm::ConfiguredBlobGeometry();
    if (!ofm::MapHeaderOk(blob, length, g)) return kOfmFailed;
    LandmarkBlock landmarks;
    ClearLandmarkBlock(&landmarks);
    if (GetMatcherBlobMode() != 0 &&
        ReadLandmarkBlock(blob + g.MapBlobSize(), length - static_cast<size_t>(g.MapBlobSize()), &landmarks) !=
            kOfmOk)
        return kOfmFailed;
    features->columns = static_cast<uint8_t>(g.columns);
    features->rows = static_cast<uint8_t>(g.rows);
    features->landmarks = landmarks;
    features->map = static_cast<uint8_t*>(ofm::Allocate(static_cast<size_t>(g.MapBytes() > 0 ? g.MapBytes() : 1)));
    if (features->map == nullptr) return kOfmOutOfMemory;
    std::memcpy(features->map, blob + 2, static_cast<size_t>(g.MapBytes()));
    return kOfmOk;
}
