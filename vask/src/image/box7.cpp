#include <algorithm>

#include "constants.h"
#include "image/stages.h"

namespace {

// Replaces n samples `step` apart by their 7-wide window sums, positions
// beyond an end taking the end sample; the caller scales once at the end.
void runningSum(float* data, int32_t n, int32_t step, float* padded) {
    // padded[i + 3] is sample i; three copies of each end sample on either side.
    for (int32_t i = 0; i < n; ++i) padded[i + 3] = data[i * step];
    for (int32_t i = 0; i < 3; ++i) {
        padded[i] = padded[3];
        padded[n + 3 + i] = padded[n + 2];
    }
    padded[n + 6] = padded[n + 2];
    float sum = 0;
    for (int32_t i = 0; i < 7; ++i) sum += padded[i];
    for (int32_t i = 0; i < n; ++i) {
        data[i * step] = sum;
        sum += padded[i + 7] - padded[i];
    }
}

}  // namespace

void vask_box7(const float* in, float* out, int32_t W, int32_t H, int32_t stride) {
    float tmp[vaskc::kMaxGrid + 7];
    if (out != in)
        for (int32_t y = 0; y < H; ++y) std::copy(in + y * stride, in + y * stride + W, out + y * stride);
    for (int32_t y = 0; y < H; ++y) runningSum(out + y * stride, W, 1, tmp);
    for (int32_t x = 0; x < W; ++x) runningSum(out + x, H, stride, tmp);
    const float k = 1.0f / 49.0f;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) out[y * stride + x] *= k;
}
