#pragma once
// Local refinement of a registration: four discs of the probe are aligned
// on their own, their poses are checked against each other, and a smooth
// displacement field spreads their corrections over the probe. The field
// goes back to the caller, which predicts landmark positions with it.
#include <cstdint>

#include "ofmatch/containers.h"
#include "ofmatch/pose.h"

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

// The global pose of a registration and, unless rigid, local corrections
// (rotation, x and y in pixels) per cell of the probe field grown by a
// margin on each side; cell (columns/2, rows/2) is the probe centre.
struct DisplacementField {
    Pose pose;
    int16_t columns;
    int16_t rows;
    ShortMap rotation;
    ShortMap x;
    ShortMap y;
    int32_t rigid;  // 1: the maps are not used
};

// columns + 2 margin by rows + 2 margin cells, zero pose and corrections,
// rigid. Returns 0, or -127 (record empty).
int32_t DisplacementFieldAlloc(DisplacementField* field, int16_t columns, int16_t rows, int16_t margin);
// Zero pose, zero corrections, rigid.
void DisplacementFieldClear(DisplacementField* field);
void DisplacementFieldFree(DisplacementField* field);
// The rigid field of pose: corrections cleared.
void SetRigid(const Pose& pose, DisplacementField* field);
// 1 when the local corrections apply.
int32_t DisplacementFieldInUse(const DisplacementField* field);
// The local correction at cell (column, row); 0 when it lies outside the
// maps or the field is rigid (the return value then is 0, else 1).
int32_t DisplacementAt(const DisplacementField* field, int32_t column, int32_t row, Pose* correction);
