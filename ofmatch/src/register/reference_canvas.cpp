#include "stages.h"
#include "ofmatch/status.h"

namespace ofm {

int32_t MakeReferenceCanvas(const OrientationField& a, const BlockRect& rect, int16_t probeHalf,
                            ReferenceCanvas* canvas) {
    *canvas = ReferenceCanvas{};
    const int32_t ax = a.columns / 2;
    const int32_t ay = a.rows / 2;
    const int32_t halfX = (ax - rect.left > rect.right - ax ? ax - rect.left : rect.right - ax);
    const int32_t halfY = (ay - rect.top > rect.bottom - ay ? ay - rect.top : rect.bottom - ay);
    canvas->reachX = static_cast<int16_t>(halfX + probeHalf + 1);
    canvas->reachY = static_cast<int16_t>(halfY + probeHalf + 1);
    canvas->centreX = static_cast<int16_t>(canvas->reachX + probeHalf + 1);
    canvas->centreY = static_cast<int16_t>(canvas->reachY + probeHalf + 1);
    const int32_t columns = 2 * canvas->centreX + 1;
    const int32_t rows = 2 * canvas->centreY + 1;
    if (ByteMapAlloc(&canvas->cells, static_cast<uint16_t>(rows), static_cast<uint16_t>(columns)) != kOfmOk)
        return kOfmOutOfMemory;
    ByteMapFill(&canvas->cells, 0);
    for (int32_t r = rect.top; r <= rect.bottom; ++r)
        for (int32_t c = rect.left; c <= rect.right; ++c)
            canvas->cells.cells[(r - ay + canvas->centreY) * columns + c - ax + canvas->centreX] =
                a.angles.cells[r * a.columns + c];
    return kOfmOk;
}

void FreeReferenceCanvas(ReferenceCanvas* canvas) {
    ByteMapFree(&canvas->cells);
    *canvas = ReferenceCanvas{};
}

}  // namespace ofm
