#pragma once
// Landmark verification: after the orientation fields are registered, each
// stored landmark is looked for in the probe image where the registration
// puts it, over a few rotations, and its best patch correlation becomes a
// calibrated landmark score.
#include <cstdint>

#include "ofmatch/containers.h"
#include "ofmatch/image.h"
#include "ofmatch/landmarks.h"
#include "ofmatch/orientation.h"
#include "ofmatch/pose.h"
#include "ofmatch/refine.h"
#include "ofmatch/results.h"

// The pose of a registration: rotation and translation in pixels.
Pose RegistrationPose(const RegistrationResult& registration);

// 1 when a stored block can be read: count at most 5, used size, patch
// size and capacity as written, every record's patch well formed.
int32_t LandmarkBlockValid(const LandmarkBlock* block);

// Appends one raw figure (best correlation / 10) per stored landmark to
// rawScores, and for every landmark found (best correlation at least 1)
// its calibrated score minus 7 to calibratedScores, each while the array
// has room. Returns 0, -127 when out of memory, or -1 for a block that
// cannot be read (nothing appended).
int32_t VerifyLandmarks(const MatcherImage* probeImage, const LandmarkBlock* landmarks, const OrientationMap* probeMap,
                        const RegistrationResult* registration, const DisplacementField* displacement,
                        ShortArray* calibratedScores, ShortArray* rawScores);

// The landmark score of a match: the scores sorted in descending order
// (the array is sorted in place), weighted by 0.7^i and summed, each term
// rounded to nearest. Summed in 32 bits and clamped to 0..65535, so weak
// (negative) landmark scores lower the figure to 0 and never wrap around
// into a huge one.
uint16_t LandmarkFigure(ShortArray* scores);

// Where a stored landmark at (x, y) (image pixels) lies in the probe under
// the pose, corrected by the displacement field where it is in use.
void PredictLandmark(const Pose& pose, const DisplacementField* displacement, int16_t width, int16_t height, int32_t x,
                     int32_t y, int32_t* px, int32_t* py);
