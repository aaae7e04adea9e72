#include "ofmatch/landmarks.h"

namespace {

constexpr int32_t kInset[kPatchSide] = {7, 5, 4, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 7};
constexpr uint8_t kDecoded[3] = {0, 255, 128};
constexpr int32_t kDigitsPerByte = 5;

constexpr int32_t Digit(uint8_t v) { return v == 0 ? 0 : v == 255 ? 1 : 2; }

// Calls f(pixel index) for the disc pixels in coding order.
template <typename F>
void ForEachDiscPixel(F f) {
    for (int32_t r = 0; r < kPatchSide; ++r)
        for (int32_t c = kInset[r]; c < kPatchSide - kInset[r]; ++c) f(r * kPatchSide + c);
}

}  // namespace

int32_t PatchRowInset(int32_t row) { return kInset[row]; }

void EncodePatch(const uint8_t pixels[kPatchSide * kPatchSide], uint8_t packed[kPackedPatchSize]) {
    int32_t n = 0;
    int32_t place = 1;
    for (int32_t i = 0; i < kPackedPatchSize; ++i) packed[i] = 0;
    ForEachDiscPixel([&](int32_t p) {
        packed[n / kDigitsPerByte] = static_cast<uint8_t>(packed[n / kDigitsPerByte] + Digit(pixels[p]) * place);
        ++n;
        place = n % kDigitsPerByte == 0 ? 1 : place * 3;
    });
}

void DecodePatch(const uint8_t packed[kPackedPatchSize], uint8_t pixels[kPatchSide * kPatchSide]) {
    for (int32_t i = 0; i < kPatchSide * kPatchSide; ++i) pixels[i] = kDecoded[2];
    int32_t n = 0;
    int32_t rest = 0;
    ForEachDiscPixel([&](int32_t p) {
        if (n % kDigitsPerByte == 0) rest = packed[n / kDigitsPerByte];
        // A byte above 242 would leave a digit of 3 or more; it reads as 2
        // here, and stored blocks holding one are refused before decoding.
        const int32_t d = rest % 3;
        pixels[p] = kDecoded[d];
        rest /= 3;
        ++n;
    });
}

int32_t PackedPatchValid(const uint8_t packed[kPackedPatchSize]) {
    for (int32_t i = 0; i + 1 < kPackedPatchSize; ++i)
        if (packed[i] > 242) return 0;
    return packed[kPackedPatchSize - 1] <= 26 ? 1 : 0;
}
