#include <algorithm>

#include "constants.h"
#include "image/stages.h"

namespace {

// Replaces n samples `step` apart by their 7-wide window sums, positions
// beyond an end taking the end sample; the caller scales once at the end.
void runningSum(float* data, int32_t n, int32_t step, float* tmp) {
  for (int32_t i = 0; i < n; ++i) tmp[i] = data[i * step];
  auto at = [&](int32_t i) { return tmp[std::clamp(i, 0, n - 1)]; };
  float sum = 0;
  for (int32_t i = -3; i <= 3; ++i) sum += at(i);
  for (int32_t i = 0; i < n; ++i) {
    data[i * step] = sum;
    sum += at(i + 4) - at(i - 3);
  }
}

}  // namespace

void vask_box7(const float* in, float* out, int32_t W, int32_t H, int32_t stride) {
  float tmp[vaskc::kMaxGrid + 8];
  if (out != in)
    for (int32_t y = 0; y < H; ++y) std::copy(in + y * stride, in + y * stride + W, out + y * stride);
  for (int32_t y = 0; y < H; ++y) runningSum(out + y * stride, W, 1, tmp);
  for (int32_t x = 0; x < W; ++x) runningSum(out + x, H, stride, tmp);
  const float k = 1.0f / 49.0f;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) out[y * stride + x] *= k;
}
