// The block list of the context heap: finding, making and releasing a
// sensor's block, and the clients counted in it.
#include <algorithm>
#include <cstring>

#include "block_record.h"
#include "core/sensor/sensor_context.h"
#include "core/servicesmgr.h"
#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"
#include "plat/process.h"
#include "plat/text.h"
#include "core/etrace.h"


namespace {

// Whether the owner of an id still runs: a thread id names its thread to
// the same lookup as a process id.
bool running(uint32_t id) { return plat::processExists(id); }

std::size_t nameLength(const char16_t* name) { return plat::wideLength(name, QV_MAX_SENSOR_NAME_CHARS + 1); }

template <class Each>
void forEach(const CQVSharedList& list, Each each) {
    void* position = list.GetHeadPosition();
    while (position) {
        void* node = position;
        void* data = list.GetNext(position);
        each(node, data);
    }
}

// What a block must hold to be used as it stands.
bool isSound(const QVSensorContextBlock& block) {
    const QVSensorParams& p = block.params;
    return block.openCount >= 0 && block.accessMode >= 0 && block.accessMode <= 3 &&
           nameLength(p.friendlyName) <= QV_MAX_SENSOR_NAME_CHARS &&
           strnlen(p.pdcFileDir, QV_MAX_PDC_DIR_BYTES) < QV_MAX_PDC_DIR_BYTES && p.pdcLevel <= 2 &&
           (p.controlRecordLength == 0 || p.controlRecordLength == QV_CONTROL_RECORD_BYTES);
}

}  // namespace

QVStatus CQVSensorContext::QVAttachContextHeap() {
    if (m_pContextHeap) return QV_OK;
    auto heap = std::make_unique<CQVSharedHeap>();
    const QVStatus made = heap->QVCreateSharedMemory(kQVSharedSensorContextHeap, kQVSharedSensorContextHeapSize,
                                                     kQVSharedSensorContextHeapRoot, kQVSharedSensorContextHeapMutex,
                                                     false);
    if (made != QV_OK) return made;
    // A handle of our own on the heap's mutex tells us when it comes abandoned.
    QVHANDLE mutex = nullptr;
    const QVStatus opened = QVCreateNamedMutex(kQVSharedSensorContextHeapMutex, &mutex);
    if (opened == QV_FUNCTION_FAILED) return QV_SHARED_MEMORY_FAILED;
    if (opened == QV_MUTEX_CREATED) QVReleaseMutex(mutex);
    m_hBlockMutex = mutex;
    m_pBlockList = std::make_unique<CQVSharedList>(heap->QVMemory(), heap.get());
    m_pContextHeap = std::move(heap);
    return QV_OK;
}

bool CQVSensorContext::QVLockBlocks() {
    if (!m_hBlockMutex) return false;
    const uint32_t wait = QVWaitForMutex(m_hBlockMutex);
    if (wait == QV_WAIT_FAILED) return false;
    if (wait == QV_WAIT_ABANDONED) QVCheckBlocksAfterAbandon();
    return true;
}

void CQVSensorContext::QVUnlockBlocks() { QVReleaseMutex(m_hBlockMutex); }

// The owner of the mutex died in the middle of an update: blocks whose
// clients have all ended go; a block that is no longer sound gets the
// defaults and its parameters are read again at its next open.
void CQVSensorContext::QVCheckBlocksAfterAbandon() {
    qvtrace::services.text(QV_TRACE_WARNING, "CQVSensorContext: the sensor context heap's mutex was abandoned; checking every block.");
    forEach(*m_pBlockList, [&](void* node, void* data) {
        if (!data || m_pContextHeap->LMValidatePointer(data) != QV_OK) {
            m_pBlockList->RemoveAt(node);
            return;
        }
        auto* block = static_cast<QVSensorContextBlock*>(data);
        QVRemoveEndedClients(block);
        if (block->openCount == 0 && block != m_pBlock) {
            qvtrace::services.text(QV_TRACE_WARNING, "CQVSensorContext: removed a sensor block whose clients have all ended.");
            m_pBlockList->RemoveAt(node);
            QVFreeBlock(block);
            return;
        }
        if (isSound(*block)) return;
        qvtrace::services.text(QV_TRACE_WARNING, "CQVSensorContext: a damaged sensor block is rebuilt from the registry.");
        QVSensorParams& p = block->params;
        p.friendlyName[QV_MAX_SENSOR_NAME_CHARS] = 0;
        QVSetDefaultSensorParams(p);
        p.controlRecordLength = 0;
        std::memset(&p.controlRecord, 0, sizeof p.controlRecord + sizeof block->latestImage);
        p.controlRecord.dwVersion = kQVControlRecordVersion;
        QVRecountClients(block);
        QVExtrasOf(block).flags |= kQVBlockReloadParams;
    });
}

