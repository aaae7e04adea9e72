// The orientation-field matcher's blob readers on a 128 x 128, 250-dpi
// configuration. The first input byte picks the reader, the rest is the blob.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "ofmatch/blobs.h"
#include "ofmatch/config.h"

namespace {

bool Within(const uint8_t* p, size_t n, const uint8_t* blob, size_t length) {
    return p >= blob && n <= length && p - blob <= static_cast<std::ptrdiff_t>(length - n);
}

void MapView(const uint8_t* blob, size_t length) {
    OrientationMap view{};
    if (ReadOrientationMapView(blob, length, &view) != 0) return;
    const size_t cells = size_t(view.columns) * view.rows;
    FUZZ_CHECK(cells + 2 == size_t(OrientationMapBlobSize()));
    FUZZ_CHECK(Within(view.cells, cells, blob, length));
}

// An accepted blob stores back to the same bytes, up to the landmark slots
// past the count, which the reader ignores and the writer clears (bytes
// after the blob are ignored too).
void Features(const uint8_t* blob, size_t length) {
    ViewFeatures features;
    ClearViewFeatures(&features);
    const int32_t status = ReadViewFeatureBlob(blob, length, &features);
    if (status != 0) {
        FUZZ_CHECK(features.map == nullptr);
        FreeViewFeatures(&features);
        return;
    }
    FUZZ_CHECK(length >= size_t(ViewFeatureBlobSize()));
    FUZZ_CHECK(features.map != nullptr && features.landmarks.count <= kLandmarkCountLimit);
    std::vector<uint8_t> stored(size_t(ViewFeatureBlobSize()), 0xEE);
    FUZZ_CHECK(StoreViewFeatures(&features, stored.data(), stored.size()) == 0);
    const size_t used = size_t(OrientationMapBlobSize()) + kLandmarkHeaderSize +
                        size_t(features.landmarks.count) * kLandmarkRecordSize;
    FUZZ_CHECK(std::memcmp(stored.data(), blob, used) == 0);
    for (size_t i = used; i < stored.size(); ++i) FUZZ_CHECK(stored[i] == 0);
    FreeViewFeatures(&features);
}

void Image(const uint8_t* blob, size_t length) {
    MatcherImage image{};
    if (ReadViewImage(blob, length, &image) != 0) {
        FUZZ_CHECK(image.pixels == nullptr);
        return;
    }
    const MatcherGeometry g = GetMatcherGeometry();
    FUZZ_CHECK(image.width == g.width && image.height == g.height && image.border == g.border);
    FUZZ_CHECK(Within(image.pixels, size_t(image.width) * image.height, blob, length));
}

void Block(const uint8_t* bytes, size_t length) {
    LandmarkBlock block;
    if (ReadLandmarkBlock(bytes, length, &block) != 0) return;
    FUZZ_CHECK(length >= size_t(kLandmarkBlockSize) && block.count <= kLandmarkCountLimit);
    FUZZ_CHECK(block.usedSize == block.count * kLandmarkRecordSize + kLandmarkHeaderSize);
    uint8_t written[kLandmarkBlockSize];
    WriteLandmarkBlock(&block, written);
    FUZZ_CHECK(std::memcmp(written, bytes, size_t(block.usedSize)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    SetMatcherConfig(1, 128, 128, 0, 0);
    const uint8_t* blob = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 4) {
        case 0: MapView(blob, length); break;
        case 1: Features(blob, length); break;
        case 2: Image(blob, length); break;
        default: Block(blob, length); break;
    }
    return 0;
}
