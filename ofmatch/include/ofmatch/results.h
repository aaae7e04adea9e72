#pragma once
// Records that registration and view matching fill in.
#include <cstdint>

#include "ofmatch/containers.h"

// The pose of the probe field in the reference field's frame and how well
// it fits.
struct RegistrationResult {
    int16_t dyBlocks;    // floor(dy / 4)
    int16_t dxBlocks;    // floor(dx / 4)
    int16_t rotation;    // turn angle
    int16_t remainders;  // (dx - 4 dxBlocks) + 256 (dy - 4 dyBlocks)
    int32_t score;       // baseline -150
    int16_t referenceArea;
    int16_t probeArea;
    int16_t overlap;     // reference blocks covered by the moved probe
};

constexpr int16_t kLandmarkScoreCapacity = 5;

struct FeatureMatchResult {
    RegistrationResult registration;
    int32_t orientationScore;  // calibrated
    int32_t landmarkScore;
    int32_t totalScore;        // orientation + landmark
    ShortArray calibratedScores;  // one per verified landmark
    ShortArray rawScores;         // one per stored landmark
};

// Allocates the two score arrays (capacity 5) and clears the rest; returns
// 0 or -127 (both arrays empty).
int32_t InitMatchResult(FeatureMatchResult* result);
void FreeMatchResult(FeatureMatchResult* result);

// The alignment of one view to another.
struct AlignmentRecord {
    int16_t rotation;  // turn angle
    int16_t dx;        // pixels
    int16_t dy;
    int16_t rotationTolerance;
    int16_t xTolerance;
    int16_t yTolerance;
    int32_t score;
    int16_t referenceArea;
    int16_t probeArea;
    int16_t overlap;
    int16_t registrationScore;
    int16_t landmarkScore;
    int16_t usable;
    ShortArray* landmarkScores;  // owned; null when none
};

// Clears the record to the zero alignment, usable, without landmark scores
// (freeing any it held).
void ResetAlignmentRecord(AlignmentRecord* pair);
void FreeAlignmentRecord(AlignmentRecord* pair);
