#include "ofmatch/fixedpoint.h"
#include "ofmatch/register.h"
#include "ofmatch/status.h"


int32_t FinalScore(OrientationField* movedProbe, OrientationField* reference, const RegistrationParams* params,
                   const Pose& alignment, RegistrationResult* result) {
    const int16_t forward[2] = {FloorBlocks(alignment.x), FloorBlocks(alignment.y)};
    const int16_t backward[2] = {static_cast<int16_t>(-forward[0]), static_cast<int16_t>(-forward[1])};
    int32_t score1, coverage1, counts1[2];
    int32_t score2, coverage2, counts2[2];
    if (ScoreOverlap(reference, movedProbe, forward, params, &score1, &coverage1, counts1) != kOfmOk ||
        ScoreOverlap(movedProbe, reference, backward, params, &score2, &coverage2, counts2) != kOfmOk)
        return kOfmOutOfMemory;
    result->probeArea = static_cast<int16_t>(counts1[0] + counts1[1]);
    result->referenceArea = static_cast<int16_t>(counts2[0] + counts2[1]);
    result->overlap = static_cast<int16_t>(counts2[0]);
    // Small fields count the weaker direction and reward coverage both ways;
    // 500-dpi fields take the better direction alone.
    result->score = params->twoWayRule ? (score1 < score2 ? score1 : score2) + coverage1 + coverage2
                                       : (score1 > score2 ? score1 : score2);
    return kOfmOk;
}
