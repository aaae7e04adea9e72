#include <cmath>

inline float vask_bilinear(const float* p, int32_t stride, float x, float y) {
  const float fx = std::floor(x), fy = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  const float ax = x - fx, ay = y - fy;
  const float* r0 = p + iy * stride + ix;
  const float* r1 = r0 + stride;
  const float top = r0[0] + ax * (r0[1] - r0[0]);
  const float bottom = r1[0] + ax * (r1[1] - r1[0]);
  return top + ay * (bottom - top);
}
