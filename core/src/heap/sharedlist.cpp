#include "core/heap/sharedlist.h"

#include <atomic>
#include <cstring>

#include "core/heap/sharedheap.h"

namespace {

QVSharedListNode loadNode(const uint8_t* at) {
    QVSharedListNode n;
    std::memcpy(&n, at, sizeof n);
    return n;
}

void storeNode(uint8_t* at, const QVSharedListNode& n) { std::memcpy(at, &n, sizeof n); }

}  // namespace

// The root's words are atomic, so that a look at the head without the lock
// (a queue's "anything waiting?") reads a whole word written under it.
QVSharedListRoot CQVSharedList::loadRoot() const {
    auto* words = reinterpret_cast<int32_t*>(m_pRoot);
    return {std::atomic_ref<int32_t>(words[0]).load(std::memory_order_relaxed),
            std::atomic_ref<int32_t>(words[1]).load(std::memory_order_relaxed)};
}

void CQVSharedList::storeRoot(const QVSharedListRoot& root) {
    auto* words = reinterpret_cast<int32_t*>(m_pRoot);
    std::atomic_ref<int32_t>(words[1]).store(root.tail, std::memory_order_release);
    std::atomic_ref<int32_t>(words[0]).store(root.head, std::memory_order_release);
}

void* CQVSharedList::OffsetToPtr(int32_t offset) const {
    if (offset == 0 || !m_pHeap->LMIsValid()) return nullptr;
    const auto at = reinterpret_cast<intptr_t>(m_pRoot) + offset;
    const auto base = reinterpret_cast<intptr_t>(m_pHeap->LMBase());
    if (at < base || at >= base + intptr_t{m_pHeap->LMTotalSize()}) return nullptr;
    return reinterpret_cast<void*>(at);
}

int32_t CQVSharedList::PtrToOffset(const void* address) const {
    if (!address || !m_pHeap->LMIsValid()) return 0;
    const auto at = reinterpret_cast<intptr_t>(address);
    const auto base = reinterpret_cast<intptr_t>(m_pHeap->LMBase());
    if (at < base || at >= base + intptr_t{m_pHeap->LMTotalSize()}) return 0;
    return static_cast<int32_t>(at - reinterpret_cast<intptr_t>(m_pRoot));
}

// A node the list may follow: a whole node inside the heap.
uint8_t* CQVSharedList::nodeAt(int32_t offset) const {
    auto* at = static_cast<uint8_t*>(OffsetToPtr(offset));
    if (!at) return nullptr;
    const uint8_t* end = m_pHeap->LMBase() + m_pHeap->LMTotalSize();
    return end - at >= intptr_t{sizeof(QVSharedListNode)} ? at : nullptr;
}

void* CQVSharedList::AddTail(void* data) {
    const int32_t dataOffset = PtrToOffset(data);
    if (data && dataOffset == 0) return nullptr;  // not in this heap: no offset can name it
    QVSharedListRoot root = loadRoot();
    uint8_t* tail = root.tail ? nodeAt(root.tail) : nullptr;
    if (root.tail && !tail) return nullptr;  // a damaged tail link is never written through

    auto* node = static_cast<uint8_t*>(m_pHeap->QVLockedAlloc(sizeof(QVSharedListNode)));
    if (!node) return nullptr;
    const int32_t nodeOffset = PtrToOffset(node);
    storeNode(node, QVSharedListNode{0, root.tail, dataOffset});
    if (tail) {
        QVSharedListNode t = loadNode(tail);
        t.next = nodeOffset;
        storeNode(tail, t);
    } else {
        root.head = nodeOffset;
    }
    root.tail = nodeOffset;
    storeRoot(root);
    return node;
}

void CQVSharedList::RemoveAt(void* node) {
    const int32_t offset = PtrToOffset(node);
    uint8_t* at = nodeAt(offset);
    if (!at) return;
    const QVSharedListNode n = loadNode(at);
    QVSharedListRoot root = loadRoot();
    if (root.head == offset) {
        root.head = n.next;
    } else if (uint8_t* prev = nodeAt(n.previous)) {
        QVSharedListNode p = loadNode(prev);
        p.next = n.next;
        storeNode(prev, p);
    }
    if (root.tail == offset) {
        root.tail = n.previous;
    } else if (uint8_t* next = nodeAt(n.next)) {
        QVSharedListNode x = loadNode(next);
        x.previous = n.previous;
        storeNode(next, x);
    }
    storeRoot(root);
    m_pHeap->QVLockedFree(node);
}

void* CQVSharedList::RemoveHead() {
    uint8_t* head = nodeAt(loadRoot().head);
    if (!head) return nullptr;
    void* data = OffsetToPtr(loadNode(head).data);
    RemoveAt(head);
    return data;
}

void* CQVSharedList::GetHeadData() const {
    const uint8_t* head = nodeAt(loadRoot().head);
    return head ? OffsetToPtr(loadNode(head).data) : nullptr;
}

bool CQVSharedList::IsEmpty() const { return loadRoot().head == 0; }

int32_t CQVSharedList::GetCount() const {
    // A damaged list may loop: no heap holds more nodes than this.
    const int32_t most = int32_t(m_pHeap->LMTotalSize() / sizeof(QVSharedListNode));
    int32_t count = 0;
    for (const uint8_t* n = nodeAt(loadRoot().head); n && count < most; n = nodeAt(loadNode(n).next)) ++count;
    return count;
}

void* CQVSharedList::GetHeadPosition() const { return nodeAt(loadRoot().head); }

void* CQVSharedList::GetNext(void*& position) const {
    if (!position) return nullptr;
    const QVSharedListNode n = loadNode(static_cast<const uint8_t*>(position));
    position = nodeAt(n.next);
    return OffsetToPtr(n.data);
}

void* CQVSharedList::GetAt(const void* node) const {
    const uint8_t* at = nodeAt(PtrToOffset(node));
    return at ? OffsetToPtr(loadNode(at).data) : nullptr;
}
