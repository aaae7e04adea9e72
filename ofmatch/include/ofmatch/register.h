#pragma once
// Registration of two orientation fields: the rotation and translation that
// best lay a probe field B onto a reference field A, and how well they fit.
//
// The search runs in two stages over rotation candidates and block
// translations with a table-driven score of orientation differences: a
// coarse stage over the whole search window, then a fine stage around its
// best pose. The result is the pose of B in A's frame (rotation in turn
// angles about the field centres, translation in pixels), as OverlapCounts
// reads it.
#include <cstdint>

#include "ofmatch/containers.h"
#include "ofmatch/field.h"
#include "ofmatch/pose.h"
#include "ofmatch/results.h"

// Where a pose may lie: a centre with a tolerance per component. An
// inactive window constrains nothing.
struct SearchWindow {
    Pose centre;
    int16_t rotationTolerance;
    int16_t xTolerance;
    int16_t yTolerance;
    int32_t elliptic;
    int32_t active;
};

// 1 when the pose lies inside the window: the rotation difference folded,
// each tolerance plus margin taken as at least 1, and either the ellipsoid
// sum d^2 x 65536 / t^2 below 65537 or every |d| within its tolerance.
int32_t PoseInWindow(const SearchWindow& window, const Pose& pose, int16_t margin);

// The window used without a caller's window, by size class.
SearchWindow DefaultSearchWindow(int32_t sizeClass);

// How the probe moves: a global pose and, unless rigid, local corrections
// (rotation, x, y) per probe block. The maps have the probe's size plus
// margin on each side.
struct DisplacementField {
    Pose pose;
    int16_t columns;
    int16_t rows;
    ShortMap rotation;
    ShortMap x;
    ShortMap y;
    int32_t rigid;
};

// The probe field moved by the displacement field into a square canvas
// centred on the source rectangle's centre. A rigid zero pose copies the
// source cropped to sourceRect. limit, when given, is the part of the
// canvas worth filling, relative to the canvas centre; cells outside it stay
// background. target is (re)built by the call and freed by the caller with
// FreeOrientationField. Returns 0, -127 or -128 for an empty rectangle.
int32_t TransformField(const DisplacementField* displacement, const BlockRect* sourceRect, int16_t* size,
                       const BlockRect* limit, OrientationField* source, OrientationField* target);

// Canvas side for a rigid rotation r of a rectangle with the given larger
// side; grows with |sin| + |cos| so that no rotation shrinks it.
int16_t RigidCanvasSide(int16_t side, int32_t rotation);

// Scores of orientation differences: entry i is the score of two blocks
// whose map angles differ by i (mod 256).
struct ScoreTable {
    int8_t scores[256];
    int8_t noMatch;
    int16_t bonus;  // twice the row's best score, the per-block allowance of the final score
};

constexpr int32_t kScoreTableRows = 20;
constexpr int32_t kScoreTableColumns = 27;
constexpr int8_t kScoreTableMarker = -52;
// The 20 x 27 base table: row by roughness, column by folded difference.
int8_t ScoreTableBase(int32_t row, int32_t column);

// Row position in fifteenths of a row (row = position / 15, weight =
// position % 15) for a roughness figure and a row scale, clamped to the
// table.
int32_t ScoreTableRowPosition(int32_t roughnessFigure, int32_t scale);
// stage 1 or 2.
int32_t ScoreTableRowScale(int32_t sizeFigure, int32_t stage, int32_t is500dpi);
void BuildScoreTable(int32_t rowPosition, int32_t stage, int32_t is500dpi, ScoreTable* table);

// Everything fixed per registration and stage.
struct RegistrationParams {
    int16_t aColumns, aRows;
    int32_t sizeClass;
    int32_t is500dpi;
    int32_t twoWayRule;
    int32_t roughnessFigure;
    SearchWindow callerWindow;  // pixels
    SearchWindow searchWindow;  // blocks
    BlockRect aRect, bRect;
    int32_t sizeFigure;
    ScoreTable table;
    int32_t overlapWeight;
    int16_t spreadLimits[4];  // rotation, x, y, x + y of local alignments
    int32_t stage;
    int32_t subBlockStep;
    int32_t rotationStep;
    int32_t xStep, yStep;
    int32_t overlapPenalty;
    int32_t unconstrained;
    int32_t useDiscs;
};

// Size class of a field's block area (a quarter of it for 500-dpi fields).
int32_t FieldSizeClass(const OrientationField& field);
// (d x 100 + 70) / 141 of the smallest diagonal of the four rectangles.
int32_t SizeFigure(const BlockRect rects[4]);

// Rotation candidates of a stage: the window rotation first, then
// alternately below and above it by the step. Returns the count (at most
// kMaxRotationCandidates); every candidate is folded.
constexpr int32_t kMaxRotationCandidates = 25;
int32_t RotationCandidates(int32_t rotation, int32_t tolerance, int32_t step, int16_t* candidates);

// Score of a moving field laid on a fixed one, both centred, the moving one
// shifted by shift blocks. counts = (covered, uncovered). Returns 0 or
// -127 (the moving field's weights could not be made; nothing written).
int32_t ScoreOverlap(const OrientationField* fixed, OrientationField* moving, const int16_t shift[2],
                  const RegistrationParams* params, int32_t* score, int32_t* coverageTerm, int32_t counts[2]);
// The two-way score of the moved probe against the reference under the
// alignment's translation; fills score and the three areas of the result.
// Returns 0 or -127.
int32_t FinalScore(OrientationField* movedProbe, OrientationField* reference, const RegistrationParams* params,
                const Pose& alignment, RegistrationResult* result);

// Work done by one registration.
struct RegistrationStats {
    int32_t transforms;          // probe canvases made
    int32_t positions;           // translations scored
    int32_t earlyStops;          // positions abandoned below the stop sum
    int64_t pointEvaluations;    // probe points looked up in the reference
    int32_t stage1Candidates;
    int32_t stage2Candidates;
    int32_t stagesRun;
};

// Fills result (and the displacement field, which the caller allocated
// with the probe's size and margin 2, or null) with the pose of the probe
// in the reference's frame. window may be null or inactive. Returns 0,
// -127 (the result then carries the no-match score of the stage reached)
// or -128 for unusable fields.
int32_t RegisterOrientationFields(OrientationField* reference, OrientationField* probe, const SearchWindow* window,
                                  RegistrationResult* result, DisplacementField* displacement,
                                  RegistrationStats* stats = nullptr);
