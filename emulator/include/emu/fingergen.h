#pragma once
// Synthetic fingerprints with ground truth.
//
// A FingerGenerator draws master fingerprints (the whole ridge pattern of one
// finger, at 500 dpi) and impressions of them (what a small capacitive sensor
// sees of that finger on one touch). Everything is a pure function of the
// generator seed, the finger id and the impression index: the same arguments
// give the same bytes on every run and machine.
//
//   emu::FingerGenerator gen(seed);
//   auto imp = gen.impression(fingerId, index, emu::SensorGeometry{128, 128, 250});
//   imp.pixels        8-bit grey, row-major, ridges dark on a light background
//   imp.truth         finger id, pose, core and deltas, contact mask, model orientation
//
// Coordinates: x to the right, y down, pixel (x, y) has its centre at (x, y).
// Angles of ridge flow are in radians in [0, pi), measured from the +x axis
// towards +y (clockwise on screen).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace emu {

struct SensorGeometry {
    std::uint16_t width = 128;
    std::uint16_t height = 128;
    std::uint16_t dpi = 250;  // 250 or 500
};

struct Point2 {
    double x = 0.0;
    double y = 0.0;
};

// The pattern classes of the orientation model.
enum class FingerClass : std::uint8_t { Arch, TentedArch, LeftLoop, RightLoop, Whorl };
const char* fingerClassName(FingerClass c);

// Ridge-flow model of one finger: singular points (cores, deltas) in master
// pixels and the orientation they induce.
class OrientationModel {
public:
    OrientationModel(FingerClass cls, std::vector<Point2> cores, std::vector<Point2> deltas, Point2 centre,
                     double archBend);

    FingerClass fingerClass() const { return class_; }
    const std::vector<Point2>& cores() const { return cores_; }
    const std::vector<Point2>& deltas() const { return deltas_; }
    // Ridge direction at a master point, in [0, pi).
    double angleAt(Point2 p) const;

private:
    FingerClass class_;
    std::vector<Point2> cores_;
    std::vector<Point2> deltas_;
    Point2 centre_;
    double archBend_;
};

// The whole ridge pattern of one finger at 500 dpi.
class MasterFingerprint {
public:
    static constexpr int kDpi = 500;

    MasterFingerprint(std::uint32_t fingerId, int width, int height, OrientationModel model, std::vector<float> period,
                      std::vector<float> ridges, Point2 centre, Point2 semiAxes);

    std::uint32_t fingerId() const { return fingerId_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const OrientationModel& orientation() const { return model_; }
    // Ridge signal in [-1, 1], positive on ridges, 0 outside the finger.
    const std::vector<float>& ridges() const { return ridges_; }
    // Bilinear ridge signal at a master point (0 outside the image).
    float ridgeAt(Point2 p) const {
        const int x = static_cast<int>(p.x + 1.0) - 1, y = static_cast<int>(p.y + 1.0) - 1;  // floor for p > -1
        if (x < 0 || y < 0 || x + 1 >= width_ || y + 1 >= height_) return 0.0f;
        const float tx = static_cast<float>(p.x - x), ty = static_cast<float>(p.y - y);
        const float* r = ridges_.data() + static_cast<std::size_t>(y) * width_ + x;
        const float top = r[0] + (r[1] - r[0]) * tx;
        const float bottom = r[width_] + (r[width_ + 1] - r[width_]) * tx;
        return top + (bottom - top) * ty;
    }
    // Intended ridge period in master pixels.
    float periodAt(int x, int y) const { return period_[static_cast<std::size_t>(y) * width_ + x]; }
    // The finger outline: an ellipse, centre and semi-axes in master pixels.
    Point2 centre() const { return centre_; }
    Point2 semiAxes() const { return semiAxes_; }

private:
    std::uint32_t fingerId_;
    int width_;
    int height_;
    OrientationModel model_;
    std::vector<float> period_;
    std::vector<float> ridges_;
    Point2 centre_;
    Point2 semiAxes_;
};

// Smooth elastic skin distortion: a displacement in master pixels that is
// zero at the contact centre and grows away from it, several pixels across a
// sensor window.
struct SkinDistortion {
    static constexpr int kWaves = 3;
    Point2 centre;
    double amplitude = 0.0;  // master pixels at one radius from the centre
    double radius = 1.0;     // master pixels
    std::array<double, kWaves> freqX{}, freqY{}, phase{}, dirX{}, dirY{};

    Point2 displacement(Point2 m) const;
};

// Rigid placement of the finger on the sensor: the master point that lies
// under the window centre and the rotation of the finger on the sensor
// (positive = clockwise on screen).
struct Pose {
    double rotationDeg = 0.0;
    Point2 masterCentre;
};

struct ImpressionTruth {
    std::uint32_t fingerId = 0;
    std::uint32_t impressionIndex = 0;
    FingerClass fingerClass = FingerClass::Arch;
    SensorGeometry geometry;
    Pose pose;
    SkinDistortion distortion;
    double pressure = 1.0;  // about 0.6 (light) to 1.4 (firm)
    double moisture = 0.0;  // -1 (dry) to +1 (wet)
    // Singular points in image pixels, present when they lie in the window.
    std::optional<Point2> core;
    std::vector<Point2> cores;
    std::vector<Point2> deltas;
    // 1 where the finger touches the sensor, row-major like the pixels.
    std::vector<std::uint8_t> contactMask;
    std::shared_ptr<const MasterFingerprint> master;

    // Master point seen at an image point (pose and skin distortion applied).
    Point2 toMaster(Point2 image) const;
    // Image point where a master point is seen (inverse of toMaster).
    Point2 toImage(Point2 masterPoint) const;
    // Model ridge direction at an image point, in [0, pi).
    double orientationAt(Point2 image) const;
    bool inContact(int x, int y) const;
    double contactFraction() const;
};

struct Impression {
    SensorGeometry geometry;
    std::vector<std::uint8_t> pixels;  // width * height, row-major, top row first
    ImpressionTruth truth;
};

// How the touches of a finger land on the window. Spread: anywhere around
// the finger's pad, a fifth of them off to one side, so a set of them holds
// every hard case a matcher meets. Aimed: as a user puts a finger on a
// sensor, the core (an arch's pad centre) near the window's middle, turned
// less, and only now and then a slip to one side, so that the touches of one
// finger overlap as a matcher expects them to.
enum class Placement : std::uint8_t { Spread, Aimed };

// Thread-safe; masters are cached, so impressions of a finger seen before cost
// only the rendering.
class FingerGenerator {
public:
    explicit FingerGenerator(std::uint64_t seed);

    std::uint64_t seed() const { return seed_; }
    std::shared_ptr<const MasterFingerprint> master(std::uint32_t fingerId);
    Impression impression(std::uint32_t fingerId, std::uint32_t index, SensorGeometry geometry,
                          Placement placement = Placement::Spread);

    // Building blocks without the cache, for benchmarks and callers that keep
    // their own masters. Both throw std::invalid_argument for a geometry no
    // chip has (dpi other than 250 or 500, a side of 0 or above 1024) or a
    // null master.
    static std::shared_ptr<const MasterFingerprint> makeMaster(std::uint64_t seed, std::uint32_t fingerId);
    static Impression makeImpression(std::uint64_t seed, std::shared_ptr<const MasterFingerprint> master,
                                     std::uint32_t index, SensorGeometry geometry,
                                     Placement placement = Placement::Spread);

private:
    std::uint64_t seed_;
    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<const MasterFingerprint>> cache_;
};

}  // namespace emu
