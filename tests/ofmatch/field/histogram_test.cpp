#include <gtest/gtest.h>

#include <vector>

#include "emu/fingergen.h"
#include "field_maps.h"
#include "ofmatch/image.h"
#include "ofmatch/orientation.h"

namespace {

using fieldtest::Field;

TEST(CompareOrientationHistograms, ShiftsReachFourBinsEitherWay) {
    // One direction throughout (field angle 100, mid-bin 12) against the
    // same field turned by k bins: a perfect match within four bins, none
    // beyond.
    struct Case {
        int k;
        int32_t best;
    };
    const Case cases[] = {{0, 128}, {1, 128}, {-1, 128}, {4, 128}, {-4, 128}, {5, 0}, {-6, 0}};
    for (const Case& c : cases) {
        Field a(8, 8, [](int, int) { return 256 - 100; });
        Field b(8, 8, [&](int, int) { return 256 - (100 + 8 * c.k); });
        int32_t best = -1, area = -1;
        ASSERT_EQ(CompareOrientationHistograms(&a.field, &b.field, &best, &area), 0);
        EXPECT_EQ(best, c.best) << c.k;
        EXPECT_EQ(area, 0);
    }
}

TEST(CompareOrientationHistograms, AreaDifferenceIsTheForegroundDifference) {
    Field a(8, 8, [](int, int) { return 40; });
    Field b(8, 8, [](int r, int) { return r < 3 ? 0 : 40; });
    int32_t best = 0, area = 0;
    ASSERT_EQ(CompareOrientationHistograms(&a.field, &b.field, &best, &area), 0);
    EXPECT_EQ(area, 24);
    EXPECT_EQ(best, 64 + 40 - 24);
    ASSERT_EQ(CompareOrientationHistograms(&b.field, &a.field, &best, &area), 0);
    EXPECT_EQ(area, 24);
}

struct Histogram {
    OrientationMap map{0, 0, nullptr, 0};
    OrientationField field{};
    OrientationHistogram h{};
    explicit Histogram(const MatcherImage& image) {
        EXPECT_EQ(ExtractOrientationMap(&image, 1, &map), 0);
        EXPECT_EQ(BuildOrientationField(&map, image.is500dpi, &field), 0);
        EXPECT_EQ(ComputeOrientationHistogram(&field, &h), 0);
    }
    ~Histogram() {
        FreeOrientationField(&field);
        FreeOrientationMap(&map);
    }
};

int BestShift(const OrientationHistogram& a, const OrientationHistogram& b) {
    int best = -kMaxHistogramShift;
    for (int k = -kMaxHistogramShift; k <= kMaxHistogramShift; ++k)
        if (OrientationHistogramSimilarity(a, b, k) > OrientationHistogramSimilarity(a, b, best)) best = k;
    return best;
}

// A print turned by r turn units turns every ridge direction by r. RotateImage
// turns the content clockwise on screen, the sense of the field's (negated)
// angles, so the turned print's bins are the original's moved up by r/8 and
// the shift that brings them back is -r/8. Prints whose directions spread
// evenly (arches, corners cut off by the turn) may miss by a bin.
TEST(CompareOrientationHistograms, RotatedPrintsPeakAtTheirBinShift) {
    emu::FingerGenerator generator(42);
    int cases = 0, exact = 0, close = 0;
    for (uint32_t finger = 0; finger < 8; ++finger) {
        emu::Impression print = generator.impression(finger, 0, emu::SensorGeometry{128, 128, 250});
        MatcherImage image{128, 128, 0, 0, print.pixels.data()};
        Histogram original(image);
        ASSERT_GT(original.h.total, 0);
        EXPECT_EQ(BestShift(original.h, original.h), 0);
        EXPECT_EQ(OrientationHistogramSimilarity(original.h, original.h, 0), 2 * original.h.total);
        for (const int r : {-32, -16, 16, 32}) {
            std::vector<uint8_t> pixels(128 * 128);
            MatcherImage rotated{128, 128, 0, 0, pixels.data()};
            ASSERT_EQ(RotateImage(r, &image, &rotated), 0);
            Histogram turned(rotated);
            ++cases;
            const int shift = BestShift(original.h, turned.h);
            if (shift == -r / 8) ++exact;
            if (std::abs(shift + r / 8) <= 1) ++close;
        }
    }
    EXPECT_GE(exact, cases * 3 / 4) << exact << " of " << cases;
    EXPECT_GE(close, cases * 9 / 10) << close << " of " << cases;
}

}  // namespace
