#include "core/queue/sharedmsgqueue.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "core/heap/sharedheap.h"

CQVSharedMsgQueue::CQVSharedMsgQueue(std::u16string_view mutexName, void* root, CQVSharedHeap* heap)
    : m_list(root, heap), m_pHeap(heap) {
    const std::u16string name(mutexName);
    if (QVCreateNamedMutexW(name.c_str(), &m_hMutex) == QV_MUTEX_CREATED) QVReleaseMutex(m_hMutex);
}

CQVSharedMsgQueue::~CQVSharedMsgQueue() { QVCloseHandle(m_hMutex); }

bool CQVSharedMsgQueue::QVPostMsg(QVSharedMsg* msg) {
    if (!msg || !m_hMutex || QVWaitForMutex(m_hMutex) == QV_WAIT_FAILED) return false;
    const bool ok = m_list.AddTail(msg) != nullptr;
    QVReleaseMutex(m_hMutex);
    return ok;
}

QVSharedMsg* CQVSharedMsgQueue::QVGetMsg(void** data) {
    if (data) *data = nullptr;
    if (!m_hMutex || QVWaitForMutex(m_hMutex) == QV_WAIT_FAILED) return nullptr;
    auto* msg = static_cast<QVSharedMsg*>(m_list.RemoveHead());
    QVReleaseMutex(m_hMutex);
    if (!msg) return nullptr;
    // A record must lie whole inside the heap before it is read.
    const uint8_t* end = m_pHeap->LMBase() + m_pHeap->LMTotalSize();
    if (end - reinterpret_cast<const uint8_t*>(msg) < intptr_t{sizeof(QVSharedMsg)}) return nullptr;
    if (data) {
        // The record may lie at any offset the list names: read by bytes.
        uint32_t dataOffset;
        std::memcpy(&dataOffset, reinterpret_cast<const uint8_t*>(msg) + offsetof(QVSharedMsg, dataOffset),
                    sizeof dataOffset);
        *data = m_pHeap->LMOffsetToPtr(dataOffset);
    }
    return msg;
}

void CQVSharedMsgQueue::QVFreeMsg(QVSharedMsg* msg) { m_pHeap->QVLockedFree(msg); }
