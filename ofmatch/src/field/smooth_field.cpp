#include "field/tuning.h"
#include "ofmatch/field.h"
#include "ofmatch/fixedpoint.h"
#include "ofmatch/status.h"

// The field carries no coherence, so every foreground block weighs the same
// and the mean of its doubled-angle unit vectors (16 x 128 in the trig maps)
// measures how well the window agrees: 128 for one direction throughout.
int32_t SmoothOrientationField(OrientationField* field, ByteMap* smoothed) {
    if (EnsureFieldTrigMaps(field) != kOfmOk) return kOfmOutOfMemory;
    ByteMapFill(smoothed, 0);
    const int32_t columns = field->columns;
    const uint8_t* angles = field->angles.cells;
    for (int32_t r = 1; r + 1 < field->rows; ++r)
        for (int32_t c = 1; c + 1 < columns; ++c) {
            int32_t neighbours = 0, weight = 0, sumSin = 0, sumCos = 0;
            for (int32_t dr = -1; dr <= 1; ++dr)
                for (int32_t dc = -1; dc <= 1; ++dc) {
                    const int32_t cell = (r + dr) * columns + c + dc;
                    if (angles[cell] == 0) continue;
                    const int32_t w = (2 - dr * dr) * (2 - dc * dc);
                    ++neighbours;
                    weight += w;
                    sumSin += w * field->sinMap.cells[cell];
                    sumCos += w * field->cosMap.cells[cell];
                }
            if (neighbours < ofm::kFieldSmoothNeighbours) continue;
            const int32_t meanSin = RoundDivHalfUp(sumSin, weight);
            const int32_t meanCos = RoundDivHalfUp(sumCos, weight);
            const int32_t consistency =
                FixedHypot(static_cast<int16_t>(meanSin), static_cast<int16_t>(meanCos)) / 16;
            if (consistency < ofm::kFieldSmoothConsistency) continue;
            const int32_t angle = FixedAtan2(static_cast<int16_t>(meanSin), static_cast<int16_t>(meanCos)) >> 1;
            smoothed->cells[r * columns + c] = static_cast<uint8_t>(angle == 0 ? 1 : angle);
        }
    return kOfmOk;
}
