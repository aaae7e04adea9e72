#include <cstdlib>

#include "ofmatch/fixedpoint.h"
#include "stages.h"
#include "tuning.h"

namespace ofm {
namespace {

BlockRect WholeField(const OrientationField& f) {
    return BlockRect{0, 0, static_cast<int16_t>(f.columns - 1), static_cast<int16_t>(f.rows - 1)};
}

// The coarse square around the field centre for the larger classes.
BlockRect CoarseRect(const OrientationField& f, int32_t sizeClass) {
    BlockRect rect = WholeField(f);
    if (sizeClass == 0) return rect;
    const int16_t half = kCoarseSquare / 2;
    BlockRect square{static_cast<int16_t>(f.columns / 2 - half), static_cast<int16_t>(f.rows / 2 - half),
                     static_cast<int16_t>(f.columns / 2 + half - 1), static_cast<int16_t>(f.rows / 2 + half - 1)};
    BlockRectIntersect(&square, &rect);
    return square;
}

// The pixel window in blocks: the centre of each range and the larger of
// its two halves once the ends are rounded.
SearchWindow BlockWindow(const SearchWindow& w) {
    SearchWindow b = w;
    const int32_t centres[2] = {w.centre.x, w.centre.y};
    const int32_t tolerances[2] = {w.xTolerance, w.yTolerance};
    int16_t c[2], h[2];
    for (int32_t i = 0; i < 2; ++i) {
        c[i] = static_cast<int16_t>(PixelsToBlocks(centres[i]));
        const int32_t low = c[i] - PixelsToBlocks(centres[i] - tolerances[i]);
        const int32_t high = PixelsToBlocks(centres[i] + tolerances[i]) - c[i];
        h[i] = static_cast<int16_t>(low > high ? low : high);
    }
    b.centre = Pose{FoldTurnAngle(w.centre.rotation), c[0], c[1]};
    b.xTolerance = h[0];
    b.yTolerance = h[1];
    b.active = 1;
    return b;
}

void SetTable(int32_t stage, const BlockRect rects[4], RegistrationParams* p) {
    p->sizeFigure = SizeFigure(rects);
    const int32_t scale = ScoreTableRowScale(p->sizeFigure, stage, p->is500dpi);
    BuildScoreTable(ScoreTableRowPosition(p->roughnessFigure, scale), stage, p->is500dpi, &p->table);
}

}  // namespace

void SetCommonParams(const OrientationField& a, const SearchWindow* window,
                     const OrientationHistogram& ha, const OrientationHistogram& hb, RegistrationParams* p) {
    *p = RegistrationParams{};
    p->aColumns = a.columns;
    p->aRows = a.rows;
    // The probe's class is not consulted: same-sized views agree, and a
    // rule for views that differ is not defined.
    p->sizeClass = FieldSizeClass(a);
    p->is500dpi = a.is500dpi;
    p->twoWayRule = a.is500dpi ? 0 : 1;
    p->roughnessFigure = IntSqrt(ha.roughness + hb.roughness);
    p->callerWindow = window != nullptr && window->active ? *window : DefaultSearchWindow(p->sizeClass);
    p->overlapWeight = p->sizeClass == 0 ? kOverlapWeightSmall : kOverlapWeightLarge;
    for (int32_t i = 0; i < 4; ++i) p->spreadLimits[i] = kSpreadLimits[p->sizeClass][i];
}

void SetCoarseParams(const OrientationField& a, const OrientationField& b, RegistrationParams* p) {
    p->stage = 1;
    p->rotationStep = kCoarseRotationStep;
    p->subBlockStep = kCoarseSubBlockStep;
    p->aRect = CoarseRect(a, p->sizeClass);
    p->bRect = CoarseRect(b, p->sizeClass);
    p->searchWindow = BlockWindow(p->callerWindow);
    const SearchWindow& w = p->searchWindow;
    p->unconstrained = w.centre.x == 0 && w.centre.y == 0 && 3 * w.xTolerance >= a.columns &&
                       3 * w.yTolerance >= a.rows;
    p->xStep = p->yStep = p->is500dpi && p->unconstrained ? 2 : 1;
    p->overlapPenalty = !(p->is500dpi && !p->unconstrained);
    p->useDiscs = 0;
    const BlockRect rects[4] = {p->aRect, p->bRect, a.box, b.box};
    SetTable(1, rects, p);
}

void SetFineParams(const OrientationField& a, const OrientationField& b, const Pose& coarse,
                   int32_t coarseUnconstrained, const BlockRect* overlapRect, RegistrationParams* p) {
    p->stage = 2;
    p->rotationStep = kFineRotationStep;
    p->subBlockStep = kFineSubBlockStep;
    p->xStep = p->yStep = 1;
    p->overlapPenalty = 0;
    p->aRect = WholeField(a);
    p->bRect = WholeField(b);
    const int16_t* t = !p->is500dpi           ? kFineWindowWithDiscs
                       : coarseUnconstrained ? kFineWindow500Unconstrained
                                             : kFineWindow500Constrained;
    p->useDiscs = p->is500dpi ? 0 : 1;
    const Pose centre{coarse.rotation, FloorBlocks(coarse.x), FloorBlocks(coarse.y)};
    p->searchWindow = SearchWindow{centre, t[0], t[1], t[2], 0, 1};
    p->unconstrained = 0;
    if (p->is500dpi && overlapRect != nullptr) {
        const BlockRect rects[4] = {p->aRect, p->bRect, *overlapRect, *overlapRect};
        SetTable(2, rects, p);
    } else {
        const BlockRect rects[4] = {p->aRect, p->bRect, a.box, b.box};
        SetTable(2, rects, p);
    }
}

int32_t WithinReach(const RegistrationParams& p) {
    const int32_t aw = BlockRectWidth(&p.aRect);
    const int32_t ah = BlockRectHeight(&p.aRect);
    const int32_t hd = FixedHypot(BlockRectWidth(&p.bRect), BlockRectHeight(&p.bRect)) / 2;
    const int32_t phi = FixedAtan2(static_cast<int16_t>(ah), static_cast<int16_t>(aw));
    const int32_t r = std::abs(p.searchWindow.centre.rotation);
    const int32_t reachX = aw / 2 + hd * std::abs(FixedCos(phi - r)) / kTrigScale;
    const int32_t reachY = ah / 2 + hd * std::abs(FixedCos(128 - phi - r)) / kTrigScale;
    return std::abs(p.searchWindow.centre.x) <= reachX && std::abs(p.searchWindow.centre.y) <= reachY;
}

}  // namespace ofm
