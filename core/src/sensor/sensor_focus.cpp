// The sensor focus: which client's sensor thread drives a shared sensor.
// Clients wait in the block's focus queue, each entry a 4-byte heap block
// holding the owner id; the holder's id is in the block.
#include "core/sensor/sensor_context.h"
#include "core/heap/sharedheap.h"
#include "core/heap/sharedlist.h"
#include "plat/clock.h"
#include "plat/process.h"
#include "core/etrace.h"


namespace {

constexpr uint32_t kFocusPollMs = 10;

bool running(uint32_t id) { return plat::processExists(id); }

uint32_t idOf(const void* entry) { return entry ? *static_cast<const uint32_t*>(entry) : 0; }

}  // namespace

// Holders and waiters whose thread has ended are dropped, so that a crashed
// client never keeps the others from the sensor.
void CQVSensorContext::QVRemoveEndedFocusOwners() {
    void* position = m_pFocusQueue->GetHeadPosition();
    while (position) {
        void* node = position;
        void* entry = m_pFocusQueue->GetNext(position);
        const uint32_t id = idOf(entry);
        if (id == m_ownerId || (id != 0 && running(id))) continue;
        m_pFocusQueue->RemoveAt(node);
        m_pContextHeap->QVLockedFree(entry);
        qvtrace::services.text(QV_TRACE_WARNING, "CQVSensorContext: removed a focus waiter whose thread has ended.");
    }
    const uint32_t holder = m_pBlock->focusHolder;
    if (holder != 0 && holder != m_ownerId && !running(holder)) {
        m_pBlock->focusHolder = 0;
        qvtrace::services.text(QV_TRACE_WARNING, "CQVSensorContext: removed a focus holder whose thread has ended.");
    }
}

bool CQVSensorContext::QVOtherClientWaits() const {
    void* position = m_pFocusQueue->GetHeadPosition();
    while (position)
        if (idOf(m_pFocusQueue->GetNext(position)) != m_ownerId) return true;
    return false;
}

QVStatus CQVSensorContext::QVAcquireSensorFocus(const std::function<bool()>& keepWaiting) {
    if (m_focusHeld.load()) return QV_OK;
    if (!m_pBlock || !QVLockBlocks()) return QV_FUNCTION_FAILED;
    auto* entry = static_cast<uint32_t*>(m_pContextHeap->QVLockedAlloc(sizeof(uint32_t)));
    if (entry) *entry = m_ownerId;
    const bool queued = entry && m_pFocusQueue->AddTail(entry);
    if (!queued && entry) m_pContextHeap->QVLockedFree(entry);
    QVUnlockBlocks();
    if (!queued) return QV_OUT_OF_MEMORY;

    // The mutex is free between polls, so the holder can give the focus up.
    for (;;) {
        if (!QVLockBlocks()) return QV_FUNCTION_FAILED;
        QVRemoveEndedFocusOwners();
        void* head = m_pFocusQueue->GetHeadData();
        if (idOf(head) == m_ownerId && (m_pBlock->focusHolder == 0 || m_pBlock->focusHolder == m_ownerId)) {
            m_pFocusQueue->RemoveHead();
            m_pContextHeap->QVLockedFree(head);
            m_pBlock->focusHolder = m_ownerId;
            m_focusHeld = true;
            QVUnlockBlocks();
            return QV_OK;
        }
        if (!keepWaiting()) {
            QVLeaveFocusQueue();
            QVUnlockBlocks();
            return QV_FUNCTION_FAILED;
        }
        QVUnlockBlocks();
        plat::sleepMs(kFocusPollMs);
    }
}

void CQVSensorContext::QVLeaveFocusQueue() {
    for (void* position = m_pFocusQueue->GetHeadPosition(); position != nullptr;) {
        void* node = position;
        void* entry = m_pFocusQueue->GetNext(position);
        if (idOf(entry) != m_ownerId) continue;
        m_pFocusQueue->RemoveAt(node);
        m_pContextHeap->QVLockedFree(entry);
        return;
    }
}

bool CQVSensorContext::QVHeldExclusivelyElsewhere() {
    if (!m_pBlock || m_accessMode == QV_ACCESS_EXCLUSIVE || !QVLockBlocks()) return false;
    QVRemoveEndedFocusOwners();
    const uint32_t holder = m_pBlock->focusHolder;
    const bool held = m_pBlock->accessMode == QV_ACCESS_EXCLUSIVE && holder != 0 && holder != m_ownerId;
    QVUnlockBlocks();
    return held;
}

void CQVSensorContext::QVReleaseSensorFocus() {
    if (!m_focusHeld.load() || !m_pBlock || !QVLockBlocks()) return;
    if (m_pBlock->focusHolder == m_ownerId) m_pBlock->focusHolder = 0;
    m_focusHeld = false;
    QVUnlockBlocks();
}

QVStatus CQVSensorContext::QVArbitrateSensorFocus() {
    if (!m_pBlock || !QVLockBlocks()) return QV_FUNCTION_FAILED;
    QVRemoveEndedFocusOwners();
    QVStatus result = QV_OK;
    if (m_focusHeld.load()) {
        // An exclusive client's transactions are never cut short by the
        // unrestricted clients that may share its sensor.
        if (QVOtherClientWaits() && m_accessMode != QV_ACCESS_EXCLUSIVE) {
            if (m_pBlock->focusHolder == m_ownerId) m_pBlock->focusHolder = 0;
            m_focusHeld = false;
            result = QV_FOCUS_GIVEN_UP;
        }
    } else if (m_pBlock->focusHolder != 0 || !m_pFocusQueue->IsEmpty()) {
        result = QV_FOCUS_ELSEWHERE;
    } else {
        m_pBlock->focusHolder = m_ownerId;
        m_focusHeld = true;
        result = QV_FOCUS_TAKEN;
    }
    QVUnlockBlocks();
    return result;
}
