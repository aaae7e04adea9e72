#include <cstdlib>

#include "ofmatch/fixedpoint.h"
#include "ofmatch/register.h"
#include "ofmatch/status.h"

namespace {

// Bilinear blend of four block values at fractions (fx, fy) in 1/128 block,
// weighted and rounded as image rotation does.
int32_t Blend(int32_t a, int32_t b, int32_t c, int32_t d, int32_t fx, int32_t fy) {
    const int32_t g = ((b - a) * fx + (d - a) * fy) * 128 + (a + c - b - d) * fx * fy;
    return g >= 0 ? a + (g + 8192) / 16384 : a + (g - 8191) / 16384;
}

struct Motion {
    int32_t sin;
    int32_t cos;
    int32_t t;   // 1/128 block
    int32_t tp;
    int32_t rotation;
};

// Rotation and the sub-block remainder of the translation (pixels).
Motion MakeMotion(int32_t sin, int32_t cos, int32_t rotation, int32_t rx, int32_t ry) {
    return Motion{sin, cos, (-cos * rx - sin * ry) / 4, (sin * rx - cos * ry) / 4, rotation};
}

// The angle the source shows at (p, q) in 1/128 block, already turned by
// the motion; 0 where the source has nothing.
uint8_t SampleSource(const OrientationField& src, const BlockRect& rect, int32_t p, int32_t q, int32_t rotation) {
    const int32_t x = (p + 64) >> 7;
    const int32_t y = (q + 64) >> 7;
    if (x < rect.left || x > rect.right || y < rect.top || y > rect.bottom) return 0;
    const int32_t x0 = p >> 7;
    const int32_t y0 = q >> 7;
    const int32_t columns = src.columns;
    int32_t angle;
    const uint8_t* bytes = src.angles.cells;
    if (x0 >= rect.left && x0 < rect.right && y0 >= rect.top && y0 < rect.bottom && bytes[y0 * columns + x0] != 0 &&
        bytes[y0 * columns + x0 + 1] != 0 && bytes[(y0 + 1) * columns + x0] != 0 &&
        bytes[(y0 + 1) * columns + x0 + 1] != 0) {
        const int32_t i = y0 * columns + x0;
        const int32_t fx = p - 128 * x0;
        const int32_t fy = q - 128 * y0;
        const int16_t* s = src.sinMap.cells;
        const int16_t* c = src.cosMap.cells;
        const int32_t sv = Blend(s[i], s[i + 1], s[i + columns + 1], s[i + columns], fx, fy);
        const int32_t cv = Blend(c[i], c[i + 1], c[i + columns + 1], c[i + columns], fx, fy);
        angle = FixedAtan2(static_cast<int16_t>(sv), static_cast<int16_t>(cv)) / 2;
    } else {
        angle = bytes[y * columns + x];
        if (angle == 0) return 0;
    }
    const int32_t turned = ((angle + rotation) % 256 + 256) % 256;
    return static_cast<uint8_t>(turned == 0 ? 1 : turned);
}

int32_t MakeCanvas(OrientationField* target, int16_t columns, int16_t rows, int32_t is500dpi) {
    FreeOrientationField(target);
    if (ByteMapAlloc(&target->angles, static_cast<uint16_t>(rows), static_cast<uint16_t>(columns)) != kOfmOk)
        return kOfmOutOfMemory;
    ByteMapFill(&target->angles, 0);
    target->columns = columns;
    target->rows = rows;
    target->is500dpi = is500dpi;
    target->valid = 1;
    return kOfmOk;
}

void FindBox(OrientationField* field) {
    BlockRectOfNonzero(field->angles.cells, field->columns, field->rows, &field->box);
}

void CopyCropped(const OrientationField& src, const BlockRect& rect, OrientationField* target) {
    for (int32_t r = 0; r < target->rows; ++r)
        for (int32_t c = 0; c < target->columns; ++c)
            target->angles.cells[r * target->columns + c] = src.angles.cells[(rect.top + r) * src.columns + rect.left + c];
}

}  // namespace

