#include <cstdlib>

#include "ofmatch/field.h"
#include "ofmatch/fixedpoint.h"
#include "ofmatch/status.h"

namespace {

void ClearField(OrientationField* field) {
    *field = OrientationField{};
    BlockRectSet(&field->box, 0, 0, -1, -1);
}

}  // namespace

int32_t BuildOrientationField(const OrientationMap* map, int32_t is500dpi, OrientationField* field) {
    ClearField(field);
    if (map->columns > kMaxBlockSide || map->rows > kMaxBlockSide) return kOfmBadGeometry;
    if (ByteMapAlloc(&field->angles, map->rows, map->columns) != kOfmOk) return kOfmOutOfMemory;
    field->columns = map->columns;
    field->rows = map->rows;
    field->is500dpi = is500dpi;
    field->valid = 1;
    const int32_t cells = map->columns * map->rows;
    for (int32_t i = 0; i < cells; ++i) field->angles.cells[i] = static_cast<uint8_t>(256 - map->cells[i]);
    BlockRectOfNonzero(field->angles.cells, field->columns, field->rows, &field->box);
    return kOfmOk;
}

void FreeOrientationField(OrientationField* field) {
    ByteMapFree(&field->angles);
    ShortMapFree(&field->cosMap);
    ShortMapFree(&field->sinMap);
    ShortMapFree(&field->changeMap);
    ShortMapFree(&field->weightMap);
    // Discs belong to the fine registration stage, which frees them itself
    // before the field goes.
    ClearField(field);
}

void StoreOrientationField(const OrientationField* field, uint8_t* cells) {
    const int32_t n = field->columns * field->rows;
    for (int32_t i = 0; i < n; ++i) cells[i] = static_cast<uint8_t>(256 - field->angles.cells[i]);
}

int32_t EnsureFieldTrigMaps(OrientationField* field) {
    if (field->cosMap.cells != nullptr && field->sinMap.cells != nullptr) return kOfmOk;
    ShortMapFree(&field->cosMap);
    ShortMapFree(&field->sinMap);
    if (ShortMapAlloc(&field->cosMap, field->rows, field->columns) != kOfmOk ||
        ShortMapAlloc(&field->sinMap, field->rows, field->columns) != kOfmOk) {
        ShortMapFree(&field->cosMap);
        ShortMapFree(&field->sinMap);
        return kOfmOutOfMemory;
    }
    const int32_t n = field->columns * field->rows;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t a = field->angles.cells[i];
        field->cosMap.cells[i] = static_cast<int16_t>(a == 0 ? 0 : 16 * FixedCos(2 * a));
        field->sinMap.cells[i] = static_cast<int16_t>(a == 0 ? 0 : 16 * FixedSin(2 * a));
    }
    return kOfmOk;
}
