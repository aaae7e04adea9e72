#include "device/link/grey_codes.h"

#include <array>
#include <cstdlib>

namespace qvlink {
namespace {

constexpr std::array<uint8_t, 8> kGrey3 = {255, 192, 160, 128, 96, 64, 32, 0};

constexpr std::array<uint8_t, 16> MakeGrey4() {
    std::array<uint8_t, 16> t{};
    t[0] = 255;
    for (int k = 1; k < 16; ++k) t[k] = uint8_t(240 - 16 * k);
    return t;
}
constexpr std::array<uint8_t, 16> kGrey4 = MakeGrey4();

template <std::size_t N>
constexpr std::array<uint8_t, 256> MakeInverse(const std::array<uint8_t, N>& grey) {
    std::array<uint8_t, 256> inv{};
    for (int g = 0; g < 256; ++g) {
        int best = 0;
        for (std::size_t c = 1; c < N; ++c) {
            int d = grey[c] > g ? grey[c] - g : g - grey[c];
            int bd = grey[best] > g ? grey[best] - g : g - grey[best];
            if (d < bd) best = int(c);
        }
        inv[g] = uint8_t(best);
    }
    return inv;
}
constexpr std::array<uint8_t, 256> kCode3 = MakeInverse(kGrey3);
constexpr std::array<uint8_t, 256> kCode4 = MakeInverse(kGrey4);

}  // namespace

uint8_t GreyFromCode(uint8_t pixelBits, uint8_t code) {
    return pixelBits == 4 ? kGrey4[code & 0x0F] : kGrey3[code & 0x07];
}

uint8_t CodeFromGrey(uint8_t pixelBits, uint8_t grey) {
    return pixelBits == 4 ? kCode4[grey] : kCode3[grey];
}

}  // namespace qvlink
