// A seeded corpus of synthetic impressions for matching tests and
// benchmarks: templates made and probes handed over as the adapter does
// (rows flipped).
#pragma once

#include <cstdint>
#include <vector>

#include "emu/fingergen.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace vasktest {

class Corpus {
 public:
  Corpus(uint64_t seed, int32_t sensorType) : gen_(seed), type_(sensorType), n_(sideOf(sensorType)) {}

  int32_t sensorType() const { return type_; }
  int32_t side() const { return n_; }

  emu::Impression impression(uint32_t finger, uint32_t index) {
    const uint16_t n = static_cast<uint16_t>(n_);
    return gen_.impression(finger, index, emu::SensorGeometry{n, n, 250});
  }
  // The image the library sees for impression `index` of `finger`.
  std::vector<uint8_t> probe(uint32_t finger, uint32_t index) { return flipRows(impression(finger, index).pixels, n_); }

  // A template of kind 3 (vask_init done by the caller); empty on failure.
  std::vector<uint8_t> enrol(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE);
    float q, s;
    vask_set_template_kind(3);
    if (vask_create_template(image.data(), tpl.data(), &q, &s, type_) != 0) tpl.clear();
    return tpl;
  }

  float verify(const std::vector<uint8_t>& image, const std::vector<uint8_t>& tpl) {
    float q, s, score = -1;
    vask_set_max_rotation(30);
    vask_set_early_accept(0);
    vask_set_template_kind(tpl.size() == VASK_SMALL_TEMPLATE_SIZE ? 2 : 3);
    if (vask_verify(image.data(), tpl.data(), &q, &s, &score, type_) != 0) return -1;
    return score;
  }

 private:
  emu::FingerGenerator gen_;
  int32_t type_, n_;
};

// Whether two impressions of one finger lie within the matcher's reach:
// relative rotation within the alignment's 30 degrees and the block
// hypotheses' 6, and centres at most 24 sensor pixels apart.
// The search path turns by up to 12 degrees only: maxRotation 12.
inline bool withinReach(const emu::ImpressionTruth& a, const emu::ImpressionTruth& b, double maxRotation = 30.0) {
  const double scale = static_cast<double>(a.geometry.dpi) / emu::MasterFingerprint::kDpi;
  const double shift = scale * std::hypot(a.pose.masterCentre.x - b.pose.masterCentre.x,
                                          a.pose.masterCentre.y - b.pose.masterCentre.y);
  return std::abs(a.pose.rotationDeg - b.pose.rotationDeg) <= maxRotation + 3.0 && shift <= 24.0;
}

// Rotates an image about its centre (bilinear); uncovered pixels white.
inline std::vector<uint8_t> rotateImage(const std::vector<uint8_t>& in, int32_t n, double degrees) {
  std::vector<uint8_t> out(in.size(), 255);
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), m = (n - 1) / 2.0;
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      const double sx = m + c * (x - m) + s * (y - m), sy = m - s * (x - m) + c * (y - m);
      const int32_t ix = static_cast<int32_t>(std::floor(sx)), iy = static_cast<int32_t>(std::floor(sy));
      if (ix < 0 || iy < 0 || ix >= n - 1 || iy >= n - 1) continue;
      const double ax = sx - ix, ay = sy - iy;
      auto at = [&](int32_t xx, int32_t yy) { return static_cast<double>(in[static_cast<size_t>(yy) * n + xx]); };
      const double v = (1 - ay) * ((1 - ax) * at(ix, iy) + ax * at(ix + 1, iy)) +
                       ay * ((1 - ax) * at(ix, iy + 1) + ax * at(ix + 1, iy + 1));
      out[static_cast<size_t>(y) * n + x] = static_cast<uint8_t>(std::lround(v));
    }
  return out;
}

}  // namespace vasktest
