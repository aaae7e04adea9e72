// Process-wide state of the library, shared by every entry point. The
// caller's lock covers all of it (see vask.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "alloc.h"
#include "constants.h"

struct VaskGeometry {
    int32_t sensorType = 0;
    int32_t rawW = 0, rawH = 0, rawCount = 0;
    int32_t cropW = 0, cropH = 0;
    int32_t W = 0, H = 0;
    int32_t blockCols = 0, blockRows = 0, centring = 0;
    int32_t gridN = 0, gridOrigin = 0, gridStep = 0;
    float fgFactor = 0, fgCap = 0, fgFloor = 0;
    float residualFactor = 0;
    int32_t stride() const { return W + 2; }
};

struct VaskSettings {
    int32_t kind = 0;
    int32_t maxRotation = 30;
    int32_t debugDump = 0, regression = 0;
    int32_t earlyAccept = 0;
    float acceptThreshold = 10.0f;
    // As after vask_set_search_limits(75, 9, 1).
    int32_t n1 = 75, e = 8, n1Wide = 120, n2 = 9, f = 15;
    float gate1 = -105.0f, gate2 = 0.4f;
};

struct VaskPartSizes {
    int32_t header = 64, part2 = 0, part3 = 0, total = 64;
};

struct VaskPoint {
    int32_t x = 0, y = 0;
    float strength = 0;
};

// Second-level figures of one extraction or one loaded template.
struct VaskFigures {
    float frequency = 0, gradientVariance = 0;
    float coherence[3] = {0, 0, 0};
    float quality[3] = {0, 0, 0};
    float window1Quality = 0, window2Quality = 0;
};

using Plane = float[vaskc::kPlaneFloats];
using CellPlane = float[vaskc::kCells * vaskc::kCellStride];

// Probe features: the planes an extraction leaves behind.
struct VaskFeatures {
    Plane mask, smooth, deriv, ratio, magnitude, cosT, sinT;
    CellPlane cellC, cellS, cellValid, cellInterior;
    CellPlane quarterC, quarterS, quarterValid;
    VaskPoint ref;
    float coreFound = 0;
    VaskPoint points[3];
    float blockValues[36] = {};
    float blockSpread[36] = {};
    VaskFigures figures;
    int32_t area0 = 0;
    float quality = 0;
};

// Planes decoded from a template (written by the encoder's own decode for
// kind 3, or by loading).
struct VaskTemplatePlanes {
    Plane image, cosT, sinT;
    Plane C, S;  // doubled-angle direction, made from cosT and sinT for matching
};

// One rotation-and-scale change tried on a block of the local matching.
struct VaskHypothesis {
    float angle, sx, sy;  // degrees, scales
};

struct VaskTables {
    float codebook[vaskc::kCodebookEntries][25];
    float arrays[10][vaskc::kPatchValues];
    VaskHypothesis hypotheses[vaskc::kHypotheses];
    int32_t gridX[vaskc::kGridPoints], gridY[vaskc::kGridPoints];
    int32_t shiftX[vaskc::kShifts], shiftY[vaskc::kShifts];
    float dispX[vaskc::kHypotheses][vaskc::kGridPoints], dispY[vaskc::kHypotheses][vaskc::kGridPoints];
    float sinTab[vaskc::kSineEntries], cosTab[vaskc::kSineEntries];
    bool filled = false;
};

// Everything vask_init allocates.
struct VaskStorage {
    VaskFeatures features;
    VaskTemplatePlanes decoded;
    VaskTables tables;
};

// The loaded or last written template: fixed buffers plus decoded values.
struct VaskTemplate {
    uint8_t header[64] = {};
    uint8_t part2[4096] = {};
    uint8_t part3[2004] = {};
    uint8_t name[16] = {};
    int32_t kind = 0;
    int32_t sensorType = 0;
    VaskPoint ref;
    VaskPoint points[3];
    float blockValues[36] = {};
    float blockSpread[36] = {};
    float arrays[10][vaskc::kPatchValues] = {};
    VaskFigures figures;
    float coreFound = 0;
};

struct VaskContext {
    VaskSettings settings;
    VaskGeometry probe;
    VaskGeometry tmpl;
    VaskPartSizes sizes;
    VaskTemplate loaded;
    VaskPtr<VaskStorage> storage;
};

VaskContext& vask_context();

// The contract asks callers to serialise every use of the library. A call
// that finds it in use by another thread fails instead of sharing the
// context (and FFTW's planner) with the call in progress; nested calls of
// the thread inside (the library using its own entry points) pass.
class VaskCallGuard {
public:
    VaskCallGuard();
    ~VaskCallGuard();
    VaskCallGuard(const VaskCallGuard&) = delete;
    VaskCallGuard& operator=(const VaskCallGuard&) = delete;
    bool entered() const { return entered_; }

private:
    bool entered_ = false;
};

// Calls refused because another thread was inside the library.
int64_t vask_overlapping_calls();

// The frame of an entry point: `body` runs under the guard, and an
// allocation that fails anywhere below it ends the call with -1.
template <class F>
int32_t vask_entry(F&& body) {
    VaskCallGuard guard;
    if (!guard.entered()) return -1;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Geometry of a sensor type; false for a code the library does not accept.
bool vask_lookup_sensor(int32_t sensorType, VaskGeometry& out);

// Part sizes of a kind on a working grid; false for a kind outside 0..3.
bool vask_part_sizes(int32_t kind, const VaskGeometry& g, VaskPartSizes& out);
