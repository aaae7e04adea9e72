#include <gtest/gtest.h>

#include "ofmatch/calibrate.h"

namespace {

constexpr int32_t kCorrelations[13] = {20000, 25000, 30000, 35000, 40000, 42500, 45000,
                                       47500, 50000, 52500, 55000, 57500, 60000};
constexpr int32_t kQualities[7] = {40, 50, 60, 70, 80, 90, 100};

// The landmark tables as published, row by correlation, column by quality.
constexpr int32_t kTable500[13][7] = {
    {0, 0, 0, 0, 0, 0, 0},        {3, 3, 3, 3, 3, 3, 3},        {9, 9, 9, 9, 10, 10, 10},
    {14, 14, 16, 16, 18, 18, 18}, {20, 20, 22, 24, 26, 26, 26}, {23, 23, 26, 28, 31, 31, 29},
    {26, 26, 29, 32, 36, 35, 34}, {30, 30, 33, 37, 41, 40, 39}, {34, 34, 37, 42, 47, 46, 45},
    {40, 40, 42, 48, 55, 54, 52}, {46, 46, 49, 56, 62, 62, 61}, {54, 54, 57, 65, 73, 73, 73},
    {65, 65, 70, 78, 87, 88, 87}};
constexpr int32_t kTableOther[13][7] = {
    {0, 0, 0, 0, 0, 0, 0},           {7, 7, 7, 7, 7, 7, 7},           {15, 15, 17, 18, 18, 20, 18},
    {22, 22, 25, 28, 29, 32, 30},    {30, 31, 34, 37, 39, 45, 43},    {35, 36, 40, 44, 45, 52, 50},
    {40, 41, 46, 50, 52, 61, 57},    {47, 48, 53, 57, 61, 72, 68},    {57, 55, 59, 65, 69, 81, 80},
    {66, 65, 68, 74, 77, 93, 100},   {76, 76, 80, 85, 89, 104, 122},  {87, 94, 94, 102, 106, 122, 144},
    {102, 109, 114, 122, 126, 143, 166}};

// Orientation curves as published: (x, y) per point, columns 500 dpi, wide, other.
constexpr int32_t kCurves[3][13][2] = {
    {{0, 0}, {1, 36}, {75, 39}, {95, 40}, {130, 43}, {180, 49}, {224, 54}, {248, 57}, {296, 63}, {346, 73},
     {375, 77}, {388, 80}, {422, 88}},
    {{0, 0}, {1, 20}, {50, 22}, {100, 24}, {200, 35}, {300, 45}, {400, 55}, {500, 69}, {600, 85}, {650, 96},
     {750, 120}, {850, 146}, {950, 174}},
    {{0, 0}, {1, 33}, {50, 34}, {100, 38}, {200, 43}, {300, 49}, {400, 57}, {500, 67}, {600, 78}, {650, 81},
     {750, 97}, {850, 115}, {950, 135}}};

TEST(Calibration, EveryPublishedPointIsReproduced) {
    for (int32_t row = 0; row < 13; ++row)
        for (int32_t column = 0; column < 7; ++column) {
            EXPECT_EQ(CalibrateLandmarkScore(1, kCorrelations[row], kQualities[column]), kTable500[row][column])
                << row << "," << column;
            EXPECT_EQ(CalibrateLandmarkScore(0, kCorrelations[row], kQualities[column]), kTableOther[row][column])
                << row << "," << column;
        }
    // (is500dpi, selector) of each column: the 500-dpi curve, then the two
    // others; selector 0 without the flag reads the wide curve.
    struct Use { int32_t is500dpi, selector, curve; };
    for (const Use use : {Use{1, 0, 0}, Use{0, 1, 1}, Use{0, 0, 1}, Use{0, 2, 2}})
        for (const auto& point : kCurves[use.curve])
            EXPECT_EQ(CalibrateOrientationScore(use.is500dpi, use.selector, point[0]), point[1])
                << use.curve << " at " << point[0];
}

TEST(Calibration, BetweenBelowAndBeyondThePoints) {
    struct Case { int32_t is500dpi, selector, x, expected; };
    const Case cases[] = {
        {0, 2, 0, 0},    {0, 2, -50, 0},    {0, 2, 1, 33},  {0, 2, 1000, 145},  // extrapolated: 115 + (150 x 20 + 50)/100
        {0, 1, 25, 21},  // 20 + (24 x 2 + 24)/49 = 21
        {1, 0, 85, 40},  // 39 + (10 x 1 + 10)/20 = 40: halves round up
        {1, 0, 84, 39},  // 39 + (9 + 10)/20 = 39
        {1, 0, 500, 106}, // 80 + (112 x 8 + 17)/34, extrapolated
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalibrateOrientationScore(c.is500dpi, c.selector, c.x), c.expected) << c.x;
}

TEST(Calibration, LandmarkQualityAndCorrelationEdges) {
    struct Case { int32_t is500dpi, correlation, quality, expected; };
    const Case cases[] = {
        {1, 65025, 100, 115}, {0, 65025, 100, 210},   // beyond 60000 along the last segment
        {0, 50000, 35, 57},   {0, 50000, 0, 57},      // below 40 reads as 40
        {0, 60000, 100, 166}, {0, 60000, 250, 166},   // 100 and above: the last column
        {0, 50000, 45, 56},   {0, 60000, 45, 105},    // mean of the 40 and 50 columns, rounded down
        {0, 47500, 95, 70},                           // (72 + 68)/2
        {1, 10000, 80, 0},    {0, 0, 80, 0},          // at or below the first correlation
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalibrateLandmarkScore(c.is500dpi, c.correlation, c.quality), c.expected)
            << c.is500dpi << " " << c.correlation << " q" << c.quality;
}

TEST(Calibration, CurvesRiseWithTheirInput) {
    for (int32_t is500dpi = 0; is500dpi < 2; ++is500dpi)
        for (int32_t quality = 40; quality <= 100; quality += 5) {
            int32_t previous = 0;
            for (int32_t x = 0; x <= 65025; x += 25) {
                const int32_t y = CalibrateLandmarkScore(is500dpi, x, quality);
                ASSERT_GE(y, previous) << x;
                previous = y;
            }
        }
    EXPECT_EQ(CalibrationCurveSelector(1, 128, 0), 0);
    EXPECT_EQ(CalibrationCurveSelector(0, 144, 4), 1);
    EXPECT_EQ(CalibrationCurveSelector(0, 128, 0), 2);
    EXPECT_EQ(CalibrationCurveSelector(0, 96, 0), 2);
}

TEST(EvaluateCurve, DegenerateCurves) {
    const int32_t one[2] = {10, 7};
    EXPECT_EQ(EvaluateCurve(one, 1, 100), 7);
    EXPECT_EQ(EvaluateCurve(one, 0, 100), 0);
    const int32_t steep[4] = {0, 0, 1, 100000};
    EXPECT_EQ(EvaluateCurve(steep, 2, 1000000), 2147483647);  // clamped, not wrapped
}

}  // namespace
