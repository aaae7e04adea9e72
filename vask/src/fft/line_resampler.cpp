#include "fft/line_resampler.h"

VaskLineResampler::VaskLineResampler(int32_t n, int32_t m)
    : n_(n), m_(m), forward_(n, true), backward_(m, false), spectrum_(n), shortLine_(m) {}

void VaskLineResampler::run(float* in, float* out) {
    forward_.run(in, spectrum_.data());
    const int32_t half = m_ / 2;
    shortLine_[0] = spectrum_[0];
    for (int32_t k = 1; k < half; ++k) {
        shortLine_[k] = spectrum_[k];
        shortLine_[m_ - k] = spectrum_[n_ - k];
    }
    shortLine_[half] = spectrum_[half];
    // The backward transform overwrites its input; shortLine_ is rebuilt on
    // every call.
    backward_.run(shortLine_.data(), out);
}
