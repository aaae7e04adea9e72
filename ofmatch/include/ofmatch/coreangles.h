#pragma once
// Core angle field: block directions in 1/16 degree for the core-point
// search, converted from the smoothed block orientation maps.
#include <cstdint>

constexpr int16_t kCoreAngleBackground = 1600;

// For every block off the outer ring: 1600 where the mark is negative,
// else the map angle folded into -1429..1440 (1/16 degree). The outer ring
// is not written; the caller gives it a defined value (1600 keeps it out of
// the core-point search). marks, angles and field are columns x rows.
void OrientationToCoreAngles(const int16_t* marks, const int16_t* angles, int16_t* field, int16_t columns,
                             int16_t rows);
