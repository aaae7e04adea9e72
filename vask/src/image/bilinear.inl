// Callers sample at x, y >= 0, where truncation is the floor; a value a
// rounding error below 0 stays on pixel 0 instead of reaching before it.
inline float vask_bilinear(const float* p, int32_t stride, float x, float y) {
  const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
  const float ax = x - static_cast<float>(ix), ay = y - static_cast<float>(iy);
  const float* r0 = p + iy * stride + ix;
  const float* r1 = r0 + stride;
  const float top = r0[0] + ax * (r0[1] - r0[0]);
  const float bottom = r1[0] + ax * (r1[1] - r1[0]);
  return top + ay * (bottom - top);
}
