#include "window_map.h"

#include <algorithm>
#include <cmath>

namespace emu::fingergen {

namespace {
constexpr double kOrigin = -0.5;  // the lattice starts at the outer edge of the first pixel
}

WindowMap::WindowMap(const ImpressionTruth& truth, const ContactArea& contact)
    : cols_(truth.geometry.width / kCell + 2), rows_(truth.geometry.height / kCell + 2) {
    nodes_.reserve(static_cast<std::size_t>(cols_) * rows_);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < cols_; ++c) {
            const Point2 m = truth.toMaster({kOrigin + c * kCell, kOrigin + r * kCell});
            nodes_.push_back({m.x, m.y, contact.reach(m)});
        }
}

WindowMap::Sample WindowMap::at(double x, double y) const {
    const double fx = (x - kOrigin) / kCell, fy = (y - kOrigin) / kCell;
    const int c = std::clamp(static_cast<int>(fx), 0, cols_ - 2);
    const int r = std::clamp(static_cast<int>(fy), 0, rows_ - 2);
    const double tx = fx - c, ty = fy - r;
    const Node& a = nodes_[static_cast<std::size_t>(r) * cols_ + c];
    const Node& b = (&a)[1];
    const Node& d = (&a)[cols_];
    const Node& e = (&a)[cols_ + 1];
    const auto mix = [&](double va, double vb, double vd, double ve) {
        const double top = va + (vb - va) * tx;
        return top + ((vd + (ve - vd) * tx) - top) * ty;
    };
    return {{mix(a.mx, b.mx, d.mx, e.mx), mix(a.my, b.my, d.my, e.my)}, mix(a.reach, b.reach, d.reach, e.reach)};
}

}  // namespace emu::fingergen
