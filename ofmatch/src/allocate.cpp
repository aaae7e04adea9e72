#include "ofmatch/allocate.h"

#include <cstdlib>

#include "allocation_seam.h"

#ifdef OFMATCH_ALLOCATION_SEAM

#include <atomic>

namespace {

std::atomic<int64_t> g_asked{0};
std::atomic<int64_t> g_failAt{-1};
std::atomic<int64_t> g_held{0};

void* Track(void* block) {
    if (block != nullptr) ++g_held;
    return block;
}

bool Refused() { return g_asked++ == g_failAt.load(); }

}  // namespace

namespace ofm::seam {

void FailAllocation(int64_t n) {
    g_asked = 0;
    g_failAt = n;
}
int64_t AllocationsAsked() { return g_asked.load(); }
int64_t BlocksHeld() { return g_held.load(); }

}  // namespace ofm::seam

namespace ofm {

void* Allocate(size_t bytes) { return Refused() ? nullptr : Track(std::malloc(bytes)); }
void* AllocateZeroed(size_t count, size_t size) { return Refused() ? nullptr : Track(std::calloc(count, size)); }
void Release(void* block) {
    if (block != nullptr) --g_held;
    std::free(block);
}

}  // namespace ofm

#else

namespace ofm {

void* Allocate(size_t bytes) { return std::malloc(bytes); }
void* AllocateZeroed(size_t count, size_t size) { return std::calloc(count, size); }
void Release(void* block) { std::free(block); }

}  // namespace ofm

#endif
