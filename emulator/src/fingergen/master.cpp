// A master fingerprint: orientation model, period map, grown ridges.

#include <cmath>

#include "emu/fingergen.h"
#include "period_map.h"
#include "random.h"
#include "ridge_growth.h"
#include "singular_points.h"
#include "tuning.h"

namespace emu {

namespace {

constexpr std::uint64_t kMasterStream = 0x4D4153544552ull;

// Only the pixels that grow ridges need their direction. The field lives
// until the ridges are grown; each thread keeps its own.
const std::vector<float>& sampleOrientation(const OrientationModel& model, int width, int height,
                                            const std::vector<std::uint8_t>& inside) {
    thread_local std::vector<float> angle;
    angle.assign(static_cast<std::size_t>(width) * height, 0.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            if (inside[i]) angle[i] = static_cast<float>(model.angleAt({double(x), double(y)}));
        }
    return angle;
}

std::vector<std::uint8_t> fingerOutline(int width, int height, Point2 centre, Point2 semiAxes) {
    std::vector<std::uint8_t> inside(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = (x - centre.x) / semiAxes.x, v = (y - centre.y) / semiAxes.y;
            inside[static_cast<std::size_t>(y) * width + x] = u * u + v * v <= 1.0 ? 1 : 0;
        }
    return inside;
}

}  // namespace

MasterFingerprint::MasterFingerprint(std::uint32_t fingerId, int width, int height, OrientationModel model,
                                     std::vector<float> period, std::vector<float> ridges, Point2 centre,
                                     Point2 semiAxes)
    : fingerId_(fingerId),
      width_(width),
      height_(height),
      model_(std::move(model)),
      period_(std::move(period)),
      ridges_(std::move(ridges)),
      centre_(centre),
      semiAxes_(semiAxes) {}

std::shared_ptr<const MasterFingerprint> FingerGenerator::makeMaster(std::uint64_t seed, std::uint32_t fingerId) {
    using namespace fingergen;
    Rng rng(hashKey({seed, fingerId, kMasterStream}));
    const int w = tuning::kMasterWidth, h = tuning::kMasterHeight;
    const Point2 centre{w / 2.0, tuning::kFingerCentreY};
    const Point2 semiAxes{tuning::kFingerSemiAxisX, tuning::kFingerSemiAxisY};

    OrientationModel model = drawOrientationModel(rng, centre);
    std::vector<float> period = drawPeriodMap(rng, w, h);
    const std::vector<std::uint8_t> inside = fingerOutline(w, h, centre, semiAxes);
    const std::vector<float>& angle = sampleOrientation(model, w, h, inside);
    std::vector<float> ridges = growRidges({w, h, &angle, &period, &inside}, rng);
    return std::make_shared<MasterFingerprint>(fingerId, w, h, std::move(model), std::move(period), std::move(ridges),
                                               centre, semiAxes);
}

}  // namespace emu
