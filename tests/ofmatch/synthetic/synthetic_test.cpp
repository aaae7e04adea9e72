#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "emu/fingergen.h"
#include "ofmatchtest/shared_prints.h"
#include "ofmatch/coreangles.h"
#include "ofmatch/orientation.h"
#include "vask/arrays.h"
#include "vask/corepoint.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kSeed = 42;

// The generator measures ridge directions clockwise on screen, the map
// counter-clockwise: a map angle a is the direction pi - a pi / 256.
double MapDirection(int a) { return kPi - a * kPi / 256; }

double DirectionError(double a, double b) {
    double d = std::fmod(std::fabs(a - b), kPi);
    return d > kPi / 2 ? kPi - d : d;
}

TEST(SyntheticPrints, BlockAnglesFollowTheTrueRidgeFlow) {
    for (const emu::SensorGeometry g :
         {emu::SensorGeometry{128, 128, 500}, emu::SensorGeometry{128, 128, 250}, emu::SensorGeometry{96, 96, 250}}) {
        long foreground = 0, close = 0;
        for (uint32_t finger = 0; finger < 12; ++finger)
            for (uint32_t index = 0; index < 3; ++index) {
                const emu::Impression& print = ofmatchtest::SharedImpression(kSeed, finger, index, g);
                OrientationMap map{0, 0, nullptr, 0};
                ASSERT_EQ(ExtractOrientationMapRaw(print.pixels.data(), static_cast<int16_t>(g.width),
                                                   static_cast<int16_t>(g.height), 0, g.dpi == 500, &map),
                          0);
                for (int r = 0; r < map.rows; ++r)
                    for (int c = 0; c < map.columns; ++c) {
                        const int a = map.cells[r * map.columns + c];
                        if (a == 0) continue;
                        ++foreground;
                        const double truth = print.truth.orientationAt({4 * c + 1.5, 4 * r + 1.5});
                        if (DirectionError(MapDirection(a), truth) <= 15 * kPi / 180) ++close;
                    }
                FreeOrientationMap(&map);
            }
        ASSERT_GT(foreground, 0);
        EXPECT_GE(close, foreground * 9 / 10) << g.width << "@" << g.dpi << ": " << close << " of " << foreground;
    }
}

// The segmentation's path: block figures, smoothing, core angles with the
// ring set to background, the search.
int32_t FindCore(const emu::Impression& print, int32_t* x, int32_t* y) {
    const int n = print.geometry.width / 4;
    const int m = print.geometry.height / 4;
    std::vector<int16_t> coherence(n * m), angle(n * m), field(n * m, kCoreAngleBackground);
    std::vector<uint16_t> energy(n * m);
    ComputeBlockOrientation(print.pixels.data(), static_cast<int16_t>(print.geometry.width),
                            static_cast<int16_t>(print.geometry.height), 0, coherence.data(), angle.data(), energy.data());
    SmoothBlockOrientationDefault(coherence.data(), angle.data(), static_cast<int16_t>(n), static_cast<int16_t>(m), 0);
    OrientationToCoreAngles(coherence.data(), angle.data(), field.data(), static_cast<int16_t>(n),
                            static_cast<int16_t>(m));
    void** table = Alloc2DArray(nullptr, n, m, kArrayInt16);
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < n; ++c) static_cast<int16_t*>(table[r])[c] = field[r * n + c];
    int32_t maxSum = 0, maxContrast = 0;
    const int32_t found = FindCorePoint(reinterpret_cast<int16_t**>(table), &maxSum, &maxContrast, n, m, x, y);
    Free2DArray(table);
    return found;
}

TEST(SyntheticPrints, CorePointOfLoopsAndWhorls) {
    // The search looks at blocks at least three from every edge, so only
    // cores four blocks inside the image are expected to be found.
    for (const emu::SensorGeometry g : {emu::SensorGeometry{128, 128, 250}, emu::SensorGeometry{96, 96, 250}}) {
        int cores = 0, near = 0;
        std::vector<double> distances;
        for (uint32_t finger = 0; finger < 40; ++finger)
            for (uint32_t index = 0; index < 4; ++index) {
                const emu::Impression& print = ofmatchtest::SharedImpression(kSeed, finger, index, g);
                const emu::FingerClass kind = print.truth.fingerClass;
                if (kind == emu::FingerClass::Arch || kind == emu::FingerClass::TentedArch || !print.truth.core) continue;
                const emu::Point2 core = *print.truth.core;
                if (core.x < 16 || core.y < 16 || core.x > g.width - 17 || core.y > g.height - 17) continue;
                ++cores;
                int32_t x = -1, y = -1;
                if (FindCore(print, &x, &y) != 1) continue;
                double best = 1e9;
                for (const emu::Point2& p : print.truth.cores) best = std::min(best, std::hypot(p.x - x, p.y - y));
                distances.push_back(best);
                if (best <= 6) ++near;
            }
        ASSERT_GT(cores, 40) << g.width;
        std::sort(distances.begin(), distances.end());
        EXPECT_GE(near, cores * 8 / 10) << g.width << ": " << near << " of " << cores << " within 6 pixels";
        EXPECT_LE(distances[distances.size() / 2], 4.0) << g.width << ": median distance";
    }
}

}  // namespace
