#include "context.h"

#include <atomic>

VaskContext& vask_context() {
    static VaskContext ctx;
    return ctx;
}

namespace {

std::atomic<bool> g_inUse{false};
std::atomic<int64_t> g_overlaps{0};
thread_local int32_t t_depth = 0;  // entry points of this thread now running

VaskGeometry sensor96() {
    VaskGeometry g;
    g.rawW = g.rawH = 96;
    g.cropW = g.cropH = 144;
    g.fgFloor = 12.0f;
    g.gridN = 4;
    g.gridOrigin = 26;
    g.gridStep = 15;
    return g;
}

VaskGeometry sensor128() {
    VaskGeometry g;
    g.rawW = g.rawH = 128;
    g.cropW = g.cropH = 128;
    g.fgFloor = 30.0f;
    g.gridN = 5;
    g.gridOrigin = 22;
    g.gridStep = 13;
    return g;
}

}  // namespace

VaskCallGuard::VaskCallGuard() {
    if (t_depth == 0) {
        bool idle = false;
        if (!g_inUse.compare_exchange_strong(idle, true, std::memory_order_acquire)) {
            ++g_overlaps;
            return;
        }
    }
    ++t_depth;
    entered_ = true;
}

VaskCallGuard::~VaskCallGuard() {
    if (entered_ && --t_depth == 0) g_inUse.store(false, std::memory_order_release);
}

int64_t vask_overlapping_calls() { return g_overlaps; }

bool vask_lookup_sensor(int32_t sensorType, VaskGeometry& out) {
    // The codes other than 24 and 101 never reach the library in this system;
    // they take the geometry of the type of their range.
    if (sensorType >= 0 && sensorType <= 33)
        out = sensor96();
    else if (sensorType >= 100 && sensorType <= 111)
        out = sensor128();
    else
        return false;
    out.sensorType = sensorType;
    out.rawCount = out.rawW * out.rawH;
    out.W = out.H = 96;
    out.blockCols = 15;
    out.blockRows = 16;
    out.centring = 0;
    out.fgFactor = 0.35f;
    out.fgCap = 90.0f;
    out.residualFactor = 0.75f;
    return true;
}

bool vask_part_sizes(int32_t kind, const VaskGeometry& g, VaskPartSizes& out) {
    switch (kind) {
        case 0:
            out.part2 = g.W * g.H / 4;
            out.part3 = 0;
            break;
        case 1:
            out.part2 = 836;
            out.part3 = 0;
            break;
        case 2:
            out.part2 = 284;
            out.part3 = 0;
            break;
        case 3:
            out.part2 = 284;
            out.part3 = 2004;
            break;
        default: return false;
    }
    out.header = 64;
    out.total = out.header + out.part2 + out.part3;
    return true;
}
