#include "blobs/geometry.h"
#include "ofmatch/blobs.h"
#include "ofmatch/config.h"

int32_t OrientationMapBlobSize() {
    const MatcherGeometry g = GetMatcherGeometry();
    return (g.width - 2 * g.border) * (g.height - 2 * g.border) / 16 + 2;
}

int32_t ViewFeatureBlobSize() { return OrientationMapBlobSize() + kLandmarkBlockSize; }

int32_t ViewImageBlobSize() { return OrientationMapBlobSize() + kImageHeaderSize + GetMatcherPixelArea(); }

int32_t ViewBlobSize(ViewBlobKind kind) {
    switch (kind) {
        case ViewBlobKind::Map:
            return OrientationMapBlobSize();
        case ViewBlobKind::Features:
            return ViewFeatureBlobSize();
        case ViewBlobKind::Image:
            return ViewImageBlobSize();
    }
    return 0;
}
