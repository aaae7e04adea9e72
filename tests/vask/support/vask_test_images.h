// Analytic test prints for the Vask library: 250-dpi ridge patterns rendered
// as cosines of a phase field, with seeded noise and blur.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vask/vask.h"

namespace vasktest {

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double normal() {  // Box-Muller on our own uniforms: the same on every library
    const double u = std::max(uniform(), 1e-12), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
  }
};

inline int32_t sideOf(int32_t sensorType) { return sensorType == VASK_SENSOR_96 ? 96 : 128; }

// Working-grid position of a raw pixel (the crop is centred on the image).
inline double toGrid(double raw, int32_t sensorType) {
  return sensorType == VASK_SENSOR_96 ? (raw + 24.0) * 2.0 / 3.0 : raw * 0.75;
}

enum class Pattern { Plane, Loop, Whorl };

struct PrintSpec {
  int32_t sensorType = VASK_SENSOR_128;
  Pattern pattern = Pattern::Loop;
  double period = 4.8;       // pixels per ridge at 250 dpi
  double angleDeg = 0;       // wave-vector direction of a plane pattern
  double coreX = -1, coreY = -1;  // raw pixels; -1 for the image centre
  double amplitude = 100;
  double noise = 0;          // standard deviation in grey levels
  int32_t blurPasses = 0;    // 3x3 box passes
  uint64_t seed = 1;
  bool flipRows = true;      // as the adapter hands images to the library
};

// `passes` 3x3 box blurs of an n x n image, edges clamped.
inline void boxBlur(std::vector<double>& img, int32_t n, int32_t passes) {
  for (int32_t k = 0; k < passes; ++k) {
    std::vector<double> out(img.size());
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        double s = 0;
        for (int32_t j = -1; j <= 1; ++j)
          for (int32_t i = -1; i <= 1; ++i)
            s += img[static_cast<size_t>(std::clamp(y + j, 0, n - 1)) * n + std::clamp(x + i, 0, n - 1)];
        out[static_cast<size_t>(y) * n + x] = s / 9.0;
      }
    img.swap(out);
  }
}

// Grey image, ridges dark. The loop has its cap above the core and its legs
// running down, as a loop lies on the sensor; with flipRows the rows are
// reversed as the adapter does before extraction.
inline std::vector<uint8_t> makePrint(const PrintSpec& p) {
  const int32_t n = sideOf(p.sensorType);
  const double cx = p.coreX < 0 ? n / 2.0 : p.coreX, cy = p.coreY < 0 ? n / 2.0 : p.coreY;
  const double a = p.angleDeg * M_PI / 180.0;
  std::vector<double> img(static_cast<size_t>(n) * n);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      const double dx = x - cx, dy = y - cy;
      double d = 0;
      switch (p.pattern) {
        case Pattern::Plane: d = x * std::cos(a) + y * std::sin(a); break;
        case Pattern::Whorl: d = std::hypot(dx, dy); break;
        case Pattern::Loop: d = dy <= 0 ? std::hypot(dx, dy) : std::abs(dx); break;
      }
      img[static_cast<size_t>(y) * n + x] = 128.0 + p.amplitude * std::cos(2.0 * M_PI * d / p.period);
    }
  boxBlur(img, n, p.blurPasses);
  Rng rng(p.seed);
  std::vector<uint8_t> raw(img.size());
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      const double v = img[static_cast<size_t>(y) * n + x] + p.noise * rng.normal();
      const int32_t row = p.flipRows ? n - 1 - y : y;
      raw[static_cast<size_t>(row) * n + x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  return raw;
}

inline std::vector<uint8_t> uniformImage(int32_t sensorType, uint8_t grey) {
  const int32_t n = sideOf(sensorType);
  return std::vector<uint8_t>(static_cast<size_t>(n) * n, grey);
}

// Degradations of an 8-bit square image: 3x3 box blur passes, then seeded
// Gaussian noise.
inline std::vector<uint8_t> degrade(const std::vector<uint8_t>& in, int32_t n, int32_t blurPasses, double noise,
                                    uint64_t seed) {
  std::vector<double> img(in.begin(), in.end());
  boxBlur(img, n, blurPasses);
  Rng rng(seed);
  std::vector<uint8_t> out(img.size());
  for (size_t i = 0; i < img.size(); ++i)
    out[i] = static_cast<uint8_t>(std::clamp(std::lround(img[i] + noise * rng.normal()), 0L, 255L));
  return out;
}

inline std::vector<uint8_t> flipRows(const std::vector<uint8_t>& in, int32_t n) {
  std::vector<uint8_t> out(in.size());
  for (int32_t y = 0; y < n; ++y)
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(y) * n, in.begin() + static_cast<std::ptrdiff_t>(y + 1) * n,
              out.begin() + static_cast<std::ptrdiff_t>(n - 1 - y) * n);
  return out;
}

// 64-bit FNV-1a, for pinning bytes.
inline uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace vasktest
