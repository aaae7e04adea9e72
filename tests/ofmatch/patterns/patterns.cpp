#include "patterns/patterns.h"

#include <cmath>

namespace patterns {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Wrap(double a) {
    a = std::fmod(a, kPi);
    return a < 0 ? a + kPi : a;
}

// Tangent direction of a ring around c through (x, y), in y-up terms.
double RingDirection(Point c, double x, double y) { return Wrap(std::atan2(c.y - y, x - c.x) + kPi / 2); }

// Small fixed generator, so that patterns never change with the library.
struct Lcg {
    uint32_t state;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1u << 24);
    }
};

}  // namespace

Pattern StraightRidges(double degrees, double period) {
    const double a = degrees * kPi / 180.0;
    return Pattern{[a, period](double x, double y) { return (-x * std::sin(a) - y * std::cos(a)) / period; },
                   [a](double, double) { return Wrap(a); }};
}

Pattern Loop(Point core, double period) {
    auto distance = [core](double x, double y) {
        return y <= core.y ? std::hypot(x - core.x, y - core.y) : std::fabs(x - core.x);
    };
    return Pattern{[distance, period](double x, double y) { return distance(x, y) / period; },
                   [core](double x, double y) { return y <= core.y ? RingDirection(core, x, y) : kPi / 2; }};
}

Pattern Whorl(Point core, double period) {
    return Pattern{[core, period](double x, double y) { return std::hypot(x - core.x, y - core.y) / period; },
                   [core](double x, double y) { return RingDirection(core, x, y); }};
}

std::vector<uint8_t> Render(const Pattern& p, int width, int height, double amplitude, double noise, uint32_t seed) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    Lcg random{seed};
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            double v = 128.0 + amplitude * std::cos(2 * kPi * p.phase(c, r));
            if (noise > 0) v += noise * (2 * random.Next() - 1);
            pixels[static_cast<size_t>(r) * width + c] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
        }
    return pixels;
}

int MapAngleOf(double direction) { return static_cast<int>(std::lround(Wrap(direction) * 256.0 / kPi)) % 256; }

std::function<double(double, double)> ZeroPole(std::vector<Point> cores, std::vector<Point> deltas) {
    return [cores, deltas](double x, double y) {
        double a = 0;
        for (const Point& c : cores) a += 0.5 * std::atan2(c.y - y, x - c.x);
        for (const Point& d : deltas) a -= 0.5 * std::atan2(d.y - y, x - d.x);
        return Wrap(a);
    };
}

}  // namespace patterns
