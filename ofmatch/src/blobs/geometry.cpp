#include "blobs/geometry.h"

#include "ofmatch/config.h"
#include "ofmatch/status.h"

namespace ofm {

BlobGeometry ConfiguredBlobGeometry() {
    const MatcherGeometry g = GetMatcherGeometry();
    const int32_t innerWidth = g.width - 2 * g.border;
    const int32_t innerHeight = g.height - 2 * g.border;
    BlobGeometry b{innerWidth / 4, innerHeight / 4, true};
    if (innerWidth < 0 || innerHeight < 0 || g.width > kMaxImageSide || g.height > kMaxImageSide) b = {0, 0, false};
    return b;
}

bool ImageHasConfiguredGeometry(const MatcherImage& image) {
    const MatcherGeometry g = GetMatcherGeometry();
    return ConfiguredBlobGeometry().usable && image.width == g.width && image.height == g.height &&
           image.border == g.border && image.pixels != nullptr;
}

bool MapHeaderOk(const uint8_t* blob, size_t length, const BlobGeometry& g) {
    if (blob == nullptr || !g.usable || length < 2) return false;
    if (blob[0] != g.columns || blob[1] != g.rows) return false;
    return length >= static_cast<size_t>(g.MapBlobSize());
}

}  // namespace ofm
