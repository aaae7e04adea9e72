#pragma once
// A smooth random scalar field: a few plane waves of long wavelength. Used
// for the period map, the contact outline and shading, where a cheap,
// exactly reproducible, band-limited field is all that is needed.

#include <array>
#include <cmath>
#include <numbers>

#include "random.h"

namespace emu::fingergen {

class SmoothField {
public:
    static constexpr int kWaves = 4;

    // Wavelengths drawn from [minWavelength, maxWavelength]; |value| <= 1.
    SmoothField(Rng& rng, double minWavelength, double maxWavelength) {
        double total = 0.0;
        for (int i = 0; i < kWaves; ++i) {
            const double dir = rng.uniform(0.0, 2.0 * std::numbers::pi);
            const double k = 2.0 * std::numbers::pi / rng.uniform(minWavelength, maxWavelength);
            kx_[i] = k * std::cos(dir);
            ky_[i] = k * std::sin(dir);
            phase_[i] = rng.uniform(0.0, 2.0 * std::numbers::pi);
            amp_[i] = rng.uniform(0.3, 1.0);
            total += amp_[i];
        }
        for (double& a : amp_) a /= total;
    }

    double operator()(double x, double y) const {
        double v = 0.0;
        for (int i = 0; i < kWaves; ++i) v += amp_[i] * std::cos(kx_[i] * x + ky_[i] * y + phase_[i]);
        return v;
    }

private:
    std::array<double, kWaves> kx_{}, ky_{}, phase_{}, amp_{};
};

// Value noise on a square lattice: hashed corner values, smoothly
// interpolated; in [0, 1). Its blobs are about one cell across.
class LatticeNoise {
public:
    LatticeNoise(std::uint64_t key, double cell) : key_(key), inv_(1.0 / cell) {}

    double operator()(double x, double y) const {
        const double fx = x * inv_, fy = y * inv_;
        const double ix = std::floor(fx), iy = std::floor(fy);
        const double tx = smooth(fx - ix), ty = smooth(fy - iy);
        const auto cx = static_cast<std::int64_t>(ix), cy = static_cast<std::int64_t>(iy);
        const double a = corner(cx, cy), b = corner(cx + 1, cy);
        const double c = corner(cx, cy + 1), d = corner(cx + 1, cy + 1);
        return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
    }

private:
    static double smooth(double t) { return t * t * (3.0 - 2.0 * t); }
    double corner(std::int64_t x, std::int64_t y) const {
        const std::uint64_t h = splitmix64(
            key_ ^ splitmix64(static_cast<std::uint64_t>(x) * 0x9E3779B1ull + (static_cast<std::uint64_t>(y) << 32)));
        return static_cast<double>(h >> 11) * 0x1.0p-53;
    }
    std::uint64_t key_;
    double inv_;
};

}  // namespace emu::fingergen
