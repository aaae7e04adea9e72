// An impression: a touch is drawn, the window is resampled from the master
// through the pose and the skin distortion, shaded into grey levels with
// the contact outline and sensor noise, and its ground truth is recorded.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "emu/fingergen.h"
#include "random.h"
#include "skin_print.h"
#include "touch.h"
#include "window_map.h"
#include "tuning.h"

namespace emu {

namespace {

using namespace fingergen;

constexpr std::uint64_t kImpressionStream = 0x494D505245535331ull;

void checkGeometry(SensorGeometry g) {
    if (g.dpi != 250 && g.dpi != 500) throw std::invalid_argument("fingergen: dpi must be 250 or 500");
    if (g.width == 0 || g.height == 0 || g.width > 1024 || g.height > 1024)
        throw std::invalid_argument("fingergen: window must be 1..1024 pixels on each side");
}

ImpressionTruth describeTouch(const Touch& touch, std::shared_ptr<const MasterFingerprint> master, std::uint32_t index,
                              SensorGeometry g) {
    ImpressionTruth t;
    t.fingerId = master->fingerId();
    t.impressionIndex = index;
    t.fingerClass = master->orientation().fingerClass();
    t.geometry = g;
    t.pose = touch.pose;
    t.distortion = touch.distortion;
    t.pressure = touch.pressure;
    t.moisture = touch.moisture;
    t.master = std::move(master);
    return t;
}

// Singular points are reported where they fall inside the window.
void locateSingularPoints(ImpressionTruth& t) {
    const auto inWindow = [&](Point2 p) {
        return p.x >= 0.0 && p.y >= 0.0 && p.x <= t.geometry.width - 1.0 && p.y <= t.geometry.height - 1.0;
    };
    for (const Point2& c : t.master->orientation().cores()) {
        const Point2 p = t.toImage(c);
        if (inWindow(p)) t.cores.push_back(p);
    }
    const auto& cores = t.master->orientation().cores();
    if (!cores.empty()) {
        const Point2 p = t.toImage(cores.front());
        if (inWindow(p)) t.core = p;
    }
    for (const Point2& d : t.master->orientation().deltas()) {
        const Point2 p = t.toImage(d);
        if (inWindow(p)) t.deltas.push_back(p);
    }
}

struct Shading {
    double background;
    double valley;
    double contrast;
    double noiseSigma;
};

Shading drawShading(Rng& rng, double pressure) {
    Shading s;
    s.background = rng.uniform(tuning::kBackgroundMin, tuning::kBackgroundMax);
    s.valley = std::min(s.background - 8.0, rng.uniform(tuning::kValleyMin, tuning::kValleyMax));
    // Light touches couple less of the ridge to the sensor.
    s.contrast =
        rng.uniform(tuning::kRidgeContrastMin, tuning::kRidgeContrastMax) * std::min(1.0, 0.55 + 0.45 * pressure);
    s.noiseSigma = rng.uniform(tuning::kNoiseSigmaMin, tuning::kNoiseSigmaMax);
    return s;
}

// Sensor noise: a sum of four uniforms has the mean, the spread and nearly
// the shape of a Gaussian at a fraction of the cost. Drawn in sequence, so
// that every compiler adds the same draws in the same order.
double sensorNoise(Rng& rng) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += rng.uniform();
    return (sum - 2.0) * 1.7320508075688772;
}

// At 250 dpi a sensor pixel covers four master pixels: average 2 x 2
// sub-samples so the window is not aliased.
void renderWindow(const Touch& touch, const SkinPrint& skin, ImpressionTruth& t, Rng& rng,
                  std::vector<std::uint8_t>& pixels) {
    const SensorGeometry g = t.geometry;
    const Shading shade = drawShading(rng, touch.pressure);
    // Sensor plates are not perfectly even: a gentle tilt of the background.
    const double tiltX = rng.uniform(-6.0, 6.0) / g.width, tiltY = rng.uniform(-6.0, 6.0) / g.height;
    const WindowMap map(t, touch.contact);
    const MasterFingerprint& master = *t.master;
    const double fadeRadius = tuning::kContactFade / touch.contact.meanRadius();

    // Sub-sample offsets in master pixels: the rigid part of the mapping is
    // enough over the width of one sensor pixel.
    const int sub = g.dpi == 250 ? 2 : 1;
    const double k = static_cast<double>(MasterFingerprint::kDpi) / g.dpi;
    const double a = t.pose.rotationDeg * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    std::vector<Point2> offsets;
    for (int sy = 0; sy < sub; ++sy)
        for (int sx = 0; sx < sub; ++sx) {
            const double ox = (sx + 0.5) / sub - 0.5, oy = (sy + 0.5) / sub - 0.5;
            offsets.push_back({k * (c * ox + s * oy), k * (-s * ox + c * oy)});
        }

    pixels.assign(static_cast<std::size_t>(g.width) * g.height, 0);
    t.contactMask.assign(pixels.size(), 0);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const WindowMap::Sample here = map.at(x, y);
            double ink = 0.0, touching = 0.0;
            if (here.reach < 1.0) {
                // Pressure, and with it contrast, falls off towards the rim of the contact.
                touching = std::min(1.0, (1.0 - here.reach) / fadeRadius);
                for (const Point2& o : offsets)
                    ink += skin.ridgeInk(master.ridgeAt({here.master.x + o.x, here.master.y + o.y}));
                ink = touching * skin.texture(ink / static_cast<double>(offsets.size()), here.master);
            }
            const std::size_t i = static_cast<std::size_t>(y) * g.width + x;
            t.contactMask[i] = touching > 0.0 ? 1 : 0;
            const double bg = shade.background + tiltX * x + tiltY * y;
            const double grey =
                bg + touching * (shade.valley - bg) - shade.contrast * ink + shade.noiseSigma * sensorNoise(rng);
            pixels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(grey), 0l, 255l));
        }
}

}  // namespace

Impression FingerGenerator::makeImpression(std::uint64_t seed, std::shared_ptr<const MasterFingerprint> master,
                                           std::uint32_t index, SensorGeometry geometry, Placement placement) {
    checkGeometry(geometry);
    if (!master) throw std::invalid_argument("fingergen: no master fingerprint");
    Rng rng(hashKey({seed, master->fingerId(), index, kImpressionStream}));
    const Touch touch = drawTouch(rng, *master, geometry, placement);
    const SkinPrint skin(touch.pressure, touch.moisture, touch.textureKey);

    Impression imp;
    imp.geometry = geometry;
    imp.truth = describeTouch(touch, master, index, geometry);
    renderWindow(touch, skin, imp.truth, rng, imp.pixels);
    locateSingularPoints(imp.truth);
    return imp;
}

}  // namespace emu
