#pragma once
// What the shared-heap process tests and their helper process agree on.
#include <cstdint>

class CQVSharedHeap;

namespace peertest {

inline constexpr char kHeap[] = "QVSharedAGCMonitorHeap";
inline constexpr char kMutex[] = "QVTestAGCMonitorHeapMutex";
inline constexpr uint32_t kTotal = 524288;
inline constexpr uint32_t kRoot = 16;
inline constexpr uint32_t kListRoot = 0;   // two roots in the root area
inline constexpr uint32_t kQueueRoot = 8;
inline constexpr char16_t kQueueMutex[] = u"QVTestAGCMonitorQueueMutex";
inline constexpr char kParentText[] = "hello from the parent";
inline constexpr char kReplyPrefix[] = "reply from view ";
inline constexpr uint16_t kReplyNumber = 8192;
inline constexpr int kChurnRounds = 200000;

// Random allocations and frees on `heap`, every live block filled with its
// own byte and checked before it is freed: 0, or 20 when a block was
// overwritten by another allocation.
int churn(CQVSharedHeap& heap, uint32_t seed, int rounds);

}  // namespace peertest
