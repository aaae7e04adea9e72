#include "blobs/bytes.h"
#include "blobs/geometry.h"
#include "ofmatch/blobs.h"
#include "ofmatch/config.h"
#include "ofmatch/status.h"

int32_t ReadOrientationMapView(const uint8_t* blob, size_t length, OrientationMap* view) {
    *view = OrientationMap{0, 0, nullptr, 0};
    const ofm::BlobGeometry g = ofm::ConfiguredBlobGeometry();
    if (!ofm::MapHeaderOk(blob, length, g)) return kOfmFailed;
    view->columns = blob[0];
    view->rows = blob[1];
    view->cells = const_cast<uint8_t*>(blob + 2);
    view->capacity = g.MapBytes();
    return kOfmOk;
}

int32_t ReadViewImage(const uint8_t* blob, size_t length, MatcherImage* image) {
    ClearMatcherImage(image);
    const ofm::BlobGeometry g = ofm::ConfiguredBlobGeometry();
    if (!ofm::MapHeaderOk(blob, length, g) || GetMatcherBlobMode() == 0) return kOfmFailed;
    // The header sits where the configured map size puts it, which may lie
    // past the map itself when the inner area is not a whole number of blocks.
    const size_t offset = static_cast<size_t>(OrientationMapBlobSize());
    if (length < offset + kImageHeaderSize) return kOfmFailed;
    const uint8_t* header = blob + offset;
    const MatcherGeometry configured = GetMatcherGeometry();
    const int16_t width = ofm::GetI16(header);
    const int16_t height = ofm::GetI16(header + 2);
    const int16_t border = ofm::GetI16(header + 4);
    if (width != configured.width || height != configured.height || border != configured.border ||
        ofm::GetI16(header + 6) != 0)
        return kOfmFailed;
    if (length < offset + kImageHeaderSize + static_cast<size_t>(width) * height) return kOfmFailed;
    image->width = width;
    image->height = height;
    image->border = border;
    image->is500dpi = ofm::GetI32(header + 8);
    image->pixels = const_cast<uint8_t*>(header + kImageHeaderSize);
    return kOfmOk;
}
