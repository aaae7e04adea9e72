#pragma once
// The fine registration stage with local alignment discs and the
// refinement after it, for fields that are not 500-dpi fields.
#include <cstdint>

#include "ofmatch/refine.h"
#include "ofmatch/register.h"
#include "register/stages.h"

namespace ofm {

// The probe's discs moved with the canvas of a stage pose: disc centres in
// canvas cells (the canvas centre holding the source rectangle's centre).
void MoveDiscsToCanvas(const DiscList& discs, const Pose& pose, const OrientationField& canvas, DiscList* moved);

// The fine stage with the probe's points grouped by disc (groups 0..3 and
// the outside group 4): every position is scored per group, and the best
// pose of each group is kept beside the best total.
int32_t RunDiscStage(FieldPair pair, const RegistrationParams& p, const DiscList& discs, SearchBest* best,
                     RegistrationStats* stats);

// Refines the fine stage's best pose with its disc groups, moves the probe
// with the displacement field and scores it both ways into result (pose,
// score and areas). Without memory for the refinement the rigid pose
// stands. Returns 0 or -127.
int32_t RefineRegistration(FieldPair pair, const RegistrationParams& p, const SearchBest& best,
                           DisplacementField* displacement, RegistrationResult* result);

// The probe moved by the displacement field (rigid or not) and scored both
// ways against the reference under the pose's translation: the final score
// of every fine stage. Returns 0 or -127.
int32_t ScoreMovedProbe(FieldPair pair, const RegistrationParams& p, const DisplacementField& displacement,
                        RegistrationResult* result);

// Discs, the grouped fine stage and the refinement in turn: the fine stage
// of fields with discs. Returns 0 or -127.
int32_t FineStageWithDiscs(FieldPair pair, const RegistrationParams& p, DisplacementField* displacement,
                           RegistrationResult* result, RegistrationStats* stats);

}  // namespace ofm
