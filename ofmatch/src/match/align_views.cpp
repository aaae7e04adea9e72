#include "ofmatch/config.h"
#include "ofmatch/field.h"
#include "ofmatch/match.h"
#include "ofmatch/status.h"
#include "ofmatch/verify.h"
#include "match/tuning.h"

namespace {

constexpr int32_t kLowestRegistrationScore = -150;

void NoMatch(AlignmentRecord* pair) {
    ResetAlignmentRecord(pair);
    pair->score = kNoMatchScore;
}

// The pose, tolerances and areas every alignment records.
void RecordPose(const RegistrationResult& r, AlignmentRecord* pair) {
    const Pose pose = RegistrationPose(r);
    pair->rotation = pose.rotation;
    pair->dx = pose.x;
    pair->dy = pose.y;
    pair->rotationTolerance = ofm::kAlignmentTolerance;
    pair->xTolerance = ofm::kAlignmentTolerance;
    pair->yTolerance = ofm::kAlignmentTolerance;
    pair->referenceArea = r.referenceArea;
    pair->probeArea = r.probeArea;
    pair->overlap = r.overlap;
}

int32_t RaisedScore(int32_t score) { return score < kLowestRegistrationScore ? kLowestRegistrationScore : score; }

// Views stored with their landmarks and image: the full match.
int32_t AlignWithLandmarks(const uint8_t* referenceBlob, size_t referenceLength, const uint8_t* probeBlob,
                           size_t probeLength, const SearchWindow* window, AlignmentRecord* pair) {
    ViewFeatures reference;
    ClearViewFeatures(&reference);
    OrientationMap probeMap{0, 0, nullptr, 0};
    MatcherImage probeImage;
    ClearMatcherImage(&probeImage);
    int32_t status = ReadViewFeatureBlob(referenceBlob, referenceLength, &reference);
    if (status == kOfmOk && (ReadOrientationMapView(probeBlob, probeLength, &probeMap) != kOfmOk ||
                             ReadViewImage(probeBlob, probeLength, &probeImage) != kOfmOk))
        status = kOfmFailed;
    FeatureMatchResult result;
    if (status == kOfmOk) status = InitMatchResult(&result);
    if (status != kOfmOk) {
        FreeViewFeatures(&reference);
        return status;
    }
    const OrientationMap referenceMap{reference.columns, reference.rows, reference.map,
                                      reference.columns * reference.rows};
    status = MatchFeatures(&probeImage, &probeMap, &referenceMap, &reference.landmarks, window, &result);
    if (status == kOfmOk) {
        result.registration.score = RaisedScore(result.registration.score);
        ResetAlignmentRecord(pair);
        pair->score = result.totalScore;
        pair->registrationScore = static_cast<int16_t>(result.registration.score);
        pair->landmarkScore = static_cast<int16_t>(result.landmarkScore);
        pair->landmarkScores = ShortArrayClone(&result.calibratedScores);
        if (pair->landmarkScores == nullptr) status = kOfmOutOfMemory;
        RecordPose(result.registration, pair);
    }
    FreeMatchResult(&result);
    FreeViewFeatures(&reference);
    return status;
}

// Views stored as maps only: the registration alone.
int32_t AlignMaps(const uint8_t* referenceBlob, size_t referenceLength, const uint8_t* probeBlob, size_t probeLength,
                  const SearchWindow* window, AlignmentRecord* pair) {
    OrientationMap referenceMap{0, 0, nullptr, 0}, probeMap{0, 0, nullptr, 0};
    if (ReadOrientationMapView(referenceBlob, referenceLength, &referenceMap) != kOfmOk ||
        ReadOrientationMapView(probeBlob, probeLength, &probeMap) != kOfmOk)
        return kOfmFailed;
    const int32_t is500dpi = GetMatcherGeometry().is500dpi;
    OrientationField reference, probe;
    int32_t status = BuildOrientationField(&referenceMap, is500dpi, &reference);
    if (status != kOfmOk) return status;
    RegistrationResult registration{};
    status = BuildOrientationField(&probeMap, is500dpi, &probe);
    if (status == kOfmOk) {
        status = RegisterOrientationFields(&reference, &probe, window, &registration, nullptr);
        FreeOrientationField(&probe);
    }
    FreeOrientationField(&reference);
    if (status != kOfmOk) return status;
    registration.score = RaisedScore(registration.score);
    ResetAlignmentRecord(pair);
    pair->score = registration.score;
    pair->registrationScore = static_cast<int16_t>(registration.score);
    pair->landmarkScore = 0;
    RecordPose(registration, pair);
    return kOfmOk;
}

}  // namespace

SearchWindow ViewAlignmentWindow() {
    return SearchWindow{Pose{0, 0, 0}, ofm::kViewRotationTolerance, ofm::kViewXTolerance, ofm::kViewYTolerance, 1, 1};
}

int32_t AlignViews(const uint8_t* referenceBlob, size_t referenceLength, const uint8_t* probeBlob,
                   size_t probeLength, const SearchWindow* window, AlignmentRecord* pair) {
    if (referenceBlob == nullptr || probeBlob == nullptr) {
        NoMatch(pair);
        return kOfmFailed;
    }
    const int32_t withLandmarks = GetMatcherTableMode() == 1 && GetMatcherBlobMode() == 1;
    const int32_t status =
        withLandmarks ? AlignWithLandmarks(referenceBlob, referenceLength, probeBlob, probeLength, window, pair)
                      : AlignMaps(referenceBlob, referenceLength, probeBlob, probeLength, window, pair);
    if (status == kOfmFailed) NoMatch(pair);
    return status;
}
