// FFT wrappers over FFTW 2 (single precision, real data). Planes are row
// after row with rows W+2 floats long; in the frequency domain the same
// storage holds H rows of W/2+1 complex values (re, im), row ky > H/2
// standing for the negative frequency ky-H.
#pragma once

#include <cstdint>

// direction >= 1: real to complex; below 1: complex to real. Unless
// noScale is set, every complex value is multiplied by 1/(W*H) afterwards.
// Makes and destroys its own plan. Returns 0, or -1 if no plan can be made.
int32_t vask_fft2d(float* plane, int32_t W, int32_t H, int32_t direction, int32_t noScale);

// The four persistent in-place plans (32x32 and 64 rows x 32 columns,
// forward and inverse), alive from vask_init to vask_cleanup. Never scaled.
bool vask_create_persistent_plans();
void vask_destroy_persistent_plans();
void vask_fft32_forward(float* cells);
void vask_fft32_inverse(float* cells);
void vask_fft64x32_forward(float* plane);
void vask_fft64x32_inverse(float* plane);

// Plans alive right now, persistent and per call, for leak checks.
int32_t vask_live_plans();

// A one-dimensional real transform of length n in halfcomplex order
// (r0, r1, ..., r(n/2), i((n+1)/2-1), ..., i1), unscaled, out of place.
// The backward transform destroys its input.
class VaskLineTransform {
public:
    VaskLineTransform(int32_t n, bool forward);
    ~VaskLineTransform();
    VaskLineTransform(const VaskLineTransform&) = delete;
    VaskLineTransform& operator=(const VaskLineTransform&) = delete;
    bool ok() const { return plan_ != nullptr; }
    void run(float* in, float* out) const;

private:
    void* plan_;
};