int16_t RigidCanvasSide(int16_t side, int32_t rotation) {
    const int32_t r = FoldTurnAngle(rotation);
    const int32_t spread = std::abs(FixedSin(r)) + std::abs(FixedCos(r));
    int32_t n = RoundDivHalfUp(side * spread, kTrigScale) + 4;
    if (n % 2 != 0) ++n;
    return static_cast<int16_t>(n);
}

int32_t TransformField(const DisplacementField* displacement, const BlockRect* sourceRect, int16_t* size,
                       const BlockRect* limit, OrientationField* source, OrientationField* target) {
    BlockRect rect = *sourceRect;
    const BlockRect whole{0, 0, static_cast<int16_t>(source->columns - 1), static_cast<int16_t>(source->rows - 1)};
    BlockRectIntersect(&rect, &whole);
    if (BlockRectWidth(&rect) <= 0 || BlockRectHeight(&rect) <= 0) return kOfmBadGeometry;
    const Pose pose = displacement->pose;
    const bool rigid = displacement->rigid != 0;
    if (rigid && PoseIsZero(pose)) {
        const int32_t status = MakeCanvas(target, BlockRectWidth(&rect), BlockRectHeight(&rect), source->is500dpi);
        if (status != kOfmOk) return status;
        CopyCropped(*source, rect, target);
        *size = BlockRectLargerSide(&rect);
        FindBox(target);
        return kOfmOk;
    }
    if (EnsureFieldTrigMaps(source) != kOfmOk) return kOfmOutOfMemory;
    const int32_t rotation = FoldTurnAngle(pose.rotation);
    const int16_t side = BlockRectLargerSide(&rect);
    const int16_t n = rigid ? RigidCanvasSide(side, rotation) : static_cast<int16_t>(side * 3 / 2);
    const int32_t status = MakeCanvas(target, n, n, source->is500dpi);
    if (status != kOfmOk) return status;
    *size = n;

    BlockRect fill{0, 0, static_cast<int16_t>(n - 1), static_cast<int16_t>(n - 1)};
    if (limit != nullptr) {
        BlockRect shifted = *limit;
        BlockRectTranslate(&shifted, static_cast<int16_t>(n / 2), static_cast<int16_t>(n / 2));
        BlockRectIntersect(&fill, &shifted);
    }
    int16_t cx, cy;
    BlockRectCentre(&rect, &cx, &cy);
    const int32_t sin = FixedSin(rotation);
    const int32_t cos = FixedCos(rotation);
    const int32_t rx = BlockRemainder(pose.x);
    const int32_t ry = BlockRemainder(pose.y);
    const Motion global = MakeMotion(sin, cos, rotation, rx, ry);
    const int32_t margin = rigid ? 0 : (displacement->columns - source->columns) / 2;
    for (int32_t r = fill.top; r <= fill.bottom; ++r)
        for (int32_t c = fill.left; c <= fill.right; ++c) {
            const int32_t u = c - n / 2;
            const int32_t v = r - n / 2;
            Motion m = global;
            if (!rigid) {
                // The local correction of the block the cell comes from.
                const int32_t p = v * sin + u * cos + global.t + cx * 128;
                const int32_t q = v * cos - u * sin + global.tp + cy * 128;
                const int32_t mx = ((p + 64) >> 7) + margin;
                const int32_t my = ((q + 64) >> 7) + margin;
                if (mx < 0 || my < 0 || mx >= displacement->columns || my >= displacement->rows) continue;
                const int32_t k = my * displacement->columns + mx;
                const int32_t dr = displacement->rotation.cells[k];
                const int32_t sd = FixedSin(dr);
                m = MakeMotion(sin + cos * sd / kTrigScale, cos - sin * sd / kTrigScale, rotation + dr,
                               rx + displacement->x.cells[k], ry + displacement->y.cells[k]);
            }
            const int32_t p = v * m.sin + u * m.cos + m.t + cx * 128;
            const int32_t q = v * m.cos - u * m.sin + m.tp + cy * 128;
            target->angles.cells[r * n + c] = SampleSource(*source, rect, p, q, m.rotation);
        }
    FindBox(target);
    return kOfmOk;
}
