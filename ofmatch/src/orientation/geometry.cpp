#include "ofmatch/status.h"
#include "orientation/stages.h"

namespace ofm {

bool ImageGeometryOk(int32_t width, int32_t height, int32_t border) {
    return width >= 0 && height >= 0 && border >= 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

bool BlockGeometryOk(int32_t columns, int32_t rows, int32_t bb) {
    return columns >= 0 && rows >= 0 && bb >= 0 && columns <= kMaxBlockSide && rows <= kMaxBlockSide;
}

}  // namespace ofm
