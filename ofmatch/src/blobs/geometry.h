#pragma once
// The map geometry that the configuration prescribes for every blob.
#include <cstddef>
#include <cstdint>

#include "ofmatch/image.h"

namespace ofm {

struct BlobGeometry {
    int32_t columns;
    int32_t rows;
    bool usable;  // within the sizes the sensors deliver
    int32_t MapBytes() const { return columns * rows; }
    int32_t MapBlobSize() const { return MapBytes() + 2; }
};

BlobGeometry ConfiguredBlobGeometry();
// 1 when the image has the configured width, height and border.
bool ImageHasConfiguredGeometry(const MatcherImage& image);
// Reads and checks the two counts of a map blob; false when they differ
// from the configuration or the map does not fit in length.
bool MapHeaderOk(const uint8_t* blob, size_t length, const BlobGeometry& g);

}  // namespace ofm
