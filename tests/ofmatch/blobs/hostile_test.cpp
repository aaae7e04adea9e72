#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "blob_fixture.h"
#include "ofmatch/blobs.h"

namespace {

using namespace blobtest;

// A heap copy of exactly the given length, so that any read past it is an
// address-sanitizer report.
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& blob, size_t length) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length > 0 ? length : 1]);
    std::memcpy(copy.get(), blob.data(), length);
    return copy;
}

void PutU16(std::vector<uint8_t>& b, int at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutI32(std::vector<uint8_t>& b, int at, int32_t v) {
    PutU16(b, at, static_cast<uint16_t>(v));
    PutU16(b, at + 2, static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16));
}

int32_t ReadFeatures(const std::vector<uint8_t>& blob, size_t length, ViewFeatures* features) {
    const auto copy = Exact(blob, length);
    ClearViewFeatures(features);
    return ReadViewFeatureBlob(copy.get(), length, features);
}

// What a good block is, stated independently of the reader: the header
// rules and the digit range of every used patch byte.
bool BlockRulesHold(const std::vector<uint8_t>& b) {
    if (b[0] != 32 || b[1] != 32) return false;
    const uint8_t* h = b.data() + kBlockOffset;
    const int32_t used = static_cast<int32_t>(h[0] | h[1] << 8 | h[2] << 16 | static_cast<uint32_t>(h[3]) << 24);
    const int patch = static_cast<int16_t>(h[4] | h[5] << 8);
    const int count = h[6] | h[7] << 8;
    const int capacity = static_cast<int16_t>(h[8] | h[9] << 8);
    if (count > 5 || used != count * 66 + 10 || patch != 20 || capacity != 5) return false;
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = h + 10 + 66 * i + 4;
        for (int j = 0; j < 61; ++j)
            if (p[j] > 242) return false;
        if (p[61] > 26) return false;
    }
    return true;
}

class HostileBlobs : public ::testing::Test {
protected:
    void SetUp() override {
        // The print's landmarks cut to three, leaving free slots for the
        // unused-slot case.
        good = FeatureBlob(SyntheticPrint());
        ASSERT_GE(good[kBlockOffset + 6], 3);
        PutU16(good, kBlockOffset + 6, 3);
        PutI32(good, kBlockOffset, 3 * 66 + 10);
        std::fill(good.begin() + kBlockOffset + 10 + 3 * 66, good.end(), 0);
    }
    std::vector<uint8_t> good;
};

TEST_F(HostileBlobs, EveryTruncationIsRefused) {
    ViewFeatures features;
    for (size_t length = 0; length < good.size(); ++length) {
        ASSERT_EQ(ReadFeatures(good, length, &features), -1) << length;
        EXPECT_EQ(features.map, nullptr);
        const auto copy = Exact(good, length);
        OrientationMap view;
        ASSERT_EQ(ReadOrientationMapView(copy.get(), length, &view), length < kMapBlob ? -1 : 0) << length;
    }
    ASSERT_EQ(ReadFeatures(good, good.size(), &features), 0);
    FreeViewFeatures(&features);

    const std::vector<uint8_t> image = ImageBlob(SyntheticPrint());
    for (size_t length = 0; length < image.size(); length += length < 1100 ? 1 : 97) {
        const auto copy = Exact(image, length);
        MatcherImage view;
        ASSERT_EQ(ReadViewImage(copy.get(), length, &view), -1) << length;
    }
}

