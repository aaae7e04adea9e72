#pragma once
// Stages of the registration search, each in its own file.
#include <cstdint>
#include <functional>

#include "ofmatch/field.h"
#include "ofmatch/register.h"

namespace ofm {

// The best pose of a stage and, with point groups, the best of each group.
struct GroupBest {
    Pose pose;
    int32_t score;
};
struct SearchBest {
    Pose pose;
    int32_t score;
    GroupBest group[kPointListGroupCapacity];
};
void ResetSearchBest(SearchBest* best);

// The reference's search rectangle in a padded canvas, so that every probe
// point of every translation the stage visits lands inside it: the padding
// holds background.
struct ReferenceCanvas {
    ByteMap cells;
    int16_t centreX;  // canvas cell of the reference field's centre
    int16_t centreY;
    int16_t reachX;   // largest translation (blocks) that can still overlap
    int16_t reachY;
};
int32_t MakeReferenceCanvas(const OrientationField& reference, const BlockRect& rect, int16_t probeHalf,
                            ReferenceCanvas* canvas);
void FreeReferenceCanvas(ReferenceCanvas* canvas);

// Stage values from the field pair and the caller's window.
void SetCommonParams(const OrientationField& a, const SearchWindow* window,
                     const OrientationHistogram& ha, const OrientationHistogram& hb, RegistrationParams* params);
void SetCoarseParams(const OrientationField& a, const OrientationField& b, RegistrationParams* params);
void SetFineParams(const OrientationField& a, const OrientationField& b, const Pose& coarse,
                   int32_t coarseUnconstrained, const BlockRect* overlapRect, RegistrationParams* params);

// Whether the window centre can bring the fields together at all.
int32_t WithinReach(const RegistrationParams& params);

// Orders the candidates by the histogram similarity at their bin shift,
// best first.
void RankRotationCandidates(const OrientationHistogram& ha, const OrientationHistogram& hb, int16_t* candidates,
                            int32_t count);

// The part of a probe canvas that can meet the reference rectangle under
// the stage's window, relative to the canvas centre.
BlockRect ProbeLimit(const RegistrationParams& params);

// The pose into the result: rotation, whole blocks and remainders.
void SetResultPose(const Pose& pose, RegistrationResult* result);

// Scores every translation of the stage's window for one probe canvas.
void SearchTranslations(const RegistrationParams& params, const ReferenceCanvas& reference, const PointList& points,
                        int16_t rotation, int16_t subX, int16_t subY, SearchBest* best, RegistrationStats* stats);

// Gathers the points of one moved probe canvas that a pose is scored on.
// Returns 0 or -127.
using CollectPoseCanvas = std::function<int32_t(const OrientationField& canvas, const Pose& pose,
                                                int16_t referenceColumns, PointList* points)>;

// The search over poses that every fine and coarse stage shares: each
// rotation candidate and sub-block offset moves the probe onto a canvas,
// `collect` gathers its points and every translation of the window is
// scored, until the search's stop score. Returns 0 or -127.
int32_t SearchCandidatePoses(FieldPair pair, const RegistrationParams& params, const int16_t* candidates,
                             int32_t count, const CollectPoseCanvas& collect, SearchBest* best,
                             RegistrationStats* stats);

// One stage: every rotation candidate and sub-block offset. Returns 0 or -127.
int32_t RunStage(FieldPair pair, const RegistrationParams& params, const OrientationHistogram* ha,
                 const OrientationHistogram* hb, SearchBest* best, RegistrationStats* stats);

}  // namespace ofm
