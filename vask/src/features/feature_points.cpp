#include <algorithm>
#include <cstdlib>

#include "features/features.h"

namespace {

constexpr int32_t N = vaskc::kCells;

struct Candidate {
    int32_t x, y;  // cell or pixel coordinates, see `isCell`
    bool isCell;
    float strength;
};

bool fullyValid(const VaskFeatures& f, int32_t c, int32_t r) {
    for (int32_t dr = -3; dr <= 3; ++dr)
        for (int32_t dc = -3; dc <= 3; ++dc) {
            const int32_t cc = c + dc, rr = r + dr;
            if (cc < 0 || rr < 0 || cc >= N || rr >= N || f.cellValid[vask_cell(cc, rr)] <= 0.5f) return false;
        }
    return true;
}

float directionVariance(const VaskFeatures& f, int32_t c, int32_t r) {
    float sc = 0, ss = 0, sc2 = 0, ss2 = 0;
    for (int32_t dr = -3; dr <= 3; ++dr)
        for (int32_t dc = -3; dc <= 3; ++dc) {
            const int32_t i = vask_cell(c + dc, r + dr);
            if (f.cellValid[i] <= 0.5f) continue;
            sc += f.cellC[i];
            ss += f.cellS[i];
            sc2 += f.cellC[i] * f.cellC[i];
            ss2 += f.cellS[i] * f.cellS[i];
        }
    const float mc = sc / 49.0f, ms = ss / 49.0f;
    return (sc2 - 49.0f * mc * mc + ss2 - 49.0f * ms * ms) / 49.0f;
}

}  // namespace

int32_t vask_find_feature_points(VaskFeatures& f, const VaskGeometry& g) {
    const VaskCellFrame fr(g);
    const int32_t first = g.W >= 112 ? 3 : 4;
    float variance[N][N] = {};
    bool full[N][N] = {};
    bool any = false;
    for (int32_t r = 3; r <= 28; ++r)
        for (int32_t c = 3; c <= 28; ++c) variance[r][c] = directionVariance(f, c, r);
    for (int32_t r = first; r < 28; ++r)
        for (int32_t c = first; c < 28; ++c) any |= full[r][c] = fullyValid(f, c, r);

    if (!any) {
        f.points[0] = {g.W / 2, g.H / 2, 0};
        f.points[1] = {g.W / 2, 3 * g.H / 4, 0};
        f.points[2] = {g.W / 2, g.H / 4, 0};
        return 1;
    }

    const int32_t refC = (f.ref.x - fr.ox) / 4, refR = (f.ref.y - fr.oy) / 4;
    Candidate pts[3];
    pts[0] = {f.ref.x, f.ref.y, false, 0};
    const auto cellOf = [&](const Candidate& p, int32_t& c, int32_t& r) {
        c = p.isCell ? p.x : (p.x - fr.ox) / 4;
        r = p.isCell ? p.y : (p.y - fr.oy) / 4;
    };
    for (int32_t k = 0; k < 3; ++k) {
        if (k > 0) pts[k] = {pts[k - 1].x, pts[k - 1].y, pts[k - 1].isCell, 0};
        float best = 0;
        for (int32_t r = first; r < 28; ++r)
            for (int32_t c = first; c < 28; ++c) {
                if (!full[r][c] || std::abs(c - refC) > vaskc::kFeatureReach ||
                    std::abs(r - refR) > vaskc::kFeatureReach)
                    continue;
                if (!(variance[r][c] > best)) continue;
                bool apart = true;
                for (int32_t e = 0; e < k && apart; ++e) {
                    int32_t ec, er;
                    cellOf(pts[e], ec, er);
                    apart = (c - ec) * (c - ec) + (r - er) * (r - er) > vaskc::kFeatureMinDist2;
                }
                if (!apart) continue;
                best = variance[r][c];
                pts[k] = {c, r, true, best};
            }
    }
    for (int32_t k = 0; k < 3; ++k) {
        const Candidate& p = pts[k];
        f.points[k] =
            p.isCell ? VaskPoint{fr.pixelX(p.x), fr.pixelY(p.y), p.strength} : VaskPoint{p.x, p.y, p.strength};
    }
    const auto dist2 = [&](const VaskPoint& p) {
        return (p.x - f.ref.x) * (p.x - f.ref.x) + (p.y - f.ref.y) * (p.y - f.ref.y);
    };
    const int32_t d0 = dist2(f.points[0]), d1 = dist2(f.points[1]), d2 = dist2(f.points[2]);
    if (d0 > d1 || d0 > d2) std::swap(f.points[0], f.points[d2 <= d1 ? 2 : 1]);
    return 0;
}
