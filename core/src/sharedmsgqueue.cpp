#include "core/sharedmsgqueue.h"

#include "core/sharedheap.h"
#include "plat/named_mutex.h"
#include "plat/text.h"

CQVSharedMsgQueue::CQVSharedMsgQueue(std::u16string_view mutexName, void* root, CQVSharedHeap* heap)
    : m_list(root, heap), m_pHeap(heap) {
    bool created = false;
    // Other processes of the stack post to this queue: stack-wide, as the heap.
    m_mutex = plat::NamedMutex::createOrOpen(plat::toNarrow(mutexName), plat::Security::StackWide, created);
    if (m_mutex && created) m_mutex->release();
}

CQVSharedMsgQueue::~CQVSharedMsgQueue() = default;

bool CQVSharedMsgQueue::QVPostMsg(QVSharedMsg* msg) {
    if (!msg || !m_mutex || m_mutex->wait() == plat::NamedMutex::Wait::Failed) return false;
    const bool ok = m_list.AddTail(msg) != nullptr;
    m_mutex->release();
    return ok;
}

QVSharedMsg* CQVSharedMsgQueue::QVGetMsg(void** data) {
    if (data) *data = nullptr;
    if (!m_mutex || m_mutex->wait() == plat::NamedMutex::Wait::Failed) return nullptr;
    auto* msg = static_cast<QVSharedMsg*>(m_list.RemoveHead());
    m_mutex->release();
    if (!msg) return nullptr;
    // A record must lie whole inside the heap before it is read.
    const uint8_t* end = m_pHeap->LMBase() + m_pHeap->LMTotalSize();
    if (end - reinterpret_cast<const uint8_t*>(msg) < intptr_t{sizeof(QVSharedMsg)}) return nullptr;
    if (data) *data = m_pHeap->LMOffsetToPtr(msg->dataOffset);
    return msg;
}

void CQVSharedMsgQueue::QVFreeMsg(QVSharedMsg* msg) { m_pHeap->QVLockedFree(msg); }
