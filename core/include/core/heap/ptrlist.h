#pragma once
// A doubly linked list of untyped pointers. It owns its nodes, never the
// data. It takes no lock: callers lock when the list is shared.
#include <cstdint>

struct QVPtrNode {
    QVPtrNode* next;
    QVPtrNode* previous;
    void* data;
};

class CQVPtrList {
public:
    CQVPtrList() = default;
    virtual ~CQVPtrList();
    CQVPtrList(const CQVPtrList&) = delete;
    CQVPtrList& operator=(const CQVPtrList&) = delete;

    // Link a new node at that end and return it; null when no node can be had.
    QVPtrNode* AddHead(void* data);
    QVPtrNode* AddTail(void* data);
    // Unlink the end node and return its data; null when empty.
    void* RemoveHead();
    void* RemoveTail();
    void RemoveAt(QVPtrNode* node);  // null does nothing
    void RemoveAll();

    bool IsEmpty() const { return m_pHead == nullptr; }
    int32_t GetCount() const;
    QVPtrNode* GetHeadPosition() const { return m_pHead; }
    // The node's data; moves `position` to the next node (null at the end).
    void* GetNext(QVPtrNode*& position) const;
    void* GetAt(const QVPtrNode* node) const { return node ? node->data : nullptr; }

protected:
    QVPtrNode* m_pHead = nullptr;
    QVPtrNode* m_pTail = nullptr;
};
