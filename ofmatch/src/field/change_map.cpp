#include "field/angles.h"
#include "field/tuning.h"
#include "ofmatch/field.h"
#include "ofmatch/status.h"

namespace {

// Direction of a cell on the once-smoothed field. Cells the smoothing left
// empty (the outer ring, the edges of the print, disturbed windows) count as
// background: their raw steps are mostly noise, and read as rare changes
// they would pull landmarks to the print's edge.
int32_t SmoothedAngle(const OrientationField& field, const ByteMap& smoothed, int32_t r, int32_t c) {
    if (r < 0 || c < 0 || r >= field.rows || c >= field.columns) return 0;
    return smoothed.cells[r * field.columns + c];
}

// Change along one axis: half the step across the block when both
// neighbours are foreground, else the step to the one that is.
int32_t AxisChange(int32_t self, int32_t before, int32_t after) {
    if (before != 0 && after != 0) return ofm::MapAngleDistance(before, after) / 2;
    if (before != 0) return ofm::MapAngleDistance(self, before);
    if (after != 0) return ofm::MapAngleDistance(self, after);
    return 0;
}

}  // namespace

int32_t EnsureFieldChangeMap(OrientationField* field) {
    if (field->changeMap.cells != nullptr) return kOfmOk;
    ByteMap smoothed{};
    if (ByteMapAlloc(&smoothed, field->rows, field->columns) != kOfmOk) return kOfmOutOfMemory;
    if (SmoothOrientationField(field, &smoothed) != kOfmOk ||
        ShortMapAlloc(&field->changeMap, field->rows, field->columns) != kOfmOk) {
        ByteMapFree(&smoothed);
        return kOfmOutOfMemory;
    }
    for (int32_t r = 0; r < field->rows; ++r)
        for (int32_t c = 0; c < field->columns; ++c) {
            const int32_t self = SmoothedAngle(*field, smoothed, r, c);
            int32_t change = 0;
            if (self != 0) {
                const int32_t h = AxisChange(self, SmoothedAngle(*field, smoothed, r, c - 1),
                                             SmoothedAngle(*field, smoothed, r, c + 1));
                const int32_t v = AxisChange(self, SmoothedAngle(*field, smoothed, r - 1, c),
                                             SmoothedAngle(*field, smoothed, r + 1, c));
                change = h > v ? h : v;
                if (change > ofm::kChangeCap) change = ofm::kChangeCap;
            }
            field->changeMap.cells[r * field->columns + c] = static_cast<int16_t>(change);
        }
    ByteMapFree(&smoothed);
    return kOfmOk;
}

int32_t EnsureFieldWeightMap(OrientationField* field) {
    if (field->weightMap.cells != nullptr) return kOfmOk;
    if (EnsureFieldChangeMap(field) != kOfmOk ||
        ShortMapAlloc(&field->weightMap, field->rows, field->columns) != kOfmOk)
        return kOfmOutOfMemory;
    const int32_t n = field->columns * field->rows;
    const int32_t binWidth = (ofm::kChangeCap + 1) / ofm::kChangeBins;
    int32_t counts[ofm::kChangeBins] = {};
    int32_t foreground = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (field->angles.cells[i] == 0) continue;
        ++foreground;
        ++counts[field->changeMap.cells[i] / binWidth];
    }
    for (int32_t i = 0; i < n; ++i) {
        int16_t weight = 0;
        if (field->angles.cells[i] != 0)
            weight = ofm::kRarityWeight[128 * counts[field->changeMap.cells[i] / binWidth] / foreground];
        field->weightMap.cells[i] = weight;
    }
    return kOfmOk;
}
