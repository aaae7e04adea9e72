#include <cstring>

#include "core/heap/sharedheap.h"
#include "shared_peer.h"

int peertest::churn(CQVSharedHeap& heap, uint32_t seed, int rounds) {
    uint32_t state = seed;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    struct Live { uint8_t* p; uint32_t bytes; uint8_t fill; };
    Live live[32] = {};
    for (int i = 0; i < rounds; ++i) {
        Live& slot = live[next() % 32];
        if (slot.p) {
            for (uint32_t k = 0; k < slot.bytes; ++k)
                if (slot.p[k] != slot.fill) return 20;  // someone else wrote into our block
            heap.QVLockedFree(slot.p);
            slot.p = nullptr;
        } else {
            slot.bytes = 1 + next() % 700;
            slot.fill = uint8_t(next() | 1);
            slot.p = static_cast<uint8_t*>(heap.QVLockedAlloc(slot.bytes));
            if (slot.p) std::memset(slot.p, slot.fill, slot.bytes);
        }
    }
    for (Live& l : live) {
        if (l.p) heap.QVLockedFree(l.p);
    }
    return 0;
}
