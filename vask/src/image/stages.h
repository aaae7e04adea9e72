// Image conditioning stages on working-grid planes (W x H, rows W+2 floats).
#pragma once

#include <cstdint>

struct VaskGeometry;

// 7x7 mean with edge clamping, separable running sums. `out` may be `in`.
void vask_box7(const float* in, float* out, int32_t W, int32_t H, int32_t stride);

// Keeps the ring above 0.16 and up to 0.5 cycles per pixel.
int32_t vask_bandpass(float* plane, int32_t W, int32_t H);

// Divides by the local RMS (floored); the divisor goes to `rms`.
void vask_contrast_normalise(float* plane, float* rms, float* scratch, int32_t W, int32_t H);

void vask_equalise(float* plane, int32_t W, int32_t H);

void vask_energy_normalise(float* plane, float* scratch, int32_t W, int32_t H);

struct VaskPlaneStats {
    float min, max, mean, stddev;
};
VaskPlaneStats vask_plane_stats(const float* plane, int32_t W, int32_t H);

// Refines `mask` with the local RMS plane; returns the mask pixel count.
int32_t vask_foreground_mask(float* mask, const float* rms, const VaskGeometry& g);

// Negated gradient by differentiation in the frequency domain.
int32_t vask_gradient(const float* plane, float* gx, float* gy, int32_t W, int32_t H);

struct VaskOrientationPlanes {
    float* cosT;
    float* sinT;
    float* magnitude;
    float* deriv;
    float* C;  // out: unit doubled-angle vectors
    float* S;
};
// Ridge direction and gradient magnitude of `plane`; gx, gy are work planes.
int32_t vask_orientation(const float* plane, float* gx, float* gy, const VaskOrientationPlanes& o, int32_t W,
                         int32_t H);

// Mean of five bilinear samples along the ridge direction (sin, -cos).
void vask_ridge_smooth(const float* in, float* out, const float* cosT, const float* sinT, int32_t W, int32_t H);

// Ratio plane and quality percentage; clears `smooth` outside the mask.
float vask_ridge_quality(const float* conditioned, float* smooth, const float* mask, float* ratio, float residualFactor,
                         int32_t area0, int32_t W, int32_t H);

// Bilinear sample at (x, y); the caller keeps x+1 and y+1 inside the plane.
inline float vask_bilinear(const float* p, int32_t stride, float x, float y);

#include "image/bilinear.inl"
