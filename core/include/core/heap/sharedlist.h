#pragma once
// A doubly linked list whose root and nodes live in a shared heap, linked
// by offsets, so that every process walks the same list wherever it maps
// the heap. Every offset is measured from the root's own address (it may be
// negative) and 0 means none; an element's data must lie in the same heap.
//
// Contract: the list takes no lock for its links. Callers that share it
// hold the heap mutex (or the queue mutex of a shared queue) around every
// call; node allocation and freeing take the heap mutex themselves. Every
// offset read from shared memory is checked to lie inside the heap before
// it is followed; a walk that meets a bad link stops there. The root lies
// 4-byte aligned (as every heap record does) and its two words are atomic:
// a look at the head without the lock gives a stale answer at worst.
#include <cstdint>

class CQVSharedHeap;

struct QVSharedListRoot {
    int32_t head;
    int32_t tail;
};
static_assert(sizeof(QVSharedListRoot) == 8);

struct QVSharedListNode {
    int32_t next;
    int32_t previous;
    int32_t data;
};
static_assert(sizeof(QVSharedListNode) == 12);

class CQVSharedList {
public:
    CQVSharedList(void* root, CQVSharedHeap* heap) : m_pRoot(static_cast<uint8_t*>(root)), m_pHeap(heap) {}
    // The list stays in shared memory.
    ~CQVSharedList() = default;

    // Links a new node at the tail and returns it; null when the heap is full
    // or `data` does not lie in the heap.
    void* AddTail(void* data);
    // Unlinks and frees the first node; returns its data, null when empty.
    void* RemoveHead();
    void RemoveAt(void* node);  // null does nothing
    void* GetHeadData() const;

    bool IsEmpty() const;
    int32_t GetCount() const;
    void* GetHeadPosition() const;
    void* GetNext(void*& position) const;
    void* GetAt(const void* node) const;

    // Root-relative offset <-> address; 0 and null map onto each other, and
    // anything outside the heap maps to 0 / null.
    void* OffsetToPtr(int32_t offset) const;
    int32_t PtrToOffset(const void* address) const;

private:
    uint8_t* nodeAt(int32_t offset) const;
    QVSharedListRoot loadRoot() const;
    void storeRoot(const QVSharedListRoot& root);

    uint8_t* m_pRoot;
    CQVSharedHeap* m_pHeap;
};
