#include "core/etrace.h"

#include <cstring>

#include "core/trace/etrace_slot.h"
#include "core/messages.h"
#include "core/thread/qvthreadmsg.h"
#include "core/heap/sharedheap.h"
#include "core/queue/sharedmsgqueue.h"
#include "etrace/owner_text.h"
#include "plat/process.h"
#include "etrace/trace_line.h"
#include "etrace/tuning.h"
#include "plat/clock.h"
#include "plat/text.h"

namespace {

// Set while this thread works on the slot heap. A report raised meanwhile
// (a damaged heap block met in the middle of an allocation) comes back
// through the platform's sink; tracing it then would work on the heap from
// inside its own walk, so it is dropped.
thread_local bool t_inHeap = false;

struct HeapWork {
    HeapWork() { t_inHeap = true; }
    ~HeapWork() { t_inHeap = false; }
};

}  // namespace

CQVETrace::CQVETrace() {
    for (auto& mask : m_masks) mask.store(kQVETraceDefaultMask, std::memory_order_relaxed);
}

CQVETrace::~CQVETrace() {
    if (!m_heap) return;
    m_heap->QVLockHeap();
    m_lineQueue.reset();
    m_controlQueue.reset();
    std::memset(root()->owner, 0, kQVETraceOwnerSize);
    m_heap->QVUnlockHeap();
    m_heap->QVReleaseSharedMemory();
}

QVETraceRoot* CQVETrace::root() const { return static_cast<QVETraceRoot*>(m_heap->QVMemory()); }

char CQVETrace::QVSlotLetter() const { return QVIsActive() ? QVETraceSlotLetter(m_slot) : '\0'; }

uint32_t CQVETrace::QVGetMask(uint32_t module) const {
    return module < kQVETraceModuleCount ? m_masks[module].load(std::memory_order_relaxed) : 0;
}

CQVETrace::Counts CQVETrace::QVCounts() const {
    return {m_composed.load(std::memory_order_relaxed), m_posted.load(std::memory_order_relaxed),
            m_dropped.load(std::memory_order_relaxed)};
}

QVStatus CQVETrace::QVOpenETraceChannel() {
    if (QVIsActive()) return QV_OK;
    // A slot that cannot be made (another account's object, a damaged heap)
    // is passed over like a taken one: it must not cost the process its trace.
    bool unusable = false;
    for (int slot = 0; slot < kQVETraceSlotCount; ++slot) {
        const std::string mutexName = QVETraceMutexName(slot);
        auto heap = std::make_unique<CQVSharedHeap>();
        if (heap->QVCreateSharedMemory(QVETraceHeapName(slot).c_str(), kQVSharedEtraceHeapSize,
                                       kQVSharedEtraceHeapRoot, mutexName.c_str(), false) != QV_OK ||
            !heap->QVLockHeap()) {
            unusable = true;
            continue;
        }

        auto* slotRoot = static_cast<QVETraceRoot*>(heap->QVMemory());
        if (!QVETraceSlotIsFree(*slotRoot)) {
            heap->QVUnlockHeap();
            continue;  // the heap is released here, and the next letter tried
        }

        // Both queues take the slot's mutex, shared with the viewer.
        const std::u16string queueMutex = plat::toWide(mutexName);
        auto lines = std::make_unique<CQVSharedMsgQueue>(queueMutex, &slotRoot->lineQueue, heap.get());
        auto control = std::make_unique<CQVSharedMsgQueue>(queueMutex, &slotRoot->controlQueue, heap.get());
        if (!lines->QVIsValid() || !control->QVIsValid()) {
            heap->QVUnlockHeap();
            unusable = true;
            continue;
        }
        etrace::makeOwnerText(slotRoot->owner, plat::commandLine(), plat::processId(),
                              QVIsDecimal());
        heap->QVUnlockHeap();

        m_heap = std::move(heap);
        m_lineQueue = std::move(lines);
        m_controlQueue = std::move(control);
        m_slot = slot;
        m_active.store(true, std::memory_order_release);
        return QV_OK;
    }
    return unusable ? QV_INITALIZE_FAILED : QV_FUNCTION_FAILED;
}

// A look at the control queue's head without the mutex, so that a call
// whose level is masked off costs no lock. A stale answer only moves a
// control message to the next call.
bool CQVETrace::controlWaiting() const {
    return std::atomic_ref<int32_t>(root()->controlQueue.head).load(std::memory_order_acquire) != 0;
}

void CQVETrace::QVProcessControlMsgs() {
    if (t_inHeap || !QVIsActive() || !controlWaiting()) return;
    const HeapWork work;
    for (int i = 0; i < etrace::kMaxControlMsgsPerPass; ++i) {
        QVSharedMsg* record = m_controlQueue->QVGetMsg();
        if (!record) return;
        QVSharedMsg msg;
        std::memcpy(&msg, record, sizeof msg);
        m_controlQueue->QVFreeMsg(record);
        applyControlMsg(msg.number, msg.value, msg.parameter);
    }
}

