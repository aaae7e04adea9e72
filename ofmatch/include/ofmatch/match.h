#pragma once
// Comparing a probe with a stored view: register the orientation fields,
// calibrate the score, verify the view's landmarks under the registration
// and add the two scores up.
#include <cstddef>
#include <cstdint>

#include "ofmatch/blobs.h"
#include "ofmatch/image.h"
#include "ofmatch/landmarks.h"
#include "ofmatch/orientation.h"
#include "ofmatch/register.h"
#include "ofmatch/results.h"

// 1 when a search window does not constrain the registration: inactive, or
// centred on the zero translation with three times its x and y half-ranges
// reaching the image width and height.
int32_t WindowUnconstrained(const SearchWindow* window, int16_t width, int16_t height);

// The core comparison of a probe image (with its map) against a reference
// map and its landmarks. window may be null (no constraint). The result's
// two score arrays must have been made by InitMatchResult; they are
// cleared first. Returns 0, -127, or -128 for maps that do not fit.
int32_t MatchFeatures(const MatcherImage* probeImage, const OrientationMap* probeMap,
                      const OrientationMap* referenceMap, const LandmarkBlock* referenceLandmarks,
                      const SearchWindow* window, FeatureMatchResult* result);

// The image against a stored view without a window; result total =
// orientation score + landmark score. Returns 0, -127 or -128 (the image's
// map could not be taken; the result then holds the no-match score).
int32_t MatchImageToView(const MatcherImage* image, const ViewFeatures* features, FeatureMatchResult* result);

// The window two stored views of one finger are aligned in: rotation 30,
// x 88 and y 96 pixels about the zero pose, elliptic.
SearchWindow ViewAlignmentWindow();

// Aligns a probe view with a reference view within window (null: no
// constraint; stored views are aligned in ViewAlignmentWindow) and fills
// pair.
// With landmarks configured (blob mode and table mode 1) the reference is a
// ViewFeatureBlob and the probe a ViewImageBlob, and the pair's score is the
// total with landmarks; otherwise both are map blobs and the score is the
// registration score. A missing or unreadable blob gives the no-match
// record (score -4000, zero pose and areas) and -1. Returns 0, -1 or -127.
int32_t AlignViews(const uint8_t* referenceBlob, size_t referenceLength, const uint8_t* probeBlob,
                   size_t probeLength, const SearchWindow* window, AlignmentRecord* pair);