QVSensorContextBlock* CQVSensorContext::QVFindOpenSensor(const char16_t* name) {
    const std::size_t length = nameLength(name);
    QVSensorContextBlock* found = nullptr;
    forEach(*m_pBlockList, [&](void*, void* data) {
        if (found || !data || m_pContextHeap->LMValidatePointer(data) != QV_OK) return;
        auto* block = static_cast<QVSensorContextBlock*>(data);
        const char16_t* blockName = block->params.friendlyName;
        if (nameLength(blockName) == length && std::equal(name, name + length, blockName)) found = block;
    });
    qvtrace::services.text(QV_TRACE_INFO, found ? "CQVSensorContext::QVFindOpenSensor() Sensor context block found."
                              : "CQVSensorContext::QVFindOpenSensor() Sensor context block not found.");
    return found;
}

QVSensorContextBlock* CQVSensorContext::AllocateNewSensorMemBlock(uint32_t accessMode) {
    auto* record = static_cast<QVSensorBlockRecord*>(m_pContextHeap->QVLockedAlloc(sizeof(QVSensorBlockRecord)));
    if (!record) {
        qvtrace::services.text(QV_TRACE_CRITICAL, "CQVSensorContext::AllocateNewSensorMemBlock() Failed to allocate a Sensor context block!!!");
        return nullptr;
    }
    std::memset(record, 0, sizeof *record);
    QVSensorContextBlock* block = &record->block;
    QVSetDefaultSensorParams(block->params);
    block->accessMode = static_cast<int32_t>(accessMode);
    if (!m_pBlockList->AddTail(block) || !QVAddClient(block, accessMode)) {
        QVFreeBlock(block);
        return nullptr;
    }
    QVJoinBlock(block);
    return block;
}

void CQVSensorContext::QVJoinBlock(QVSensorContextBlock* block) {
    m_pBlock = block;
    m_pFocusQueue = std::make_unique<CQVSharedList>(&block->focusQueue, m_pContextHeap.get());
}

// Frees a block that is off the list, with what its lists still hold.
void CQVSensorContext::QVFreeBlock(QVSensorContextBlock* block) {
    forEach(*m_pBlockList, [&](void* node, void* data) {
        if (data == block) m_pBlockList->RemoveAt(node);
    });
    for (QVSharedListRoot* root : {&block->focusQueue, &block->savedSetList, &QVExtrasOf(block).clients}) {
        CQVSharedList list(root, m_pContextHeap.get());
        while (!list.IsEmpty()) m_pContextHeap->QVLockedFree(list.RemoveHead());
    }
    m_pContextHeap->QVLockedFree(block);
}

bool CQVSensorContext::QVAddClient(QVSensorContextBlock* block, uint32_t accessMode) {
    auto* client = static_cast<QVSensorClient*>(m_pContextHeap->QVLockedAlloc(sizeof(QVSensorClient)));
    if (!client) return false;
    *client = {m_ownerId, plat::processId(), accessMode};
    CQVSharedList clients(&QVExtrasOf(block).clients, m_pContextHeap.get());
    if (!clients.AddTail(client)) {
        m_pContextHeap->QVLockedFree(client);
        return false;
    }
    block->openCount = clients.GetCount();
    m_accessMode = accessMode;
    return true;
}

