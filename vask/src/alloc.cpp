#include "alloc.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int64_t> g_failIn{0};
std::atomic<bool> g_failed{false};
std::atomic<int64_t> g_live{0};

// True when this allocation is the armed one.
bool armedFailure() {
    int64_t n = g_failIn.load(std::memory_order_relaxed);
    while (n > 0)
        if (g_failIn.compare_exchange_weak(n, n - 1)) return n == 1;
    return false;
}

}  // namespace

extern "C" void* vask_malloc(size_t size) {
    if (armedFailure()) {
        g_failed = true;
        return nullptr;
    }
    void* p = std::malloc(size > 0 ? size : 1);
    if (p) ++g_live;
    return p;
}

extern "C" void vask_free(void* p) {
    if (!p) return;
    --g_live;
    std::free(p);
}

void vask_fail_allocation(int64_t n) {
    g_failed = false;
    g_failIn = n > 0 ? n : 0;
}

bool vask_allocation_failed() { return g_failed; }

int64_t vask_live_allocations() { return g_live; }
