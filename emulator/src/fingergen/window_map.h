#pragma once
// The master point and the contact reach under every point of the sensor
// window, evaluated exactly on a coarse lattice and interpolated between its
// nodes. Both fields are smooth on the scale of the lattice (the rigid part of
// the mapping is affine, so it is interpolated exactly; the skin distortion
// bends over hundreds of pixels), and this keeps the trigonometry of the
// exact mapping out of the per-pixel loop.

#include <vector>

#include "emu/fingergen.h"
#include "touch.h"

namespace emu::fingergen {

class WindowMap {
public:
    static constexpr int kCell = 4;  // sensor pixels between lattice nodes

    WindowMap(const ImpressionTruth& truth, const ContactArea& contact);

    struct Sample {
        Point2 master;
        double reach;  // < 1 inside the contact
    };
    // At a sensor point with -0.5 <= x <= width - 0.5 (and likewise y).
    Sample at(double x, double y) const;

private:
    struct Node {
        double mx, my, reach;
    };
    int cols_;
    int rows_;
    std::vector<Node> nodes_;
};

}  // namespace emu::fingergen
