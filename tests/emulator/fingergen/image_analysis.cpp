#include "image_analysis.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace fingergen_test {

namespace {
constexpr double kPi = std::numbers::pi;
}

double ridgeDirection(GreyView img, int cx, int cy, int r, double* coherence) {
  double gxx = 0.0, gyy = 0.0, gxy = 0.0;
  for (int y = cy - r; y <= cy + r; ++y)
    for (int x = cx - r; x <= cx + r; ++x) {
      // Sobel gradients.
      const double gx = (img.at(x + 1, y - 1) + 2 * img.at(x + 1, y) + img.at(x + 1, y + 1)) -
                        (img.at(x - 1, y - 1) + 2 * img.at(x - 1, y) + img.at(x - 1, y + 1));
      const double gy = (img.at(x - 1, y + 1) + 2 * img.at(x, y + 1) + img.at(x + 1, y + 1)) -
                        (img.at(x - 1, y - 1) + 2 * img.at(x, y - 1) + img.at(x + 1, y - 1));
      gxx += gx * gx;
      gyy += gy * gy;
      gxy += gx * gy;
    }
  if (coherence) {
    const double sum = gxx + gyy;
    *coherence = sum > 0.0 ? std::hypot(gxx - gyy, 2.0 * gxy) / sum : 0.0;
  }
  // The dominant gradient is across the ridges; ridges run at right angles to it.
  double a = 0.5 * std::atan2(2.0 * gxy, gxx - gyy) + kPi / 2.0;
  a = std::fmod(a, kPi);
  return a < 0.0 ? a + kPi : a;
}

double lineAngleDifference(double a, double b) {
  double d = std::fmod(std::abs(a - b), kPi);
  return std::min(d, kPi - d);
}

double dominantPeriod(GreyView img, int x0, int y0, int n) {
  std::vector<std::complex<double>> f(static_cast<std::size_t>(n) * n);
  double mean = 0.0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) mean += img.at(x0 + x, y0 + y);
  mean /= n * n;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double w = (0.5 - 0.5 * std::cos(2 * kPi * (x + 0.5) / n)) * (0.5 - 0.5 * std::cos(2 * kPi * (y + 0.5) / n));
      f[static_cast<std::size_t>(y) * n + x] = w * (img.at(x0 + x, y0 + y) - mean);
    }
  // Separable DFT: rows, then columns.
  std::vector<std::complex<double>> twiddle(n);
  for (int k = 0; k < n; ++k) twiddle[k] = std::polar(1.0, -2 * kPi * k / n);
  std::vector<std::complex<double>> line(n);
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n; ++i) {
      const auto idx = [&](int j) {
        return pass == 0 ? static_cast<std::size_t>(i) * n + j : static_cast<std::size_t>(j) * n + i;
      };
      for (int k = 0; k < n; ++k) {
        std::complex<double> s = 0.0;
        for (int j = 0; j < n; ++j) s += f[idx(j)] * twiddle[(static_cast<long>(j) * k) % n];
        line[k] = s;
      }
      for (int k = 0; k < n; ++k) f[idx(k)] = line[k];
    }
  // Power summed over rings of equal frequency, so that curved ridges, whose
  // energy spreads over many directions, still give one clear peak.
  std::vector<double> ring(n, 0.0);
  for (int v = 0; v < n; ++v)
    for (int u = 0; u < n; ++u) {
      const int fu = u <= n / 2 ? u : u - n, fv = v <= n / 2 ? v : v - n;
      const auto r = static_cast<std::size_t>(std::lround(std::hypot(fu, fv)));
      if (r < ring.size()) ring[r] += std::norm(f[static_cast<std::size_t>(v) * n + u]);
    }
  std::size_t peak = 3;
  for (std::size_t r = 3; r + 1 < ring.size() && r <= static_cast<std::size_t>(n / 2); ++r)
    if (ring[r] > ring[peak]) peak = r;
  // Parabolic interpolation between the neighbouring rings.
  const double a = ring[peak - 1], b = ring[peak], c = ring[peak + 1];
  const double denom = a - 2 * b + c;
  const double radius = peak + (denom < 0.0 ? 0.5 * (a - c) / denom : 0.0);
  return n / radius;
}

MinutiaCount countMinutiae(std::vector<std::uint8_t> b, const std::vector<std::uint8_t>& region, int w, int h) {
  const auto at = [&](int x, int y) -> int {
    return x >= 0 && y >= 0 && x < w && y < h ? b[static_cast<std::size_t>(y) * w + x] : 0;
  };
  // Neighbours P2..P9, clockwise from north.
  const int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  const int dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  bool changed = true;
  std::vector<std::size_t> remove;
  while (changed) {
    changed = false;
    for (int step = 0; step < 2; ++step) {
      remove.clear();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          if (!at(x, y)) continue;
          int p[8], count = 0, transitions = 0;
          for (int i = 0; i < 8; ++i) count += p[i] = at(x + dx[i], y + dy[i]);
          for (int i = 0; i < 8; ++i) transitions += !p[i] && p[(i + 1) % 8];
          if (count < 2 || count > 6 || transitions != 1) continue;
          if (step == 0 && ((p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6]))) continue;
          if (step == 1 && ((p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6]))) continue;
          remove.push_back(static_cast<std::size_t>(y) * w + x);
        }
      for (std::size_t i : remove) b[i] = 0;
      changed = changed || !remove.empty();
    }
  }
  MinutiaCount m;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!at(x, y) || !region[static_cast<std::size_t>(y) * w + x]) continue;
      int cn = 0;
      for (int i = 0; i < 8; ++i) cn += std::abs(at(x + dx[i], y + dy[i]) - at(x + dx[(i + 1) % 8], y + dy[(i + 1) % 8]));
      cn /= 2;
      if (cn == 1) ++m.endings;
      if (cn == 3) ++m.bifurcations;
    }
  return m;
}

}  // namespace fingergen_test
