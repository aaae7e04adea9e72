#include <cstdlib>

#include "ofmatch/fixedpoint.h"
#include "stages.h"
#include "tuning.h"

namespace ofm {
namespace {

// n-th offset of the centre-out order 0, -s, +s, -2s, +2s, ...
constexpr int32_t CentreOut(int32_t n, int32_t step) { return (n + 1) / 2 * step * (n % 2 == 1 ? -1 : 1); }

// The starting sum of a position: the less the rectangles overlap, the
// closer it starts to the stop sum. An offset beyond the rectangle counts
// as no overlap rather than letting two negative factors multiply.
int32_t OverlapPenalty(const RegistrationParams& p, int32_t x, int32_t y) {
    if (!p.overlapPenalty) return 0;
    const int32_t w = BlockRectWidth(&p.aRect);
    const int32_t h = BlockRectHeight(&p.aRect);
    const int32_t ox = w - std::abs(x) > 0 ? w - std::abs(x) : 0;
    const int32_t oy = h - std::abs(y) > 0 ? h - std::abs(y) : 0;
    return -8 * (ox * oy * p.overlapWeight / (w * h)) + kOverlapPenaltyBase;
}

// Half-width of a row of the window: the ellipse narrows with the row and
// with the rotation's distance from the window centre. The exact window
// test follows, so the bound errs wide by a block.
int32_t RowHalfWidth(const SearchWindow& w, int32_t dy, int32_t dr) {
    if (!w.elliptic) return w.xTolerance;
    const int64_t ty = w.yTolerance > 0 ? w.yTolerance : 1;
    const int64_t tr = w.rotationTolerance > 0 ? w.rotationTolerance : 1;
    const int64_t left = 65536 - dy * dy * 65536 / (ty * ty) - int64_t{dr} * dr * 65536 / (tr * tr);
    if (left < 0) return -1;
    const int64_t tx = w.xTolerance;
    return IntSqrt(static_cast<int32_t>(tx * tx * left / 65536)) + 1;
}

}  // namespace

void SearchTranslations(const RegistrationParams& p, const ReferenceCanvas& reference, const PointList& points,
                        int16_t rotation, int16_t subX, int16_t subY, SearchBest* best, RegistrationStats* stats) {
    const SearchWindow& w = p.searchWindow;
    const int32_t dr = FoldTurnAngle(rotation - w.centre.rotation);
    const int32_t stride = reference.cells.columns;
    const uint8_t* cells = reference.cells.cells;
    const int8_t* table = p.table.scores;
    const int32_t groups = points.groupEnds.count;
    for (int32_t j = 0;; ++j) {
        const int32_t dy = CentreOut(j, p.yStep);
        if (std::abs(dy) > w.yTolerance) break;
        const int32_t y = w.centre.y + dy;
        if (std::abs(y) > reference.reachY) continue;
        const int32_t halfWidth = RowHalfWidth(w, dy, dr);
        for (int32_t i = 0;; ++i) {
            const int32_t dx = CentreOut(i, p.xStep);
            if (std::abs(dx) > halfWidth) break;
            const int32_t x = w.centre.x + dx;
            if (std::abs(x) > reference.reachX) continue;
            if (!p.unconstrained &&
                !PoseInWindow(w, Pose{rotation, static_cast<int16_t>(x), static_cast<int16_t>(y)}, 0))
                continue;
            ++stats->positions;
            const uint8_t* base = cells + (reference.centreY + y) * stride + reference.centreX + x;
            const Pose pose{rotation, static_cast<int16_t>(4 * x + subX), static_cast<int16_t>(4 * y + subY)};
            int32_t total = 0;
            int32_t first = 0;
            for (int32_t g = 0; g < groups; ++g) {
                const int32_t last = points.groupEnds.items[g];
                int32_t sum = OverlapPenalty(p, x, y);
                int32_t k = first;
                for (; k <= last && sum >= kStopSum; ++k) {
                    const MapPoint& point = points.points[k];
                    const uint8_t a = base[point.offset];
                    if (a != 0) sum += table[(a - point.value) & 255];
                }
                stats->pointEvaluations += k - first;
                if (k <= last) ++stats->earlyStops;
                first = last + 1;
                const int32_t score = RoundDivHalfAway(sum, 8);
                total += score;
                if (groups > 1 && score > best->group[g].score) best->group[g] = GroupBest{pose, score};
            }
            if (total > best->score) {
                best->score = total;
                best->pose = pose;
            }
            if (best->score >= kSearchStopScore) return;
        }
    }
}

}  // namespace ofm
