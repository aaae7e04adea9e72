#pragma once
// A message queue between processes: a shared list of QVSharedMsg records
// in a shared heap, guarded by a named mutex of its own. Records come from
// the heap and go back to it (QVFreeMsg). The queue mutex is taken before
// the heap mutex; it may be the heap's own mutex (recursive).
#include <cstdint>
#include <string_view>

#include "core/thread/qvthread.h"
#include "core/heap/sharedlist.h"

// The record of a shared queue, byte-exact in shared memory. `dataOffset`
// is measured from the heap's first block (QLHeap::LMPtrToOffset); the
// address it stands for in the receiving process is handed out beside the
// record, never stored in it.
struct QVSharedMsg {
    uint16_t number;
    uint16_t value;
    uint32_t parameter;
    uint32_t dataOffset;
};
static_assert(sizeof(QVSharedMsg) == 12);

class CQVSharedMsgQueue {
public:
    CQVSharedMsgQueue(std::u16string_view mutexName, void* root, CQVSharedHeap* heap);
    // Closes the mutex handle; records stay in shared memory.
    ~CQVSharedMsgQueue();

    bool QVIsValid() const { return m_hMutex != nullptr; }

    // Appends a record allocated from the heap; false when it cannot be linked.
    bool QVPostMsg(QVSharedMsg* msg);
    // The head record or null; `data` (when given) receives this process's
    // address of the record's data, null when it has none or it lies outside
    // the heap. The record may lie at any offset, aligned or not: read it
    // by bytes (memcpy), never through the pointer's type.
    QVSharedMsg* QVGetMsg(void** data = nullptr);
    void QVFreeMsg(QVSharedMsg* msg);

private:
    CQVSharedList m_list;
    CQVSharedHeap* m_pHeap;
    QVHANDLE m_hMutex = nullptr;
};
