#include "ofmatch/fixedpoint.h"
#include "orientation/stages.h"
#include "orientation/tuning.h"

namespace ofm {

namespace {

int16_t Strength(const int16_t deviationPoints[2], const int16_t values[2], int16_t deviation) {
    const int16_t curve[4] = {deviationPoints[0], values[0], deviationPoints[1], values[1]};
    return InterpolateCurveClamped(deviation, curve, 2);
}

}  // namespace

bool EnhancementDue(int32_t is500dpi, int16_t deviation) {
    return is500dpi != 0 && deviation >= kEnhancement500.deviation[0];
}

Strengths EnhancementStrengths(int32_t is500dpi, int16_t deviation) {
    const EnhancementRow& row = is500dpi != 0 ? kEnhancement500 : kEnhancementOther;
    if (deviation < row.deviation[0]) return Strengths{0, 0, 0};
    return Strengths{Strength(row.deviation, row.strength1, deviation),
                     Strength(row.deviation, row.strength2, deviation),
                     Strength(row.deviation, row.strength3, deviation)};
}

}  // namespace ofm
