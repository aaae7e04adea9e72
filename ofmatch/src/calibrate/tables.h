#pragma once
// Calibration curves and tables, in one place.
#include <cstdint>

#include "ofmatch/calibrate.h"

namespace ofm {

// Orientation curves as (x, y) pairs: 500 dpi, inner width above 128, other.
constexpr int32_t kOrientationCurves[3][2 * kCurvePoints] = {
    {0, 0, 1, 36, 75, 39, 95, 40, 130, 43, 180, 49, 224, 54, 248, 57, 296, 63, 346, 73, 375, 77, 388, 80, 422, 88},
    {0, 0, 1, 20, 50, 22, 100, 24, 200, 35, 300, 45, 400, 55, 500, 69, 600, 85, 650, 96, 750, 120, 850, 146,
     950, 174},
    {0, 0, 1, 33, 50, 34, 100, 38, 200, 43, 300, 49, 400, 57, 500, 67, 600, 78, 650, 81, 750, 97, 850, 115,
     950, 135},
};

constexpr int32_t kQualityColumns = 7;  // stored qualities 40, 50, ..., 100
constexpr int32_t kLowestQuality = 40;
constexpr int32_t kHighestQuality = 100;

constexpr int32_t kCorrelationPoints[kCurvePoints] = {20000, 25000, 30000, 35000, 40000, 42500, 45000,
                                                      47500, 50000, 52500, 55000, 57500, 60000};

constexpr int16_t kLandmarkTable500[kCurvePoints][kQualityColumns] = {
    {0, 0, 0, 0, 0, 0, 0},         {3, 3, 3, 3, 3, 3, 3},         {9, 9, 9, 9, 10, 10, 10},
    {14, 14, 16, 16, 18, 18, 18},  {20, 20, 22, 24, 26, 26, 26},  {23, 23, 26, 28, 31, 31, 29},
    {26, 26, 29, 32, 36, 35, 34},  {30, 30, 33, 37, 41, 40, 39},  {34, 34, 37, 42, 47, 46, 45},
    {40, 40, 42, 48, 55, 54, 52},  {46, 46, 49, 56, 62, 62, 61},  {54, 54, 57, 65, 73, 73, 73},
    {65, 65, 70, 78, 87, 88, 87},
};

constexpr int16_t kLandmarkTable[kCurvePoints][kQualityColumns] = {
    {0, 0, 0, 0, 0, 0, 0},              {7, 7, 7, 7, 7, 7, 7},
    {15, 15, 17, 18, 18, 20, 18},       {22, 22, 25, 28, 29, 32, 30},
    {30, 31, 34, 37, 39, 45, 43},       {35, 36, 40, 44, 45, 52, 50},
    {40, 41, 46, 50, 52, 61, 57},       {47, 48, 53, 57, 61, 72, 68},
    {57, 55, 59, 65, 69, 81, 80},       {66, 65, 68, 74, 77, 93, 100},
    {76, 76, 80, 85, 89, 104, 122},     {87, 94, 94, 102, 106, 122, 144},
    {102, 109, 114, 122, 126, 143, 166},
};

}  // namespace ofm
