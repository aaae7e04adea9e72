#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

#include "ofmatch/landmarks.h"

namespace {

using Square = std::array<uint8_t, kPatchSide * kPatchSide>;

bool InDisc(int r, int c) { return c >= PatchRowInset(r) && c < kPatchSide - PatchRowInset(r); }

TEST(PatchCodec, DiscHoldsThe308CodedPixels) {
    int n = 0;
    for (int r = 0; r < kPatchSide; ++r)
        for (int c = 0; c < kPatchSide; ++c) n += InDisc(r, c);
    EXPECT_EQ(n, kPatchPixels);
}

TEST(PatchCodec, UniformPatchesPackToKnownBytes) {
    struct Case {
        uint8_t value;
        uint8_t full;  // bytes 0..60: five equal digits
        uint8_t last;  // byte 61: three
    };
    const Case cases[] = {{0, 0, 0}, {255, 121, 13}, {128, 242, 26}, {1, 242, 26}, {254, 242, 26}};
    for (const Case& k : cases) {
        Square pixels;
        pixels.fill(k.value);
        uint8_t packed[kPackedPatchSize];
        EncodePatch(pixels.data(), packed);
        for (int i = 0; i + 1 < kPackedPatchSize; ++i) ASSERT_EQ(packed[i], k.full) << int(k.value) << " byte " << i;
        EXPECT_EQ(packed[kPackedPatchSize - 1], k.last) << int(k.value);
    }
}

TEST(PatchCodec, FirstPixelIsTheLeastSignificantDigit) {
    // The disc starts at row 0, column 7: pixels 7..11 fill byte 0.
    Square pixels;
    pixels.fill(0);
    pixels[7] = 255;   // d0 = 1
    pixels[9] = 128;   // d2 = 2
    pixels[11] = 255;  // d4 = 1
    uint8_t packed[kPackedPatchSize];
    EncodePatch(pixels.data(), packed);
    EXPECT_EQ(packed[0], 1 + 2 * 9 + 81);
    EXPECT_EQ(packed[1], 0);
}

TEST(PatchCodec, RandomDiscsRoundTrip) {
    std::mt19937 rng(7);
    const uint8_t levels[3] = {0, 255, 128};
    for (int round = 0; round < 50; ++round) {
        Square pixels;
        for (uint8_t& p : pixels) p = levels[rng() % 3];
        uint8_t packed[kPackedPatchSize];
        EncodePatch(pixels.data(), packed);
        ASSERT_EQ(PackedPatchValid(packed), 1);
        Square decoded;
        DecodePatch(packed, decoded.data());
        for (int r = 0; r < kPatchSide; ++r)
            for (int c = 0; c < kPatchSide; ++c)
                ASSERT_EQ(decoded[r * kPatchSide + c], InDisc(r, c) ? pixels[r * kPatchSide + c] : 128)
                    << round << ": " << r << "," << c;
        uint8_t again[kPackedPatchSize];
        EncodePatch(decoded.data(), again);
        ASSERT_EQ(0, memcmp(again, packed, kPackedPatchSize));
    }
}

TEST(PatchCodec, BytesOutsideTheDigitRangeAreInvalid) {
    struct Case {
        int index;
        uint8_t value;
        int valid;
    };
    const Case cases[] = {{0, 242, 1}, {0, 243, 0}, {60, 255, 0}, {61, 26, 1}, {61, 27, 0}, {61, 242, 0}};
    for (const Case& k : cases) {
        uint8_t packed[kPackedPatchSize] = {};
        packed[k.index] = k.value;
        EXPECT_EQ(PackedPatchValid(packed), k.valid) << k.index << "=" << int(k.value);
    }
}

}  // namespace
