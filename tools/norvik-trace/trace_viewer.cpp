#include "trace_viewer.h"

#include <algorithm>
#include <cstring>

#include "core/trace/etrace_slot.h"
#include "core/messages.h"
#include "core/heap/sharedheap.h"
#include "core/queue/sharedmsgqueue.h"
#include "plat/text.h"

namespace norviktrace {
namespace {

// Lines taken from one slot in one pass, so that a busy owner cannot
// starve the others.
constexpr std::size_t kMaxLinesPerSlotPass = 4096;
// Whether a claimed slot's owner still lives is asked only every so many
// passes: it costs a system call and a file read.
constexpr uint64_t kOwnerCheckPasses = 50;

}  // namespace

struct TraceViewer::Slot {
    int index;
    CQVSharedHeap heap;
    std::unique_ptr<CQVSharedMsgQueue> lines;
    std::unique_ptr<CQVSharedMsgQueue> control;
    std::string rawOwner;  // the owner text as last read
    std::string owner;     // the live owner as last reported; empty when free
    std::string lastOwner; // the last live owner, which lines left behind after it are shown with

    char letter() const { return QVETraceSlotLetter(index); }
    QVETraceRoot* root() { return static_cast<QVETraceRoot*>(heap.QVMemory()); }
    bool attached() const { return lines != nullptr; }
};

TraceViewer::TraceViewer(Settings settings, std::string_view letters) : m_settings(settings) {
    for (int i = 0; i < kQVETraceSlotCount; ++i) {
        if (!letters.empty() && letters.find(QVETraceSlotLetter(i)) == std::string_view::npos) continue;
        auto slot = std::make_unique<Slot>();
        slot->index = i;
        m_slots.push_back(std::move(slot));
    }
}

TraceViewer::~TraceViewer() = default;

int TraceViewer::attach() {
    int attached = 0;
    for (auto& slot : m_slots) {
        if (!slot->attached()) {
            const std::string mutexName = QVETraceMutexName(slot->index);
            if (slot->heap.QVCreateSharedMemory(QVETraceHeapName(slot->index).c_str(), kQVSharedEtraceHeapSize,
                                                kQVSharedEtraceHeapRoot, mutexName.c_str(), false) != QV_OK)
                continue;
            const std::u16string queueMutex = plat::toWide(mutexName);
            auto lines = std::make_unique<CQVSharedMsgQueue>(queueMutex, &slot->root()->lineQueue, &slot->heap);
            auto control = std::make_unique<CQVSharedMsgQueue>(queueMutex, &slot->root()->controlQueue, &slot->heap);
            if (!lines->QVIsValid() || !control->QVIsValid()) {
                slot->heap.QVReleaseSharedMemory();
                continue;
            }
            slot->lines = std::move(lines);
            slot->control = std::move(control);
        }
        ++attached;
    }
    return attached;
}

std::size_t TraceViewer::poll(const EventSink& sink, std::size_t maxLines) {
    ++m_passes;
    std::size_t lines = 0;
    for (auto& slot : m_slots) {
        if (!slot->attached()) continue;
        pollOwner(*slot, sink);
        lines += drainLines(*slot, sink, maxLines - lines);
    }
    return lines;
}

void TraceViewer::pollOwner(Slot& slot, const EventSink& sink) {
    if (!slot.heap.QVLockHeap()) return;
    std::string raw = QVETraceOwner(*slot.root());
    const bool changed = raw != slot.rawOwner;
    const bool free = (changed || m_passes % kOwnerCheckPasses == 1) ? QVETraceSlotIsFree(*slot.root())
                                                                    : slot.owner.empty();
    slot.heap.QVUnlockHeap();

    slot.rawOwner = std::move(raw);
    std::string owner = free ? std::string() : slot.rawOwner;
    if (owner == slot.owner) return;
    if (!slot.owner.empty()) sink({Event::Kind::Released, slot.letter(), slot.owner, {}});
    slot.owner = std::move(owner);
    if (slot.owner.empty()) return;
    slot.lastOwner = slot.owner;
    sink({Event::Kind::Claimed, slot.letter(), slot.owner, {}});
    sendSettings(slot);
}

std::size_t TraceViewer::drainLines(Slot& slot, const EventSink& sink, std::size_t maxLines) {
    std::size_t count = 0;
    while (count < std::min(maxLines, kMaxLinesPerSlotPass)) {
        void* data = nullptr;
        QVSharedMsg* record = slot.lines->QVGetMsg(&data);
        if (!record) break;
        QVSharedMsg msg;
        std::memcpy(&msg, record, sizeof msg);

        std::string text;
        slot.heap.QVLockHeap();
        if (data && slot.heap.LMValidatePointer(data) == QV_OK) {
            // Bounded by the line limit and by the heap's end, NUL or not.
            const auto* at = static_cast<const char*>(data);
            const auto* heapEnd = reinterpret_cast<const char*>(slot.heap.LMBase() + slot.heap.LMTotalSize());
            const std::size_t most = std::min<std::size_t>(kQVETraceOwnerSize - 1, heapEnd - at);
            const void* nul = std::memchr(at, 0, most);
            text.assign(at, nul ? static_cast<const char*>(nul) - at : most);
            slot.heap.LMFree(data);
        }
        slot.heap.LMFree(record);
        slot.heap.QVUnlockHeap();

        if (msg.number != QV_ETRACE_LINE) continue;
        const std::string& owner = !slot.lastOwner.empty() ? slot.lastOwner : slot.rawOwner;
        sink({Event::Kind::Line, slot.letter(), owner, std::move(text)});
        ++count;
    }
    return count;
}

void TraceViewer::sendSettings(Slot& slot) {
    for (uint32_t module = 0; module < kQVETraceModuleCount; ++module)
        if (const auto& mask = m_settings.masks[module])
            send(slot, QV_ETRACE_SET_MASK, static_cast<uint16_t>(module), *mask);
    if (m_settings.decimal) send(slot, QV_ETRACE_SET_DECIMAL, 0, *m_settings.decimal ? 1 : 0);
}

bool TraceViewer::send(Slot& slot, uint16_t number, uint16_t value, uint32_t parameter) {
    void* record = slot.heap.QVLockedCalloc(1, sizeof(QVSharedMsg));
    if (!record) return false;
    const QVSharedMsg msg{number, value, parameter, 0};
    std::memcpy(record, &msg, sizeof msg);
    if (slot.control->QVPostMsg(static_cast<QVSharedMsg*>(record))) return true;
    slot.heap.QVLockedFree(record);
    return false;
}

}  // namespace norviktrace
