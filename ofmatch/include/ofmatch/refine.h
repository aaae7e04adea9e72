#pragma once
// Local refinement of a registration: four discs of the probe are aligned
// on their own, their poses are checked against each other, and a smooth
// displacement field spreads their corrections over the probe. The field
// goes back to the caller, which predicts landmark positions with it.
#include <cstdint>

#include "ofmatch/containers.h"
#include "ofmatch/pose.h"
#include "ofmatch/register.h"

// The four alignment discs of a probe field (block coordinates).
struct DiscList {
    CandidateList centres;  // index = disc centre column, score = disc centre row
    int16_t radius;         // d
    int16_t spacing;        // e
    int16_t radiusFigure;   // d^2 x 8/5
    int16_t centreX;        // the rectangle's centre the discs sit around
    int16_t centreY;
};

constexpr int16_t kDiscCount = 4;
constexpr int16_t kOutsideDiscs = kDiscCount;  // the label of points in no disc

// Fills the four discs around the centre of rect for the size class (0..2;
// sizes doubled for 500-dpi fields). Returns 0 or -127 (list empty).
int32_t MakeDiscs(const BlockRect* rect, int32_t sizeClass, int32_t is500dpi, DiscList* discs);
void FreeDiscs(DiscList* discs);
// Labels every cell of labels (which has the field's size) with the index
// of the last disc whose centre lies within the radius, kOutsideDiscs
// elsewhere.
void LabelDiscs(const DiscList* discs, ShortMap* labels);
// A disc centre after the probe has moved by pose about the probe centre
// (cx, cy), in blocks; the pose translation is in pixels.
void MoveDiscCentre(const Pose& pose, int16_t cx, int16_t cy, int16_t x, int16_t y, int16_t* outX, int16_t* outY);

// DisplacementField (register.h): the global pose of a registration and,
// unless rigid, local corrections (rotation, x and y in pixels) per cell of
// the probe field grown by a margin on each side; cell (columns/2, rows/2)
// is the probe centre.

// columns + 2 margin by rows + 2 margin cells, zero pose and corrections,
// rigid. Returns 0, -127 (record empty), or -128 for a field larger than
// the sensors deliver or a margin above 8.
int32_t DisplacementFieldAlloc(DisplacementField* field, int16_t columns, int16_t rows, int16_t margin);
// Zero pose, zero corrections, rigid.
void DisplacementFieldClear(DisplacementField* field);
void DisplacementFieldFree(DisplacementField* field);
// The rigid field of pose: corrections cleared (nothing for a null field).
void SetRigid(const Pose& pose, DisplacementField* field);
// 1 when the local corrections apply.
int32_t DisplacementFieldInUse(const DisplacementField* field);
// The local correction at cell (column, row); 0 when it lies outside the
// maps or the field is rigid (the return value then is 0, else 1).
int32_t DisplacementAt(const DisplacementField* field, int32_t column, int32_t row, Pose* correction);

// The stages of the refinement, in the order it runs them.


// The best pose of one disc group in the fine search and its score.
struct DiscAlignment {
    Pose pose;
    int32_t total;
    int32_t covered;  // points on the reference's foreground under the global pose
    int32_t usable;
};

// Counts the probe points labelled group that land on the reference's
// foreground under the global pose (n) and sums the reference's rarity
// weights there (w). The reference's weight map must exist.
void MeasureDiscSupport(const OrientationField* reference, const OrientationField* probe, const ShortMap* labels,
                        int16_t group, const Pose& global, int32_t* covered, int32_t* weight);

// Adds the support to the group's total and decides whether the group may
// move the field: fully supported groups keep their pose, partly supported
// ones are pulled toward the global pose by their trust, the rest are not
// usable.
void WeighDiscGroup(int32_t covered, int32_t weight, int32_t bonus, const Pose& global, DiscAlignment* group);

// How far apart the local poses of one registration may lie.
struct SpreadLimits {
    int16_t rotation;
    int16_t x;
    int16_t y;
    int16_t area;  // limit of the x and y widths together
};

// The intervals spanned by the local poses admitted so far.
struct ConsistencyTracker {
    SpreadLimits limits;
    int16_t low[3];   // rotation, x, y
    int16_t high[3];
    int32_t started;
};

void StartTracker(const SpreadLimits& limits, ConsistencyTracker* tracker);
// Brings the pose into the intervals, growing them toward it within the
// limits; the first pose sets the intervals.
void AdmitPose(ConsistencyTracker* tracker, Pose* pose);

// The smoothing kernel of spacing e: e + 1 weights, 64 at the centre.
void MakeSpreadKernel(int16_t spacing, int16_t* kernel);
// Adds each usable group's correction (its pose less the global pose),
// weighted by the kernel, around its disc centre; the field must have been
// allocated and is left in use.
void SpreadCorrections(const DiscList* discs, const DiscAlignment groups[kDiscCount], const Pose& global,
                       DisplacementField* field);

// Steps of the refinement before the probe is moved: the reference's
// weights, each disc group's support under the global pose, trust and
// usability, the consistency of the usable local poses (best total first),
// and the displacement field spread from their corrections. The groups'
// poses and totals come from the fine search and are updated in place.
// A probe without discs, or a lack of memory, gives the rigid field of the
// global pose. Returns 0, or -127 (the field is then rigid).
int32_t RefineDisplacement(FieldPair pair, const Pose& global, DiscAlignment groups[kDiscCount], int32_t bonus,
                           const SpreadLimits& limits, DisplacementField* displacement);