void CQVSensorContext::QVRemoveEndedClients(QVSensorContextBlock* block) {
    CQVSharedList clients(&QVExtrasOf(block).clients, m_pContextHeap.get());
    bool removed = false;
    forEach(clients, [&](void* node, void* data) {
        const auto* client = static_cast<const QVSensorClient*>(data);
        if (client && running(client->processId)) return;
        clients.RemoveAt(node);
        m_pContextHeap->QVLockedFree(data);
        removed = true;
    });
    if (!removed) return;
    qvtrace::services.text(QV_TRACE_WARNING, "CQVSensorContext: removed the clients of a process that has ended.");
    QVRecountClients(block);
}

// The open count and access mode of the clients there are: exclusive when
// one of them is, else shared when one is, else unrestricted when any is.
void CQVSensorContext::QVRecountClients(QVSensorContextBlock* block) {
    CQVSharedList clients(&QVExtrasOf(block).clients, m_pContextHeap.get());
    int32_t mode = 0;
    forEach(clients, [&](void*, void* data) {
        const auto requested = static_cast<const QVSensorClient*>(data)->accessMode;
        if (requested == QV_ACCESS_EXCLUSIVE) mode = QV_ACCESS_EXCLUSIVE;
        else if (requested == QV_ACCESS_SHARED && mode != QV_ACCESS_EXCLUSIVE) mode = QV_ACCESS_SHARED;
        else if (requested == QV_ACCESS_UNRESTRICTED && mode == 0) mode = QV_ACCESS_UNRESTRICTED;
    });
    block->openCount = clients.GetCount();
    block->accessMode = mode;
}

QVStatus CQVSensorContext::QVValidateSensorAccess(uint32_t accessMode, bool commit) {
    if (!m_pBlock) return QV_FUNCTION_FAILED;
    QVRemoveEndedClients(m_pBlock);
    const QVSensorAccess access = QVCheckSensorAccess(accessMode, m_pBlock->accessMode);
    if (access.refusal) qvtrace::services.text(QV_TRACE_WARNING, access.refusal);
    if (access.status != QV_OK || !commit) return access.status;
    if (!QVAddClient(m_pBlock, accessMode)) return QV_OUT_OF_MEMORY;
    m_pBlock->accessMode = access.mode;
    return QV_OK;
}

bool CQVSensorContext::QVTakeReloadMark() {
    uint32_t& flags = QVExtrasOf(m_pBlock).flags;
    const bool marked = flags & kQVBlockReloadParams;
    flags &= ~kQVBlockReloadParams;
    return marked;
}

void CQVSensorContext::QVReleaseSensorMemBlock() {
    if (!m_pBlock) return;
    QVReleaseSensorFocus();
    if (!QVLockBlocks()) return;
    QVSensorContextBlock* block = m_pBlock;
    // Our own queue entries go with us (a focus wait never ended).
    forEach(*m_pFocusQueue, [&](void* node, void* data) {
        if (data && *static_cast<const uint32_t*>(data) == m_ownerId) {
            m_pFocusQueue->RemoveAt(node);
            m_pContextHeap->QVLockedFree(data);
        }
    });
    CQVSharedList clients(&QVExtrasOf(block).clients, m_pContextHeap.get());
    bool removed = false;
    forEach(clients, [&](void* node, void* data) {
        const auto* client = static_cast<const QVSensorClient*>(data);
        if (removed || !client || client->ownerId != m_ownerId || client->processId != plat::processId()) return;
        clients.RemoveAt(node);
        m_pContextHeap->QVLockedFree(data);
        removed = true;
    });
    QVRecountClients(block);
    QVRemoveEndedClients(block);
    if (block->openCount == 0) {
        if (m_opened && m_pHWCommIO) {
            block->params.controlRecordLength = QV_CONTROL_RECORD_BYTES;
            // An unnamed sensor stays unnamed in the registry.
            if (!m_openedByName) std::fill(std::begin(block->params.friendlyName), std::end(block->params.friendlyName), u'\0');
            m_pHWCommIO->QVStoreSensorParams(&block->params);
        }
        QVFreeBlock(block);
        if (m_pHWCommIO) m_pHWCommIO->QVChangeHWSensorPowerState(true);
    }
    m_pFocusQueue.reset();
    m_pBlock = nullptr;
    m_accessMode = 0;
    QVUnlockBlocks();
}