void CQVETrace::applyControlMsg(uint16_t number, uint16_t value, uint32_t parameter) {
    if (number == QV_ETRACE_SET_MASK && value < kQVETraceModuleCount)
        m_masks[value].store(parameter, std::memory_order_relaxed);
    else if (number == QV_ETRACE_SET_DECIMAL)
        m_decimal.store(parameter != 0, std::memory_order_relaxed);
}

bool CQVETrace::wanted(uint32_t module, uint32_t level) const {
    return module < kQVETraceModuleCount && QVIsActive() &&
           (m_masks[module].load(std::memory_order_relaxed) & level) != 0;
}

bool CQVETrace::QVIsTraced(uint32_t module, uint32_t level) {
    if (t_inHeap) return false;
    QVProcessControlMsgs();
    return wanted(module, level);
}

void CQVETrace::writeLine(std::string_view text, const uint32_t* value) {
    if (t_inHeap) return;
    const HeapWork work;
    // A slot mutex taken over from a dead owner is reported from inside this
    // wait, and dropped like any report raised here.
    if (!m_heap->QVLockHeap()) return;
    bool posted = false;
    if (m_heap->LMGetFreeBytes() >= etrace::kMinFreeBytes) {
        char line[etrace::kLineSize];
        const uint32_t length = etrace::composeLine(line, plat::tickCount(), QVIsDecimal(), text, value);
        m_composed.fetch_add(1, std::memory_order_relaxed);

        auto* shared = static_cast<char*>(m_heap->LMCalloc(1, length + 1));
        void* record = shared ? m_heap->LMAlloc(sizeof(QVSharedMsg)) : nullptr;
        if (shared && !record) {
            // Give the viewer a moment to free what it has read.
            m_heap->QVUnlockHeap();
            plat::sleepMs(etrace::kRecordRetryMs);
            if (!m_heap->QVLockHeap()) {
                // The heap cannot be touched without its mutex: the line
                // stays allocated rather than being freed unguarded.
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            record = m_heap->LMAlloc(sizeof(QVSharedMsg));
        }
        if (record) {
            std::memcpy(shared, line, length);
            const QVSharedMsg msg{QV_ETRACE_LINE, 0, 0, m_heap->LMPtrToOffset(shared)};
            std::memcpy(record, &msg, sizeof msg);
            posted = m_lineQueue->QVPostMsg(static_cast<QVSharedMsg*>(record));
            if (!posted) m_heap->LMFree(record);
        }
        if (shared && !posted) m_heap->LMFree(shared);
    }
    m_heap->QVUnlockHeap();
    (posted ? m_posted : m_dropped).fetch_add(1, std::memory_order_relaxed);
}

void CQVETrace::traceValue(uint32_t module, uint32_t level, std::string_view text, const uint32_t* value) {
    if (QVIsTraced(module, level)) writeLine(text, value);
}

void CQVETrace::QVETraceText(uint32_t module, uint32_t level, std::string_view text) {
    traceValue(module, level, text, nullptr);
}

void CQVETrace::QVETrace(uint32_t module, uint32_t level, const char* text) {
    traceValue(module, level, text ? text : "", nullptr);
}

void CQVETrace::QVETraceW(uint32_t module, uint32_t level, const char16_t* text) {
    if (!QVIsTraced(module, level)) return;
    char narrow[etrace::kLineSize] = "";
    if (text) plat::wideToNarrow(narrow, sizeof narrow, std::u16string_view(text, plat::wideLength(text, sizeof narrow)));
    writeLine(narrow, nullptr);
}

void CQVETrace::QVETraceDword(uint32_t module, uint32_t level, const char* text, const uint32_t* value) {
    if (!QVIsTraced(module, level)) return;
    uint32_t bits = 0;
    if (value) std::memcpy(&bits, value, sizeof bits);
    writeLine(text ? text : "", value ? &bits : nullptr);
}

void CQVETrace::QVETraceInt(uint32_t module, uint32_t level, const char* text, int32_t value) {
    if (!QVIsTraced(module, level)) return;
    const auto bits = static_cast<uint32_t>(value);
    writeLine(text ? text : "", &bits);
}

void CQVETrace::QVETraceMsg(uint32_t module, uint32_t level, const char* text, const QVThreadMsg* msg) {
    if (!QVIsTraced(module, level)) return;
    const uint32_t bits = msg ? msg->number : 0;
    writeLine(text ? text : "", msg ? &bits : nullptr);
}

void CQVETrace::QVETraceShort(uint32_t module, uint32_t level, const char* text, const int16_t* value) {
    if (!QVIsTraced(module, level)) return;
    const uint32_t bits = value ? static_cast<uint16_t>(*value) : 0;
    writeLine(text ? text : "", value ? &bits : nullptr);
}

void CQVETrace::QVETraceByte(uint32_t module, uint32_t level, const char* text, const uint8_t* value) {
    if (!QVIsTraced(module, level)) return;
    const uint32_t bits = value ? *value : 0;
    writeLine(text ? text : "", value ? &bits : nullptr);
}
