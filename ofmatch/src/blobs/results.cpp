#include <cstring>

#include "ofmatch/results.h"
#include "ofmatch/status.h"

int32_t InitMatchResult(FeatureMatchResult* result) {
    std::memset(result, 0, sizeof(*result));
    if (ShortArrayAlloc(&result->calibratedScores, kLandmarkScoreCapacity) != kOfmOk ||
        ShortArrayAlloc(&result->rawScores, kLandmarkScoreCapacity) != kOfmOk) {
        FreeMatchResult(result);
        return kOfmOutOfMemory;
    }
    return kOfmOk;
}

void FreeMatchResult(FeatureMatchResult* result) {
    ShortArrayFree(&result->calibratedScores);
    ShortArrayFree(&result->rawScores);
}

void ResetAlignmentRecord(AlignmentRecord* pair) {
    FreeAlignmentRecord(pair);
    pair->usable = 1;
}

void FreeAlignmentRecord(AlignmentRecord* pair) {
    ShortArrayDestroy(pair->landmarkScores);
    std::memset(pair, 0, sizeof(*pair));
}
