// A second process for the shared-heap tests. Commands:
//   peer <free bytes>    attach to the test heap, check the parent's list
//                        element, post a reply on the shared queue
//   lay-and-leave        lay the test heap, mark its root, allocate, exit
//   die-laying <file>    take the heap mutex, make the section, scribble
//                        over it, write <file>, and wait to be killed
//   die-damaging <file>  attach to the test heap, take its mutex, damage
//                        its control record, write <file>, and wait to be
//                        killed
//   churn <seed>         random allocations and frees, each block filled
//                        and checked, while another process does the same
// Exit status 0 is success; each failed check has its own status.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"
#include "core/queue/sharedmsgqueue.h"
#include "plat/clock.h"
#include "plat/named_mapping.h"
#include "plat/named_mutex.h"
#include "shared_peer.h"

namespace {

int peer(uint32_t expectedFree) {
    // Map something first so this view is unlikely to land where the parent's did.
    bool existed = false;
    auto spacer = plat::NamedMapping::createOrOpen("QVTestSpacer", 3 * 4096 * 7, plat::Security::Default, existed);
    void* spacerView = spacer ? spacer->map() : nullptr;

    CQVSharedHeap heap;
    if (heap.QVCreateSharedMemory(peertest::kHeap, peertest::kTotal, peertest::kRoot, peertest::kMutex, false) != QV_OK)
        return 10;
    if (!heap.QVExisted()) return 11;
    if (heap.LMGetFreeBytes() != expectedFree) return 12;
    CQVSharedList list(heap.LMBase() + peertest::kListRoot, &heap);
    heap.QVLockHeap();
    const char* head = static_cast<const char*>(list.GetHeadData());
    const bool sameList = head && std::strcmp(head, peertest::kParentText) == 0;
    heap.QVUnlockHeap();
    if (!sameList) return 13;

    CQVSharedMsgQueue queue(peertest::kQueueMutex, heap.LMBase() + peertest::kQueueRoot, &heap);
    auto* text = static_cast<char*>(heap.QVLockedAlloc(64));
    auto* msg = static_cast<QVSharedMsg*>(heap.QVLockedAlloc(sizeof(QVSharedMsg)));
    if (!text || !msg) return 14;
    std::snprintf(text, 64, "%s%p", peertest::kReplyPrefix, heap.QVMemory());
    *msg = QVSharedMsg{peertest::kReplyNumber, 7, 1234, heap.LMPtrToOffset(text)};
    if (!queue.QVPostMsg(msg)) return 15;
    if (spacerView) plat::NamedMapping::unmap(spacerView);
    return 0;
}

int layAndLeave() {
    CQVSharedHeap heap;
    if (heap.QVCreateSharedMemory(peertest::kHeap, peertest::kTotal, peertest::kRoot, peertest::kMutex, false) != QV_OK)
        return 10;
    if (heap.QVExisted()) return 11;
    std::memset(heap.LMBase(), 0x11, peertest::kRoot);
    return heap.QVLockedAlloc(5000) ? 0 : 14;
}

int dieLaying(const char* readyFile) {
    bool created = false;
    auto mutex = plat::NamedMutex::createOrOpen(peertest::kMutex, plat::Security::StackWide, created);
    if (!mutex) return 10;
    if (!created) mutex->wait();
    bool existed = false;
    auto mapping = plat::NamedMapping::createOrOpen(peertest::kHeap, peertest::kTotal, plat::Security::StackWide, existed);
    void* view = mapping ? mapping->map() : nullptr;
    if (!view) return 11;
    std::memset(view, 0x5A, peertest::kTotal);  // a heap half laid, then the process dies
    std::ofstream(readyFile) << "ready\n";
    for (;;) plat::systemClock().sleep(1000);
}

int dieDamaging(const char* readyFile) {
    CQVSharedHeap heap;
    if (heap.QVCreateSharedMemory(peertest::kHeap, peertest::kTotal, peertest::kRoot, peertest::kMutex, false) != QV_OK)
        return 10;
    if (!heap.QVExisted() || !heap.QVLockHeap()) return 11;
    // A writer killed in the middle of the heap's first block.
    std::memset(heap.LMBase() + peertest::kRoot, 0x5A, 16);
    std::ofstream(readyFile) << "ready\n";
    for (;;) plat::systemClock().sleep(1000);
}

int churnPeer(uint32_t seed) {
    CQVSharedHeap heap;
    if (heap.QVCreateSharedMemory(peertest::kHeap, peertest::kTotal, peertest::kRoot, peertest::kMutex, false) != QV_OK)
        return 10;
    return peertest::churn(heap, seed, peertest::kChurnRounds);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "peer" && argc > 2) return peer(uint32_t(std::stoul(argv[2])));
    if (command == "lay-and-leave") return layAndLeave();
    if (command == "die-laying" && argc > 2) return dieLaying(argv[2]);
    if (command == "die-damaging" && argc > 2) return dieDamaging(argv[2]);
    if (command == "churn" && argc > 2) return churnPeer(uint32_t(std::stoul(argv[2])));
    return 2;
}
