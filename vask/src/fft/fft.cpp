#include "fft/fft.h"

#include <srfftw.h>

#include <atomic>

static_assert(sizeof(fftw_real) == sizeof(float), "single-precision FFTW expected");

namespace {

std::atomic<int32_t> g_livePlans{0};

struct PersistentPlans {
    rfftwnd_plan f32 = nullptr, i32 = nullptr, f64 = nullptr, i64 = nullptr;
};
PersistentPlans g_plans;

// FFTW's own sign convention: FFTW_REAL_TO_COMPLEX is the forward transform
// (exponent sign -1). The library's direction argument says 1 for forward,
// so it is mapped here and nowhere else.
fftw_direction toFftw(bool forward) { return forward ? FFTW_REAL_TO_COMPLEX : FFTW_COMPLEX_TO_REAL; }

rfftwnd_plan make2d(int32_t rows, int32_t cols, bool forward) {
    // FFTW_ESTIMATE keeps the plan choice, and so every float, repeatable.
    rfftwnd_plan p = rfftw2d_create_plan(rows, cols, toFftw(forward), FFTW_ESTIMATE | FFTW_IN_PLACE);
    if (p) ++g_livePlans;
    return p;
}

void destroy2d(rfftwnd_plan& p) {
    if (!p) return;
    rfftwnd_destroy_plan(p);
    p = nullptr;
    --g_livePlans;
}

void run2d(rfftwnd_plan p, bool forward, float* data) {
    if (forward)
        rfftwnd_one_real_to_complex(p, reinterpret_cast<fftw_real*>(data), nullptr);
    else
        rfftwnd_one_complex_to_real(p, reinterpret_cast<fftw_complex*>(data), nullptr);
}

}  // namespace

int32_t vask_fft2d(float* plane, int32_t W, int32_t H, int32_t direction, int32_t noScale) {
    const bool forward = direction >= 1;
    rfftwnd_plan p = make2d(H, W, forward);
    if (!p) return -1;
    run2d(p, forward, plane);
    if (!noScale) {
        const float scale = 1.0f / static_cast<float>(W * H);
        const int32_t n = H * (W + 2);
        for (int32_t i = 0; i < n; ++i) plane[i] *= scale;
    }
    destroy2d(p);
    return 0;
}

bool vask_create_persistent_plans() {
    if (g_plans.f32) return true;
    g_plans.f32 = make2d(32, 32, true);
    g_plans.i32 = make2d(32, 32, false);
    g_plans.f64 = make2d(64, 32, true);
    g_plans.i64 = make2d(64, 32, false);
    if (g_plans.f32 && g_plans.i32 && g_plans.f64 && g_plans.i64) return true;
    vask_destroy_persistent_plans();
    return false;
}

void vask_destroy_persistent_plans() {
    destroy2d(g_plans.f32);
    destroy2d(g_plans.i32);
    destroy2d(g_plans.f64);
    destroy2d(g_plans.i64);
}

void vask_fft32_forward(float* cells) { run2d(g_plans.f32, true, cells); }
void vask_fft32_inverse(float* cells) { run2d(g_plans.i32, false, cells); }
void vask_fft64x32_forward(float* plane) { run2d(g_plans.f64, true, plane); }
void vask_fft64x32_inverse(float* plane) { run2d(g_plans.i64, false, plane); }

int32_t vask_live_plans() { return g_livePlans.load(); }

VaskLineTransform::VaskLineTransform(int32_t n, bool forward)
    : plan_(rfftw_create_plan(n, forward ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE)) {
    if (plan_) ++g_livePlans;
}

VaskLineTransform::~VaskLineTransform() {
    if (!plan_) return;
    rfftw_destroy_plan(static_cast<rfftw_plan>(plan_));
    --g_livePlans;
}

void VaskLineTransform::run(float* in, float* out) const {
    rfftw_one(static_cast<rfftw_plan>(plan_), reinterpret_cast<fftw_real*>(in), reinterpret_cast<fftw_real*>(out));
}
