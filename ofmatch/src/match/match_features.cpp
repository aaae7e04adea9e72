#include "ofmatch/calibrate.h"
#include "ofmatch/field.h"
#include "ofmatch/match.h"
#include "ofmatch/refine.h"
#include "ofmatch/status.h"
#include "ofmatch/verify.h"
#include "match/tuning.h"

namespace {

// Registration scores run from -150 up; the calibration curves read them
// from 0 unless a constrained search reports its raw score.
constexpr int32_t kScoreBaseline = 150;

int32_t CalibratedOrientation(const MatcherImage& probe, int32_t score, int32_t unconstrained) {
    const int32_t selector = CalibrationCurveSelector(probe.is500dpi, probe.width, probe.border);
    return CalibrateOrientationScore(probe.is500dpi, selector, unconstrained ? score + kScoreBaseline : score);
}

// Weak unconstrained registrations of 500-dpi images are not worth the
// landmark search.
int32_t SkipLandmarks(const MatcherImage& probe, int32_t score, int32_t unconstrained) {
    const int32_t raised = score < -149 ? 0 : score + kScoreBaseline;
    return probe.is500dpi && raised < ofm::kLandmarkSearchMinimum && unconstrained;
}

int32_t Register(const MatcherImage& probeImage, const OrientationMap& probeMap, const OrientationMap& referenceMap,
                 const SearchWindow* window, RegistrationResult* registration, DisplacementField* displacement) {
    OrientationField reference, probe;
    int32_t status = BuildOrientationField(&referenceMap, probeImage.is500dpi, &reference);
    if (status != kOfmOk) return status;
    status = BuildOrientationField(&probeMap, probeImage.is500dpi, &probe);
    if (status == kOfmOk) {
        status = DisplacementFieldAlloc(displacement, probe.columns, probe.rows, ofm::kDisplacementMargin);
        if (status == kOfmOk)
            status = RegisterOrientationFields(&reference, &probe, window, registration, displacement);
        FreeOrientationField(&probe);
    }
    FreeOrientationField(&reference);
    return status;
}

}  // namespace

int32_t WindowUnconstrained(const SearchWindow* window, int16_t width, int16_t height) {
    if (window == nullptr || !window->active) return 1;
    return window->centre.x == 0 && window->centre.y == 0 && 3 * window->xTolerance >= width &&
           3 * window->yTolerance >= height;
}

int32_t MatchFeatures(const MatcherImage* probeImage, const OrientationMap* probeMap,
                      const OrientationMap* referenceMap, const LandmarkBlock* referenceLandmarks,
                      const SearchWindow* window, FeatureMatchResult* result) {
    result->calibratedScores.count = 0;
    result->rawScores.count = 0;
    result->orientationScore = 0;
    result->landmarkScore = 0;
    result->totalScore = kNoMatchScore;
    DisplacementField displacement{};  // freed below even when registration never allocated it
    int32_t status =
        Register(*probeImage, *probeMap, *referenceMap, window, &result->registration, &displacement);
    if (status == kOfmOk) {
        const int32_t unconstrained = WindowUnconstrained(window, probeImage->width, probeImage->height);
        const int32_t score = result->registration.score;
        result->orientationScore = CalibratedOrientation(*probeImage, score, unconstrained);
        if (referenceLandmarks != nullptr && !SkipLandmarks(*probeImage, score, unconstrained)) {
            status = VerifyLandmarks(probeImage, referenceLandmarks, probeMap, &result->registration, &displacement,
                                     &result->calibratedScores, &result->rawScores);
            // A stored block that cannot be read adds no landmark score; the
            // orientation score stands.
            if (status == kOfmFailed) status = kOfmOk;
            result->landmarkScore = LandmarkFigure(&result->calibratedScores);
        }
        // A match that ran out of memory keeps the no-match total.
        if (status == kOfmOk) result->totalScore = result->orientationScore + result->landmarkScore;
    }
    DisplacementFieldFree(&displacement);
    return status;
}
