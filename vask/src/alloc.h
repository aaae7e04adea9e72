// Every allocation of the library's own code goes through vask_malloc (FFTW
// keeps its own), so that a test can fail the n-th one and count what is
// still held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "vask/vask.h"

// Standard allocator over vask_malloc: a failed allocation throws
// std::bad_alloc, which every entry point turns into its failure status.
template <class T>
struct VaskAllocator {
    using value_type = T;
    VaskAllocator() = default;
    template <class U>
    VaskAllocator(const VaskAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* p = vask_malloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { vask_free(p); }
    template <class U>
    bool operator==(const VaskAllocator<U>&) const {
        return true;
    }
};

template <class T>
using VaskVector = std::vector<T, VaskAllocator<T>>;

struct VaskFree {
    template <class T>
    void operator()(T* p) const {
        p->~T();
        vask_free(p);
    }
};

template <class T>
using VaskPtr = std::unique_ptr<T, VaskFree>;

// A value-initialised T on the library's heap, or null.
template <class T>
VaskPtr<T> vask_make() {
    void* p = vask_malloc(sizeof(T));
    return VaskPtr<T>(p ? new (p) T() : nullptr);
}

// Test seam. After vask_fail_allocation(n) with n > 0 the n-th allocation
// from then on fails (once); 0 turns it off. Thread-safe, and off unless a
// test sets it.
void vask_fail_allocation(int64_t n);
// Whether the armed failure has happened since it was set.
bool vask_allocation_failed();
// Allocations made and not yet freed, for leak checks.
int64_t vask_live_allocations();
