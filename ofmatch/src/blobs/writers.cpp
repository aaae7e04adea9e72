#include <cstring>

#include "blobs/bytes.h"
#include "blobs/geometry.h"
#include "ofmatch/blobs.h"
#include "ofmatch/config.h"
#include "ofmatch/status.h"

namespace {

bool CanWrite(const MatcherImage* image, size_t length, int32_t size) {
    return image != nullptr && ofm::ImageHasConfiguredGeometry(*image) && length >= static_cast<size_t>(size);
}

// The map with the configured 500-dpi flag straight into the blob; a map
// that cannot be taken leaves the blob all background.
int32_t WriteMap(const MatcherImage& image, uint8_t* buffer) {
    const ofm::BlobGeometry g = ofm::ConfiguredBlobGeometry();
    buffer[0] = static_cast<uint8_t>(g.columns);
    buffer[1] = static_cast<uint8_t>(g.rows);
    OrientationMap map{0, 0, buffer + 2, g.MapBytes()};
    int32_t status = ExtractOrientationMapRaw(image.pixels, image.width, image.height, image.border,
                                              GetMatcherGeometry().is500dpi, &map);
    if (status == kOfmFailed) status = kOfmOutOfMemory;
    if (status != kOfmOk) std::memset(buffer + 2, 0, static_cast<size_t>(g.MapBytes()));
    return status;
}

}  // namespace

int32_t WriteOrientationMapBlob(const MatcherImage* image, uint8_t* buffer, size_t length) {
    if (!CanWrite(image, length, OrientationMapBlobSize())) return kOfmBadGeometry;
    return WriteMap(*image, buffer);
}

int32_t WriteViewFeatureBlob(const MatcherImage* image, uint8_t* buffer, size_t length) {
    if (GetMatcherBlobMode() == 0) return WriteOrientationMapBlob(image, buffer, length);
    if (!CanWrite(image, length, ViewFeatureBlobSize())) return kOfmBadGeometry;
    ViewFeatures features;
    ClearViewFeatures(&features);
    const int32_t status = ExtractViewFeatures(image, &features);
    if (features.map == nullptr) {
        // Not even a map: columns and rows of the geometry over background.
        const ofm::BlobGeometry g = ofm::ConfiguredBlobGeometry();
        features.columns = static_cast<uint8_t>(g.columns);
        features.rows = static_cast<uint8_t>(g.rows);
    }
    StoreViewFeatures(&features, buffer, length);
    FreeViewFeatures(&features);
    return status;
}

int32_t WriteViewImageBlob(const MatcherImage* image, uint8_t* buffer, size_t length) {
    if (GetMatcherBlobMode() == 0) return WriteViewFeatureBlob(image, buffer, length);
    if (!CanWrite(image, length, ViewImageBlobSize())) return kOfmBadGeometry;
    const int32_t status = WriteMap(*image, buffer);
    uint8_t* header = buffer + OrientationMapBlobSize();
    ofm::PutI16(header, image->width);
    ofm::PutI16(header + 2, image->height);
    ofm::PutI16(header + 4, image->border);
    ofm::PutI16(header + 6, 0);
    ofm::PutI32(header + 8, image->is500dpi);
    std::memcpy(header + kImageHeaderSize, image->pixels, static_cast<size_t>(image->width) * image->height);
    return status;
}