TEST_F(HostileBlobs, CountsAndHeaderFields) {
    struct Case {
        const char* name;
        int at;       // offset in the blob
        int size;     // 1, 2 or 4 bytes
        int32_t value;
        bool fixUsed; // set the used size to match the count
        int32_t status;
    };
    const int h = kBlockOffset;
    const Case cases[] = {
        {"count 0, used size left", h + 6, 2, 0, false, -1},
        {"count 0", h + 6, 2, 0, true, 0},
        {"count 5 over zero slots", h + 6, 2, 5, true, 0},
        {"count 6", h + 6, 2, 6, true, -1},
        {"count 255", h + 6, 2, 255, true, -1},
        {"count 65535", h + 6, 2, 65535, true, -1},
        {"used size + 1", h + 0, 4, good[h] + 1, false, -1},
        {"used size negative", h + 0, 4, -66, false, -1},
        {"patch size 19", h + 4, 2, 19, false, -1},
        {"patch size 21", h + 4, 2, 21, false, -1},
        {"capacity 4", h + 8, 2, 4, false, -1},
        {"capacity 6", h + 8, 2, 6, false, -1},
        {"columns 31", 0, 1, 31, false, -1},
        {"columns 255", 0, 1, 255, false, -1},
        {"rows 0", 1, 1, 0, false, -1},
        {"patch byte 243", h + 10 + 4, 1, 243, false, -1},
        {"last patch byte 27", h + 10 + 65, 1, 27, false, -1},
        {"last patch byte 26", h + 10 + 65, 1, 26, false, 0},
        {"bad byte in an unused slot", h + 10 + 66 * 4 + 4, 1, 255, false, 0},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> b = good;
        if (k.size == 1) b[k.at] = static_cast<uint8_t>(k.value);
        if (k.size == 2) PutU16(b, k.at, static_cast<uint16_t>(k.value));
        if (k.size == 4) PutI32(b, k.at, k.value);
        if (k.fixUsed) PutI32(b, h, k.value * 66 + 10);
        ViewFeatures features;
        EXPECT_EQ(ReadFeatures(b, b.size(), &features), k.status) << k.name;
        if (k.status == 0) {
            EXPECT_LE(features.landmarks.count, 5) << k.name;
            EXPECT_NE(features.map, nullptr);
        }
        FreeViewFeatures(&features);
        LandmarkBlock block;
        if (k.at >= h) {
            EXPECT_EQ(ReadLandmarkBlock(b.data() + h, 340, &block), k.status) << k.name;
        }
    }
}

TEST_F(HostileBlobs, ImageHeaderMustMatchTheConfiguration) {
    const std::vector<uint8_t> image = ImageBlob(SyntheticPrint());
    struct Case {
        const char* name;
        int at;
        uint16_t value;
    };
    const Case cases[] = {{"width", 0, 96}, {"height", 2, 127}, {"border", 4, 1}, {"padding", 6, 1}, {"width huge", 0, 65535}};
    for (const Case& k : cases) {
        std::vector<uint8_t> b = image;
        PutU16(b, kMapBlob + k.at, k.value);
        MatcherImage view;
        EXPECT_EQ(ReadViewImage(b.data(), b.size(), &view), -1) << k.name;
        EXPECT_EQ(view.pixels, nullptr);
    }
}

// Random damage with a fixed seed: every reader either refuses the blob or
// returns what the block rules allow, and never reads past the blob.
TEST_F(HostileBlobs, FlippedBytesAreRefusedOrHarmless) {
    std::mt19937 rng(20261215);
    int refused = 0;
    const std::vector<uint8_t> reference = good;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> b = good;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            // Mostly the landmark block, where the structure is.
            const size_t at = rng() % 4 ? kBlockOffset + rng() % 340 : rng() % b.size();
            b[at] = static_cast<uint8_t>(b[at] ^ (1u << (rng() % 8)));
        }
        const size_t length = rng() % 8 ? b.size() : rng() % b.size();
        ViewFeatures features;
        const int32_t status = ReadFeatures(b, length, &features);
        const bool good = length == b.size() && BlockRulesHold(b);
        ASSERT_EQ(status, good ? 0 : -1) << "round " << round;
        if (status != 0) {
            ++refused;
            continue;
        }
        const LandmarkBlock& block = features.landmarks;
        ASSERT_LE(block.count, 5);
        for (int i = 0; i < block.count; ++i) {
            uint8_t pixels[kPatchSide * kPatchSide];
            DecodePatch(block.records[i].patch, pixels);
        }
        // The map of a readable blob can always be laid over another view.
        std::vector<uint8_t> probe = reference;
        AlignmentRecord pair{};
        ResetAlignmentRecord(&pair);
        pair.rotation = static_cast<int16_t>(rng() % 512) - 255;
        pair.dx = static_cast<int16_t>(rng() % 200) - 100;
        int32_t counts[2];
        const auto copy = Exact(b, length);
        ASSERT_EQ(ViewOverlap(copy.get(), length, probe.data(), probe.size(), &pair, counts), 0);
        FreeViewFeatures(&features);
    }
    // Both outcomes are exercised.
    EXPECT_GT(refused, 300);
    EXPECT_LT(refused, 3000);
}

}  // namespace
