#include "core/heap/ptrlist.h"

#include <new>

CQVPtrList::~CQVPtrList() { RemoveAll(); }

QVPtrNode* CQVPtrList::AddHead(void* data) {
    auto* node = new (std::nothrow) QVPtrNode{m_pHead, nullptr, data};
    if (!node) return nullptr;
    if (m_pHead) m_pHead->previous = node;
    else m_pTail = node;
    m_pHead = node;
    return node;
}

QVPtrNode* CQVPtrList::AddTail(void* data) {
    auto* node = new (std::nothrow) QVPtrNode{nullptr, m_pTail, data};
    if (!node) return nullptr;
    if (m_pTail) m_pTail->next = node;
    else m_pHead = node;
    m_pTail = node;
    return node;
}

void* CQVPtrList::RemoveHead() {
    if (!m_pHead) return nullptr;
    void* data = m_pHead->data;
    RemoveAt(m_pHead);
    return data;
}

void* CQVPtrList::RemoveTail() {
    if (!m_pTail) return nullptr;
    void* data = m_pTail->data;
    RemoveAt(m_pTail);
    return data;
}

void CQVPtrList::RemoveAt(QVPtrNode* node) {
    if (!node) return;
    if (node == m_pHead) m_pHead = node->next;
    else node->previous->next = node->next;
    if (node == m_pTail) m_pTail = node->previous;
    else node->next->previous = node->previous;
    delete node;
}

void CQVPtrList::RemoveAll() {
    while (m_pHead) {
        QVPtrNode* next = m_pHead->next;
        delete m_pHead;
        m_pHead = next;
    }
    m_pTail = nullptr;
}

int32_t CQVPtrList::GetCount() const {
    int32_t count = 0;
    for (const QVPtrNode* n = m_pHead; n; n = n->next) ++count;
    return count;
}

void* CQVPtrList::GetNext(QVPtrNode*& position) const {
    if (!position) return nullptr;
    void* data = position->data;
    position = position->next;
    return data;
}
