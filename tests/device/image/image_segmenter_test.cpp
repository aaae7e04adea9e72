// The contact-area segmenter: hand-made items whose extents are fixed
// through the chip's block map, and synthetic prints checked against the
// generator's ground truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "device/image/image_segmenter.h"
#include "emu/fingergen.h"

namespace {

std::unique_ptr<QVImageItem> FlatItem(uint16_t columns, uint16_t rows, uint16_t dpi, uint8_t grey) {
    auto item = std::make_unique<QVImageItem>();
    std::memset(item.get(), 0, sizeof(QVImageItem));
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = columns;
    item->rows = rows;
    item->resolutionDpi = dpi;
    std::memset(item->pixels, grey, std::size_t(columns) * rows);
    return item;
}

std::unique_ptr<QVImageItem> PrintItem(const emu::Impression& imp) {
    auto item = FlatItem(imp.geometry.width, imp.geometry.height, imp.geometry.dpi, 0);
    std::memcpy(item->pixels, imp.pixels.data(), imp.pixels.size());
    return item;
}

// Marks blocks first..last of a row of blocks in the chip's block map.
void MarkChipBlocks(QVImageItem& item, int row, int first, int last) {
    const int n = item.columns / 4;
    for (int k = first; k <= last; ++k) item.blockMap[row * n + k] = 1;
}

TEST(ImageSegmenter, AnEmptyImageHasNoFingerAndClearsTheGradeBytes) {
    auto item = FlatItem(96, 96, 250, 255);
    item->segmentationZero = 7;
    item->backgroundPercent = 33;
    item->backgroundPercentCopy = 44;
    CQVImageSegmenter s(*item);
    EXPECT_EQ(s.BackgroundPercent(), 0);
    EXPECT_EQ(s.BackgroundPercentCopy(), 0);
    EXPECT_EQ(s.Coverage(), 0);
    ASSERT_EQ(s.BlocksAcross(), 24);
    ASSERT_EQ(s.BlocksDown(), 24);
    for (uint32_t j = 0; j < 24; ++j) {
        EXPECT_EQ(s.LeftExtent(j), 12) << j;
        EXPECT_EQ(s.RightExtent(j), 11) << j;
    }
    ASSERT_NE(s.ForegroundMap(), nullptr);
    EXPECT_TRUE(std::all_of(s.ForegroundMap(), s.ForegroundMap() + 24 * 24, [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(item->segmentationZero, 0);
    EXPECT_EQ(item->backgroundPercent, 0);
    EXPECT_EQ(item->backgroundPercentCopy, 0);
}

TEST(ImageSegmenter, OnlyLarge500DpiImagesTakeTheCoreAtTheCentre) {
    struct Row {
        uint16_t side;
        uint16_t dpi;
        int16_t result;
        int32_t x;
        int32_t y;
    };
    // A blank image has no core for the search to find.
    for (const Row& row : {Row{128, 500, 1, 64, 63}, Row{128, 250, 0, 0, 0}, Row{96, 250, 0, 0, 0},
                           Row{96, 500, 0, 0, 0}}) {
        auto item = FlatItem(row.side, row.side, row.dpi, 255);
        CQVImageSegmenter s(*item);
        EXPECT_EQ(s.CoreResult(), row.result) << row.side << "@" << row.dpi;
        EXPECT_EQ(s.CoreX(), row.x) << row.side << "@" << row.dpi;
        EXPECT_EQ(s.CoreY(), row.y) << row.side << "@" << row.dpi;
    }
}

TEST(ImageSegmenter, ExtentsAndGradesFollowTheChipBlockMapRowByRow) {
    auto item = FlatItem(96, 96, 250, 255);
    MarkChipBlocks(*item, 0, 2, 5);    // 3 blocks apart: empty
    MarkChipBlocks(*item, 1, 2, 6);    // 4 apart: 5 blocks
    MarkChipBlocks(*item, 2, 0, 0);    // the span counts, holes and all
    MarkChipBlocks(*item, 2, 23, 23);
    MarkChipBlocks(*item, 3, 23, 23);  // a lone block at the edge: empty
    CQVImageSegmenter s(*item);

    const struct {
        uint32_t row;
        uint16_t left;
        uint16_t right;
    } expected[] = {{0, 12, 11}, {1, 2, 6}, {2, 0, 23}, {3, 12, 11}, {4, 12, 11}, {23, 12, 11}};
    for (const auto& e : expected) {
        EXPECT_EQ(s.LeftExtent(e.row), e.left) << e.row;
        EXPECT_EQ(s.RightExtent(e.row), e.right) << e.row;
    }
    // 29 blocks covered, every one background in the image: (14 + 2900) / 29.
    EXPECT_EQ(s.BackgroundPercent(), 100);
    EXPECT_EQ(item->backgroundPercent, 100);
    EXPECT_EQ(item->backgroundPercentCopy, 100);
    // (576 / 2 + 2900) / 576.
    EXPECT_EQ(s.Coverage(), 5);
}

TEST(ImageSegmenter, ItemsOfNoChipGeometryAreLeftAlone) {
    struct Row {
        uint16_t columns;
        uint16_t rows;
    } rows[] = {{98, 96}, {96, 98}, {12, 12}, {132, 128}, {128, 0}};
    for (const Row& row : rows) {
        auto item = FlatItem(96, 96, 250, 200);
        item->columns = row.columns;
        item->rows = row.rows;
        item->backgroundPercent = 33;
        MarkChipBlocks(*item, 5, 0, 20);
        CQVImageSegmenter s(*item);
        EXPECT_EQ(s.ForegroundMap(), nullptr) << row.columns << "x" << row.rows;
        EXPECT_EQ(s.CoreResult(), 0);
        EXPECT_EQ(s.CoreX(), 0);
        EXPECT_EQ(s.Coverage(), 0);
        EXPECT_EQ(s.BlocksDown(), 0);
        EXPECT_EQ(s.LeftExtent(5), 0);
        EXPECT_EQ(item->backgroundPercent, 33);
        s.WhitenOutsideFinger(*item);
        EXPECT_EQ(item->pixels[0], 200);
    }
}

// Whitening of a grey item whose finger extents the chip's block map sets:
// block rows 2 to 21 span blocks 4 to 19, except a notch on the left of row
// 10 (6 to 19) and a bulge on the right of row 12 (4 to 21).
class Whitening : public ::testing::Test {
protected:
    void SetUp() override {
        item = FlatItem(96, 96, 250, 128);
        for (int row = 2; row <= 21; ++row) MarkChipBlocks(*item, row, 4, 19);
        std::memset(item->blockMap + 10 * 24, 0, 24);
        MarkChipBlocks(*item, 10, 6, 19);
        MarkChipBlocks(*item, 12, 4, 21);
    }
    // The first and one past the last grey pixel of a row; 0, 0 for none.
    std::pair<int, int> Kept(int y) const {
        const uint8_t* row = item->pixels + y * 96;
        int first = 0;
        while (first < 96 && row[first] == 255) ++first;
        if (first == 96) return {0, 0};
        int end = first;
        while (end < 96 && row[end] == 128) ++end;
        for (int x = end; x < 96; ++x) EXPECT_EQ(row[x], 255) << "row " << y << " pixel " << x;
        return {first, end};
    }
    std::unique_ptr<QVImageItem> item;
};

TEST_F(Whitening, KeepsThePixelsBetweenTheBoundsOnly) {
    CQVImageSegmenter s(*item);
    ASSERT_EQ(s.LeftExtent(10), 6);
    s.WhitenOutsideFinger(*item);
    const struct {
        int y;
        std::pair<int, int> kept;
    } expected[] = {
        {0, {0, 0}},    {7, {0, 0}},    // empty rows of blocks
        {8, {16, 80}},                  // an empty row above: its own bounds, 4 L and 4 R + 4
        {20, {16, 80}},                 // both neighbours wide: L + 2 L + L and R + 2 R + R + 4
        {40, {16, 80}},                 // the notch is filled from the rows below
        {44, {16, 82}},                 // the bulge below reaches half out
        {48, {16, 84}},   {51, {16, 84}},
        {84, {16, 80}},                 // last row of the finger, empty below
        {88, {0, 0}},     {95, {0, 0}},
    };
    for (const auto& e : expected) EXPECT_EQ(Kept(e.y), e.kept) << "row " << e.y;
}

TEST_F(Whitening, RowsOfANarrowItemAreItsColumnsLong) {
    // 64 columns by 96 rows: rows taken as 96 bytes would shift every bound.
    item = FlatItem(64, 96, 250, 128);
    for (int row = 2; row <= 21; ++row) MarkChipBlocks(*item, row, 4, 11);
    CQVImageSegmenter s(*item);
    s.WhitenOutsideFinger(*item);
    for (int y = 0; y < 96; ++y) {
        const uint8_t* row = item->pixels + y * 64;
        const bool finger = y >= 8 && y < 88;
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(row[x], finger && x >= 16 && x < 48 ? 128 : 255) << "row " << y << " pixel " << x;
    }
    EXPECT_TRUE(std::all_of(item->pixels + 64 * 96, item->pixels + 128 * 128, [](uint8_t v) { return v == 0; }));
}

struct PrintCase {
    emu::SensorGeometry geometry;
    uint32_t finger;
    uint32_t impression;
};

std::vector<PrintCase> PrintCases() {
    std::vector<PrintCase> cases;
    for (emu::SensorGeometry g : {emu::SensorGeometry{96, 96, 250}, emu::SensorGeometry{128, 128, 250},
                                  emu::SensorGeometry{128, 128, 500}})
        for (uint32_t finger = 1; finger <= 6; ++finger)
            for (uint32_t impression = 0; impression < 2; ++impression) cases.push_back({g, finger, impression});
    return cases;
}

// Share of blocks on which the extents agree with the contact mask (a block
// touches when most of its pixels do).
double ExtentAgreement(const CQVImageSegmenter& s, const emu::ImpressionTruth& truth) {
    int agree = 0;
    const int n = s.BlocksAcross();
    const int m = s.BlocksDown();
    for (int j = 0; j < m; ++j)
        for (int k = 0; k < n; ++k) {
            int touching = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) touching += truth.inContact(4 * k + x, 4 * j + y);
            const bool inExtent = k >= s.LeftExtent(j) && k <= s.RightExtent(j);
            agree += (touching >= 8) == inExtent;
        }
    return double(agree) / (n * m);
}

TEST(ImageSegmenterOnPrints, ExtentsAndCoverageAgreeWithTheContactMask) {
    emu::FingerGenerator generator(7);
    double agreementSum = 0;
    int closeCoverage = 0;
    const auto cases = PrintCases();
    for (const PrintCase& c : cases) {
        const emu::Impression imp = generator.impression(c.finger, c.impression, c.geometry);
        auto item = PrintItem(imp);
        CQVImageSegmenter s(*item);
        const double agreement = ExtentAgreement(s, imp.truth);
        const double truthPct = imp.truth.contactFraction() * 100;
        SCOPED_TRACE(::testing::Message() << c.geometry.width << "@" << c.geometry.dpi << " finger " << c.finger
                                          << " impression " << c.impression << ": agreement " << agreement
                                          << ", coverage " << s.Coverage() << " for " << truthPct);
        // A damp or smudged print loses blocks, but never most of them.
        EXPECT_GT(agreement, 0.55);
        // The finger never covers more than it touches by more than a row or two.
        EXPECT_LE(s.Coverage(), truthPct + 6);
        agreementSum += agreement;
        closeCoverage += std::abs(s.Coverage() - truthPct) <= 10;
    }
    EXPECT_GT(agreementSum / cases.size(), 0.93);
    EXPECT_GE(closeCoverage * 10, int(cases.size()) * 8);
}

TEST(ImageSegmenterOnPrints, TheSearchFindsCoresInViewWithinAFewPixels) {
    emu::FingerGenerator generator(7);
    int inView = 0;
    int close = 0;
    int misplaced = 0;
    for (const PrintCase& c : PrintCases()) {
        if (c.geometry.dpi != 250) continue;
        const emu::Impression imp = generator.impression(c.finger, c.impression, c.geometry);
        if (!imp.truth.core) continue;
        auto item = PrintItem(imp);
        CQVImageSegmenter s(*item);
        ++inView;
        if (s.CoreResult() == 0) continue;
        EXPECT_GT(s.CoreX(), 0);
        EXPECT_GT(s.CoreY(), 0);
        const double distance = std::hypot(imp.truth.core->x - s.CoreX(), imp.truth.core->y - s.CoreY());
        close += distance <= 6.0;
        misplaced += distance > 12.0;
    }
    ASSERT_GE(inView, 10);
    // The search misses some cores; it rarely places one anywhere else.
    EXPECT_GE(close * 3, inView * 2) << close << " of " << inView;
    EXPECT_LE(misplaced * 8, inView) << misplaced << " of " << inView;
}

TEST(ImageSegmenterOnPrints, TheMapKeepsTheSmoothedConsistency) {
    emu::FingerGenerator generator(7);
    auto item = PrintItem(generator.impression(1, 0, {96, 96, 250}));
    CQVImageSegmenter s(*item);
    std::set<uint8_t> values(s.ForegroundMap(), s.ForegroundMap() + 24 * 24);
    values.erase(0);
    // Segmentation marks are all alike; consistencies are not.
    EXPECT_GT(values.size(), 10u);
    EXPECT_EQ(item->backgroundPercent, s.BackgroundPercent());
    EXPECT_EQ(item->backgroundPercentCopy, s.BackgroundPercent());
}

TEST(ImageSegmenterOnPrints, APunchedHoleRaisesTheBackgroundShare) {
    emu::FingerGenerator generator(7);
    const emu::Impression imp = generator.impression(1, 0, {96, 96, 250});
    auto whole = PrintItem(imp);
    CQVImageSegmenter before(*whole);
    auto punched = PrintItem(imp);
    // 32 x 32 white pixels in the middle: 64 blocks without ridges.
    for (int y = 32; y < 64; ++y) std::memset(punched->pixels + y * 96 + 32, 255, 32);
    CQVImageSegmenter after(*punched);
    EXPECT_NEAR(after.Coverage(), before.Coverage(), 1);
    // 64 holes in about 570 covered blocks.
    EXPECT_NEAR(after.BackgroundPercent() - before.BackgroundPercent(), 11, 3);
}

// Whether every pixel within `margin` of (x, y) touches.
bool DeepInContact(const emu::ImpressionTruth& truth, int x, int y, int margin) {
    for (int dy = -margin; dy <= margin; ++dy)
        for (int dx = -margin; dx <= margin; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            if (px < 0 || py < 0 || px >= truth.geometry.width || py >= truth.geometry.height ||
                !truth.inContact(px, py))
                return false;
        }
    return true;
}

TEST(ImageSegmenterOnPrints, WhiteningSparesTheContactAreaAndClearsTheRest) {
    emu::FingerGenerator generator(7);
    // Partial touches: most of each image is outside the finger.
    const struct {
        uint32_t finger;
        uint32_t impression;
    } touches[] = {{1, 1}, {2, 2}, {3, 1}, {4, 1}};
    for (const auto& t : touches) {
        const emu::Impression imp = generator.impression(t.finger, t.impression, {96, 96, 250});
        auto item = PrintItem(imp);
        CQVImageSegmenter s(*item);
        s.WhitenOutsideFinger(*item);
        int contact = 0;
        int deepWhitened = 0;
        int outside = 0;
        int outsideWhite = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                const std::size_t i = std::size_t(y) * 96 + x;
                if (imp.truth.inContact(x, y)) {
                    ++contact;
                    // The bounds follow blocks: only the rim of the contact may go.
                    deepWhitened += item->pixels[i] != imp.pixels[i] && DeepInContact(imp.truth, x, y, 6);
                } else {
                    ++outside;
                    outsideWhite += item->pixels[i] == 255;
                }
            }
        SCOPED_TRACE(::testing::Message() << "finger " << t.finger << " impression " << t.impression);
        ASSERT_GT(outside, 96 * 96 / 3);
        EXPECT_LT(deepWhitened * 50, contact);
        EXPECT_GT(outsideWhite * 10, outside * 9);
    }
}

}  // namespace
