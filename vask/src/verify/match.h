// Verification of the probe features against the loaded template: a global
// alignment per template feature point, then a local matching that follows
// the block grid outwards from it.
#pragma once

#include <cstdint>

#include "context.h"

// Result of one global alignment (and the pose the local matching starts
// from). Angles in degrees.
struct VaskAlignment {
    float score = 0;
    int32_t ox = 0, oy = 0;
    float angle = 0, sx = 1, sy = 1;
    int32_t anglesTried = 0;
};

// A 32x32 match window, rows kWindowStride floats long, centre (16, 16).
using VaskWindow = float[vaskc::kWindow * vaskc::kWindowStride];

// Template planes a match reads: the decoded image and its doubled-angle
// direction planes.
struct VaskMatchTemplate {
    const float* image;
    const float* C;
    const float* S;
};

void vask_fill_match_tables(VaskTables& t);

// Extraction of a probe without template making (the kind in force decides
// whether the second-level figures are computed); quality and strength as
// template making reports them.
int32_t vask_probe_extract(VaskContext& ctx, const uint8_t* raw, int32_t sensorType, float* quality, float* strength);

// Matches the current probe features against the loaded template into
// *score (0 to 1.5). -1 when the template cannot be decoded.
int32_t vask_match(VaskContext& ctx, float* score);

VaskAlignment vask_global_align(const VaskContext& ctx, const VaskMatchTemplate& tm, int32_t candidate);

// Returns the candidate's score; *best is raised as the matching goes.
float vask_local_match(VaskContext& ctx, const VaskMatchTemplate& tm, int32_t candidate, const VaskAlignment& a,
                       float* best);

// Template pixel (x, y) in the probe, rounded and clamped into the W x H
// grid; true when clamping was needed.
bool vask_map_point(int32_t x, int32_t y, int32_t W, int32_t H, int32_t px, int32_t py, int32_t xoff, int32_t yoff,
                    float angleDeg, float sx, float sy, int32_t* outX, int32_t* outY);

void vask_warp_window(const float* window, float* out, float angleDeg, float sx, float sy);

// The probe windows of one block and the hypotheses kept for it.
struct VaskProbeWindows {
    VaskWindow image, deriv, mc, ms;
};
struct VaskRanking {
    int32_t hyp[vaskc::kKeptHypotheses];
    int32_t shifts[vaskc::kKeptHypotheses][vaskc::kKeptShifts];
    bool valid = false;  // false when the warped window has no energy
};
// Entry of the sine and cosine table for a phase, for any finite phase.
int32_t vask_phase_index(float phi);
void vask_phase_hypotheses(const VaskTables& tab, const float* T, const VaskProbeWindows& p, VaskRanking& out);

// Expected correlations of an impostor (H) and a genuine (G) block.
struct VaskBlockEvidence {
    float Y;  // best correlation
    float I, g, Q, V, d;
};
float vask_block_rating(const VaskBlockEvidence& e);
// The F term of the provisional and the candidate score.
float vask_score_offset(float sumQ, float sumV, int32_t n, int32_t gridBlocks);
// Reject level of the early decisions for n used blocks.
float vask_reject_level(int32_t kind, int32_t n);
// Accept level of the early decisions for n used blocks.
float vask_accept_level(int32_t n);
