
#include "ofmatch/allocate.h"
#include "ofmatch/orientation.h"
#include "ofmatch/status.h"
#include "orientation/stages.h"

void FreeOrientationMap(OrientationMap* map) {
    ofm::Release(map->cells);
    map->cells = nullptr;
    map->capacity = 0;
    map->columns = 0;
    map->rows = 0;
}

int32_t StoreOrientationMap(const int16_t* marks, const int16_t* angle, int16_t columns, int16_t rows, int16_t bb,
                            OrientationMap* map) {
    if (!ofm::BlockGeometryOk(columns, rows, bb)) return kOfmBadGeometry;
    const int32_t mapColumns = columns - 2 * bb > 0 ? columns - 2 * bb : 0;
    const int32_t mapRows = rows - 2 * bb > 0 ? rows - 2 * bb : 0;
    const int32_t size = mapColumns * mapRows;
    if (map->cells == nullptr) {
        map->cells = static_cast<uint8_t*>(ofm::Allocate(size > 0 ? size : 1));
        if (map->cells == nullptr) {
            map->capacity = 0;
            return kOfmFailed;
        }
        map->capacity = size;
    } else if (map->capacity < size) {
        return kOfmBadGeometry;
    }
    map->columns = static_cast<uint8_t>(mapColumns);
    map->rows = static_cast<uint8_t>(mapRows);
    for (int32_t i = 0; i < mapRows; ++i)
        for (int32_t j = 0; j < mapColumns; ++j) {
            const int32_t cell = (i + bb) * columns + (j + bb);
            uint8_t value = 0;
            if (marks[cell] > 0) value = angle[cell] == 0 ? 1 : static_cast<uint8_t>(angle[cell]);
            map->cells[i * mapColumns + j] = value;
        }
    return kOfmOk;
}
