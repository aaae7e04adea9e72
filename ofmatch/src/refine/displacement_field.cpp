#include "ofmatch/refine.h"
#include "ofmatch/fixedpoint.h"
#include "ofmatch/status.h"
#include "refine/tuning.h"

namespace {

void ClearMaps(DisplacementField* field) {
    ShortMapFill(&field->rotation, 0);
    ShortMapFill(&field->x, 0);
    ShortMapFill(&field->y, 0);
}

}  // namespace

int32_t DisplacementFieldAlloc(DisplacementField* field, int16_t columns, int16_t rows, int16_t margin) {
    *field = DisplacementField{};
    field->rigid = 1;
    const int32_t c = columns + 2 * margin, r = rows + 2 * margin;
    if (columns < 0 || rows < 0 || columns > kMaxBlockSide || rows > kMaxBlockSide || margin < 0 ||
        margin > ofm::kMaxDisplacementMargin)
        return kOfmBadGeometry;
    if (ShortMapAlloc(&field->rotation, static_cast<uint16_t>(r), static_cast<uint16_t>(c)) != kOfmOk ||
        ShortMapAlloc(&field->x, static_cast<uint16_t>(r), static_cast<uint16_t>(c)) != kOfmOk ||
        ShortMapAlloc(&field->y, static_cast<uint16_t>(r), static_cast<uint16_t>(c)) != kOfmOk) {
        DisplacementFieldFree(field);
        return kOfmOutOfMemory;
    }
    field->columns = static_cast<int16_t>(c);
    field->rows = static_cast<int16_t>(r);
    ClearMaps(field);
    return kOfmOk;
}

void DisplacementFieldClear(DisplacementField* field) { SetRigid(Pose{0, 0, 0}, field); }

void DisplacementFieldFree(DisplacementField* field) {
    ShortMapFree(&field->rotation);
    ShortMapFree(&field->x);
    ShortMapFree(&field->y);
    *field = DisplacementField{};
    field->rigid = 1;
}

void SetRigid(const Pose& pose, DisplacementField* field) {
    if (field == nullptr) return;  // the caller did not ask for the field
    field->pose = pose;
    ClearMaps(field);
    field->rigid = 1;
}

int32_t DisplacementFieldInUse(const DisplacementField* field) {
    return field != nullptr && !field->rigid && field->rotation.cells != nullptr && field->x.cells != nullptr &&
                   field->y.cells != nullptr
               ? 1
               : 0;
}

int32_t DisplacementAt(const DisplacementField* field, int32_t column, int32_t row, Pose* correction) {
    *correction = Pose{0, 0, 0};
    if (!DisplacementFieldInUse(field) || column < 0 || row < 0 || column >= field->columns || row >= field->rows)
        return 0;
    const int32_t i = row * field->columns + column;
    *correction = Pose{field->rotation.cells[i], field->x.cells[i], field->y.cells[i]};
    return 1;
}
