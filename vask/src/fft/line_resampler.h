#pragma once

#include <cstdint>

#include "alloc.h"
#include "fft/fft.h"

// Brings a line of n samples to m samples (m < n, both even) by keeping the
// lowest frequencies of its spectrum: forward of length n, a halfcomplex line
// of length m from r0, r1..r(m/2-1) with their imaginary parts and r(m/2),
// backward of length m. Unscaled: a sinusoid of k < m/2 cycles comes out as
// n times the same sinusoid at k cycles per m samples.
class VaskLineResampler {
public:
    VaskLineResampler(int32_t n, int32_t m);
    bool ok() const { return forward_.ok() && backward_.ok(); }
    // `in` holds n samples and is left as it was; `out` receives m samples.
    void run(float* in, float* out);

private:
    int32_t n_, m_;
    VaskLineTransform forward_, backward_;
    VaskVector<float> spectrum_, shortLine_;
};
