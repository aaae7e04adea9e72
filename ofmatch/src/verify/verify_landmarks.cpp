#include <cstdlib>

#include "landmarks/stages.h"
#include "ofmatch/calibrate.h"
#include "ofmatch/config.h"
#include "ofmatch/fixedpoint.h"
#include "ofmatch/status.h"
#include "ofmatch/verify.h"
#include "verify/stages.h"
#include "verify/tuning.h"

namespace {

// Smoothed along the probe's ridges (unsmoothed when the map does not fit
// the image) and stretched, as the enrolled image was.
int32_t PreprocessProbe(const MatcherImage& image, const OrientationMap& map, MatcherImage* out) {
    ClearMatcherImage(out);
    if (CopyMatcherImage(&image, out) != kOfmOk) return kOfmOutOfMemory;
    if (SmoothAlongRidges(&image, &map, out) != kOfmOk) {
        FreeMatcherImage(out);
        if (CopyMatcherImage(&image, out) != kOfmOk) return kOfmOutOfMemory;
    }
    StretchContrast(out, ofm::kProbeStretchWindow, ofm::kProbeStretchLoMax, ofm::kProbeStretchHiMin);
    return kOfmOk;
}

// Scratch images for one rotation of the search, of the largest size.
struct Scratch {
    MatcherImage cut;
    MatcherImage rotated;
    uint8_t cutPixels[ofm::kLargestPatch * ofm::kLargestPatch];
    uint8_t rotatedPixels[ofm::kLargestPatch * ofm::kLargestPatch];
};

// The best correlation of one stored landmark around its predicted
// position (px, py) over the rotations around the registered one.
int32_t SearchLandmark(const MatcherImage& probe, const LandmarkRecord& record, int32_t rotation, int32_t px,
                       int32_t py, Scratch* scratch) {
    ofm::PatchTones tones;
    ofm::CollectPatchTones(record.patch, &tones);
    int32_t best = 0;
    for (int32_t r = rotation - ofm::kRotationSpan; r <= rotation + ofm::kRotationSpan; r += ofm::kRotationStep) {
        const int32_t delta = std::abs(rotation - r);
        const int32_t shrink = (4 * delta + 3) / 6;
        const int32_t s = ofm::kLargestPatch - 2 * shrink;
        // The patch turns about its own centre, not the image's: move the
        // centre by the first-order shift of the extra rotation.
        const int32_t sin = FixedSin(rotation - r);
        const int32_t cx = px + RoundTrig(sin * (probe.height / 2 - record.y));
        const int32_t cy = py + RoundTrig(sin * (record.x - probe.width / 2));
        scratch->cut = MatcherImage{static_cast<int16_t>(s), static_cast<int16_t>(s), 0, probe.is500dpi,
                                    scratch->cutPixels};
        scratch->rotated = MatcherImage{static_cast<int16_t>(s), static_cast<int16_t>(s), 0, probe.is500dpi,
                                        scratch->rotatedPixels};
        ofm::CutSquare(probe, cx, cy, s, scratch->cutPixels);
        RotateImage(r, &scratch->cut, &scratch->rotated);
        StretchContrast(&scratch->rotated, s, ofm::kPatchStretchLoMax, ofm::kPatchStretchHiMin);
        const int32_t score = ofm::BestPlacement(tones, scratch->rotatedPixels, s);
        if (score > best) best = score;
    }
    return best;
}

void Append(ShortArray* a, int32_t value) {
    if (a != nullptr && a->items != nullptr && a->count < a->capacity) a->items[a->count++] = static_cast<int16_t>(value);
}

}  // namespace

int32_t LandmarkBlockValid(const LandmarkBlock* block) {
    if (block->count > kLandmarkCountLimit || block->patchSize != kPatchSide ||
        block->capacity != kLandmarkCountLimit ||
        block->usedSize != block->count * kLandmarkRecordSize + kLandmarkHeaderSize)
        return 0;
    for (int32_t i = 0; i < block->count; ++i)
        if (!PackedPatchValid(block->records[i].patch)) return 0;
    return 1;
}

int32_t VerifyLandmarks(const MatcherImage* probeImage, const LandmarkBlock* landmarks, const OrientationMap* probeMap,
                        const RegistrationResult* registration, const DisplacementField* displacement,
                        ShortArray* calibratedScores, ShortArray* rawScores) {
    if (!LandmarkBlockValid(landmarks) || !MatcherImageUsable(probeImage)) return kOfmFailed;
    if (landmarks->count == 0) return kOfmOk;
    MatcherImage probe;
    if (PreprocessProbe(*probeImage, *probeMap, &probe) != kOfmOk) return kOfmOutOfMemory;
    const Pose pose = RegistrationPose(*registration);
    Scratch scratch;
    for (int32_t i = 0; i < landmarks->count; ++i) {
        const LandmarkRecord& record = landmarks->records[i];
        int32_t px = 0, py = 0;
        PredictLandmark(pose, displacement, probe.width, probe.height, record.x, record.y, &px, &py);
        const int32_t half = ofm::kCoverageSquare / 2;
        const bool covered = ofm::SquareMostlyForeground(*probeMap, px - half - probe.border, py - half - probe.border,
                                                         ofm::kCoverageSquare) != 0;
        const int32_t best = covered ? SearchLandmark(probe, record, pose.rotation, px, py, &scratch) : 0;
        Append(rawScores, best / 10);
        if (best >= 1)
            Append(calibratedScores,
                   CalibrateLandmarkScore(probe.is500dpi, best, record.quality) - ofm::kCalibratedOffset);
    }
    FreeMatcherImage(&probe);
    return kOfmOk;
}
