#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "blob_fixture.h"
#include "ofmatch/blobs.h"
#include "ofmatch/field.h"

namespace {

using namespace blobtest;

int32_t I32(const std::vector<uint8_t>& b, int at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}
int32_t U16(const std::vector<uint8_t>& b, int at) { return b[at] | b[at + 1] << 8; }

TEST(BlobSizes, FollowTheConfiguredGeometry) {
    struct Case {
        int16_t width, height, border;
        int32_t map, features, image;
    };
    const Case cases[] = {{128, 128, 0, 1026, 1366, 17422}, {96, 96, 0, 578, 918, 9806},
                          {64, 64, 0, 258, 598, 4366}, {128, 128, 4, 902, 1242, 17298}};
    for (const Case& k : cases) {
        SetMatcherConfig(1, k.width, k.height, k.border, 0);
        EXPECT_EQ(OrientationMapBlobSize(), k.map) << k.width;
        EXPECT_EQ(ViewFeatureBlobSize(), k.features) << k.width;
        EXPECT_EQ(ViewImageBlobSize(), k.image) << k.width;
        EXPECT_EQ(ViewBlobSize(ViewBlobKind::Map), k.map);
        EXPECT_EQ(ViewBlobSize(ViewBlobKind::Features), k.features);
        EXPECT_EQ(ViewBlobSize(ViewBlobKind::Image), k.image);
    }
}

TEST(ViewFeatureBlob, LayoutOfEveryField) {
    const Print& print = SyntheticPrint();
    const std::vector<uint8_t> blob = FeatureBlob(print);

    OrientationMap map{0, 0, nullptr, 0};
    ASSERT_EQ(ExtractOrientationMap(&print.image, 1, &map), 0);
    LandmarkBlock block;
    ASSERT_EQ(ExtractLandmarks(&print.image, &map, &block), 0);
    ASSERT_GT(block.count, 0);

    EXPECT_EQ(blob[0], 32);
    EXPECT_EQ(blob[1], 32);
    EXPECT_EQ(0, std::memcmp(blob.data() + 2, map.cells, 1024));
    EXPECT_EQ(I32(blob, kBlockOffset + 0), block.count * 66 + 10);
    EXPECT_EQ(U16(blob, kBlockOffset + 4), 20);
    EXPECT_EQ(U16(blob, kBlockOffset + 6), block.count);
    EXPECT_EQ(U16(blob, kBlockOffset + 8), 5);
    for (int i = 0; i < block.count; ++i) {
        const uint8_t* slot = blob.data() + kBlockOffset + 10 + 66 * i;
        const LandmarkRecord& r = block.records[i];
        EXPECT_EQ(slot[0], r.x);
        EXPECT_EQ(slot[1], r.y);
        EXPECT_EQ(slot[2], r.cover);
        EXPECT_EQ(slot[3], r.quality);
        EXPECT_EQ(0, std::memcmp(slot + 4, r.patch, 62));
    }
    const auto tail = blob.begin() + kBlockOffset + 10 + 66 * block.count;
    EXPECT_TRUE(std::all_of(tail, blob.end(), [](uint8_t b) { return b == 0; }));
    FreeOrientationMap(&map);
}

TEST(ViewImageBlob, LayoutOfEveryField) {
    const Print& print = SyntheticPrint();
    const std::vector<uint8_t> blob = ImageBlob(print);
    const std::vector<uint8_t> features = FeatureBlob(print);
    // Both carry the map taken with the configured flag (here the image's).
    EXPECT_TRUE(std::equal(blob.begin(), blob.begin() + kMapBlob, features.begin()));
    EXPECT_EQ(U16(blob, kMapBlob + 0), 128);
    EXPECT_EQ(U16(blob, kMapBlob + 2), 128);
    EXPECT_EQ(U16(blob, kMapBlob + 4), 0);
    EXPECT_EQ(U16(blob, kMapBlob + 6), 0);
    EXPECT_EQ(I32(blob, kMapBlob + 8), 0);
    EXPECT_EQ(0, std::memcmp(blob.data() + kMapBlob + 12, print.pixels.data(), 128 * 128));

    MatcherImage image;
    ASSERT_EQ(ReadViewImage(blob.data(), blob.size(), &image), 0);
    EXPECT_EQ(image.pixels, blob.data() + kMapBlob + 12);
    EXPECT_EQ(SameImageGeometry(&image, &print.image), 1);
}

TEST(ViewFeatureBlob, ReadAndWriteAgainGivesTheSameBytes) {
    const std::vector<uint8_t> blob = FeatureBlob(SyntheticPrint());
    ViewFeatures features;
    ClearViewFeatures(&features);
    ASSERT_EQ(ReadViewFeatureBlob(blob.data(), blob.size(), &features), 0);
    ASSERT_NE(features.map, nullptr);
    std::vector<uint8_t> again(blob.size(), 0xAA);
    ASSERT_EQ(StoreViewFeatures(&features, again.data(), again.size()), 0);
    EXPECT_EQ(again, blob);

    LandmarkBlock block;
    ASSERT_EQ(ReadLandmarkBlock(blob.data() + kBlockOffset, 340, &block), 0);
    uint8_t bytes[340];
    WriteLandmarkBlock(&block, bytes);
    EXPECT_EQ(0, std::memcmp(bytes, blob.data() + kBlockOffset, 340));
    FreeViewFeatures(&features);

    OrientationMap view;
    ASSERT_EQ(ReadOrientationMapView(blob.data(), blob.size(), &view), 0);
    EXPECT_EQ(view.cells, blob.data() + 2);  // a view, not a copy
    EXPECT_EQ(view.columns, 32);
}

TEST(ViewFeatureBlob, AnImageWithoutLandmarksGivesAnEmptyBlock) {
    Configure128();
    std::vector<uint8_t> pixels(128 * 128, 180);
    const MatcherImage image{128, 128, 0, 0, pixels.data()};
    std::vector<uint8_t> blob(kFeatureBlob, 0xEE);
    ASSERT_EQ(WriteViewFeatureBlob(&image, blob.data(), blob.size()), 0);
    EXPECT_TRUE(std::all_of(blob.begin() + 2, blob.begin() + kMapBlob, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(I32(blob, kBlockOffset), 10);
    EXPECT_EQ(U16(blob, kBlockOffset + 4), 20);
    EXPECT_EQ(U16(blob, kBlockOffset + 6), 0);
    EXPECT_EQ(U16(blob, kBlockOffset + 8), 5);
    EXPECT_TRUE(std::all_of(blob.begin() + kBlockOffset + 10, blob.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ViewFeatureBlob, AFailedExtractionStillLeavesAValidBlob) {
    // With a 3-pixel border the map does not tile the inner area, so no
    // patch can be placed: the writer says so and leaves a blob that reads
    // back as background without landmarks.
    SetMatcherConfig(1, 128, 128, 3, 0);
    const Print& print = SyntheticPrint();
    MatcherImage image = print.image;
    image.border = 3;
    std::vector<uint8_t> blob(ViewFeatureBlobSize(), 0xEE);
    EXPECT_EQ(WriteViewFeatureBlob(&image, blob.data(), blob.size()), -128);
    ViewFeatures features;
    ClearViewFeatures(&features);
    ASSERT_EQ(ReadViewFeatureBlob(blob.data(), blob.size(), &features), 0);
    EXPECT_EQ(features.columns, 30);
    EXPECT_EQ(features.landmarks.count, 0);
    EXPECT_EQ(features.landmarks.usedSize, 10);
    EXPECT_TRUE(std::all_of(features.map, features.map + 900, [](uint8_t b) { return b == 0; }));
    FreeViewFeatures(&features);
}

TEST(BlobWriters, RefuseAnImageOrBufferThatDoesNotFit) {
    Configure128();
    const Print& print = SyntheticPrint();
    std::vector<uint8_t> pixels(96 * 96, 100);
    const MatcherImage small{96, 96, 0, 0, pixels.data()};
    struct Case {
        const char* name;
        int32_t (*write)(const MatcherImage*, uint8_t*, size_t);
        size_t size;
    };
    const Case cases[] = {{"map", WriteOrientationMapBlob, kMapBlob},
                          {"features", WriteViewFeatureBlob, kFeatureBlob},
                          {"image", WriteViewImageBlob, kImageBlob}};
    for (const Case& k : cases) {
        std::vector<uint8_t> buffer(k.size, 0xEE);
        EXPECT_EQ(k.write(&small, buffer.data(), buffer.size()), -128) << k.name;
        EXPECT_EQ(k.write(&print.image, buffer.data(), buffer.size() - 1), -128) << k.name;
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; })) << k.name;
    }
}

TEST(ViewFeatureBlob, MapOnlyInBlobModeZero) {
    SetMatcherConfig(0, 128, 128, 0, 0);
    const Print& print = SyntheticPrint();
    std::vector<uint8_t> blob(kFeatureBlob, 0xEE);
    ASSERT_EQ(WriteViewFeatureBlob(&print.image, blob.data(), blob.size()), 0);
    EXPECT_TRUE(std::all_of(blob.begin() + kMapBlob, blob.end(), [](uint8_t b) { return b == 0xEE; }));
    ViewFeatures features;
    ClearViewFeatures(&features);
    ASSERT_EQ(ReadViewFeatureBlob(blob.data(), kMapBlob, &features), 0);
    EXPECT_EQ(features.landmarks.count, 0);
    FreeViewFeatures(&features);
}

int32_t Foreground(const std::vector<uint8_t>& blob) {
    return static_cast<int32_t>(std::count_if(blob.begin() + 2, blob.begin() + kMapBlob, [](uint8_t b) { return b; }));
}

TEST(ViewOverlap, AViewOnItselfIsCoveredAndErasedWhole) {
    const std::vector<uint8_t> reference = FeatureBlob(SyntheticPrint());
    std::vector<uint8_t> probe = reference;
    const int32_t foreground = Foreground(reference);
    ASSERT_GT(foreground, 100);
    AlignmentRecord zero{};
    ResetAlignmentRecord(&zero);
    int32_t counts[2] = {-1, -1};
    ASSERT_EQ(ViewOverlap(reference.data(), reference.size(), probe.data(), probe.size(), &zero, counts), 0);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], foreground);
    EXPECT_EQ(Foreground(probe), 0);
    EXPECT_TRUE(std::equal(probe.begin() + kMapBlob, probe.end(), reference.begin() + kMapBlob));
}

TEST(ViewOverlap, UncoveredBlocksKeepTheirBytes) {
    const std::vector<uint8_t> reference = FeatureBlob(SyntheticPrint());
    std::vector<uint8_t> probe = reference;
    AlignmentRecord shifted{};
    ResetAlignmentRecord(&shifted);
    shifted.dx = 40;  // ten blocks to the right
    int32_t counts[2];
    ASSERT_EQ(ViewOverlap(reference.data(), reference.size(), probe.data(), probe.size(), &shifted, counts), 0);
    EXPECT_EQ(counts[0] + counts[1], Foreground(reference));
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_EQ(Foreground(probe), counts[0]);
    for (int i = 2; i < kMapBlob; ++i) {
        if (probe[i] != 0) {
            ASSERT_EQ(probe[i], reference[i]) << i;
        }
    }
    // A blob that does not parse changes nothing.
    const std::vector<uint8_t> before = probe;
    EXPECT_EQ(ViewOverlap(nullptr, 0, probe.data(), probe.size(), &shifted, counts), -1);
    EXPECT_EQ(ViewOverlap(reference.data(), 100, probe.data(), probe.size(), &shifted, counts), -1);
    EXPECT_EQ(probe, before);
}

}  // namespace
