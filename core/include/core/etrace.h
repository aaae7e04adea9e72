#pragma once
// The trace channel: one per process, a slot of shared memory where an
// outside viewer (tools/norvik-trace) reads the lines and sends back which
// modules and levels are traced and whether numbers are written in decimal.
// Nothing is written to a file. Without a slot, or for a level that the
// module's mask excludes, a trace call does nothing, and formats nothing.
//
// Contract for callers:
// - any thread may trace; masks and the decimal flag change under them;
// - text is never a format: QVETraceFormat takes literal formats only
//   (checked at compile time), and outside text (names, paths, replies)
//   goes in as an argument;
// - lines are readable by every account of the stack's group: never trace
//   keys, passwords or template bytes;
// - QVGetETrace() stays valid while the caller's part of the stack holds a
//   reference (QVCreateETrace) that it has not yet released.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/status.h"

// Every file that traces holds its formats to literals.
#pragma GCC diagnostic error "-Wformat-security"
#pragma GCC diagnostic error "-Wformat-nonliteral"

class CQVSharedHeap;
class CQVSharedMsgQueue;
struct QVETraceRoot;
struct QVThreadMsg;

// Trace modules: the first argument of every trace call.
enum : uint32_t {
    QV_TRACE_SERVICES_MGR = 0,
    QV_TRACE_SENSOR_MGR = 1,
    QV_TRACE_OPS_MGR = 2,
    QV_TRACE_AUTO_CAL = 3,
    QV_TRACE_GAIN_CONTROL = 4,
    QV_TRACE_EXTRACTOR = 5,
    QV_TRACE_MATCHER = 6,
    QV_TRACE_HEAP_MGR = 7,
    QV_TRACE_DATABASE_MGR = 8,
    QV_TRACE_CHIP_IO = 9,
};
inline constexpr uint32_t kQVETraceModuleCount = 10;

// Trace levels, one bit each; a call names one.
enum : uint32_t {
    QV_TRACE_FATAL = 0x80000000u,
    QV_TRACE_CRITICAL = 0x40000000u,
    QV_TRACE_WARNING = 0x20000000u,
    QV_TRACE_STATE = 0x10000000u,
    QV_TRACE_API_RESULT = 0x08000000u,
    QV_TRACE_INFO = 0x04000000u,
};
inline constexpr uint32_t kQVETraceLevelCount = 6;
inline constexpr uint32_t kQVETraceDefaultMask = QV_TRACE_FATAL | QV_TRACE_CRITICAL | QV_TRACE_WARNING;

// The viewer's vocabulary: 16-byte NUL-padded names, modules in number
// order, levels from the highest bit down (level i is bit 0x80000000 >> i).
extern const char kQVETraceModuleNames[kQVETraceModuleCount][16];
extern const char kQVETraceLevelNames[kQVETraceLevelCount][16];

class CQVETrace {
public:
    CQVETrace();
    // Deletes the channel: the queues' records stay in the slot for the
    // viewer, the owner text is cleared (the slot is free again).
    ~CQVETrace();
    CQVETrace(const CQVETrace&) = delete;
    CQVETrace& operator=(const CQVETrace&) = delete;

    // Claims the first free slot that can be made, passing over those that
    // cannot: 0; -127 when every slot is taken; -126 when none is left and
    // some of them could not be made.
    QVStatus QVOpenETraceChannel();
    // Applies every waiting control message.
    void QVProcessControlMsgs();

    void QVETrace(uint32_t module, uint32_t level, const char* text);
    // The wide text in 8 bits, 255 bytes at most.
    void QVETraceW(uint32_t module, uint32_t level, const char16_t* text);
    // The value at `value`; nothing is appended when it is null.
    void QVETraceDword(uint32_t module, uint32_t level, const char* text, const uint32_t* value);
    void QVETraceInt(uint32_t module, uint32_t level, const char* text, int32_t value);
    // The message number (the record's first 16 bits), unsigned.
    void QVETraceMsg(uint32_t module, uint32_t level, const char* text, const QVThreadMsg* msg);
    // A status code, printed as its unsigned 16 bits.
    void QVETraceShort(uint32_t module, uint32_t level, const char* text, const int16_t* value);
    void QVETraceByte(uint32_t module, uint32_t level, const char* text, const uint8_t* value);

    // Applies waiting control messages, then says whether a line of this
    // module and level would be written.
    bool QVIsTraced(uint32_t module, uint32_t level);

    bool QVIsActive() const { return m_active.load(std::memory_order_acquire); }
    // The claimed slot's letter, 0 without one.
    char QVSlotLetter() const;
    uint32_t QVGetMask(uint32_t module) const;
    bool QVIsDecimal() const { return m_decimal.load(std::memory_order_relaxed) != 0; }

    // Lines composed, posted, and dropped for want of heap room.
    struct Counts {
        uint64_t composed;
        uint64_t posted;
        uint64_t dropped;
    };
    Counts QVCounts() const;

    // The platform's reports, whose text may be any bytes.
    void QVETraceText(uint32_t module, uint32_t level, std::string_view text);

private:
    friend void QVETraceFormat(uint32_t module, uint32_t level, const char* format, ...);
    friend class QVTracer;

    bool wanted(uint32_t module, uint32_t level) const;
    void traceValue(uint32_t module, uint32_t level, std::string_view text, const uint32_t* value);
    void writeLine(std::string_view text, const uint32_t* value);
    bool controlWaiting() const;
    void applyControlMsg(uint16_t number, uint16_t value, uint32_t parameter);
    QVETraceRoot* root() const;

    std::unique_ptr<CQVSharedHeap> m_heap;
    std::unique_ptr<CQVSharedMsgQueue> m_lineQueue;
    std::unique_ptr<CQVSharedMsgQueue> m_controlQueue;
    int m_slot = -1;
    std::atomic<bool> m_active{false};
    std::atomic<uint32_t> m_decimal{0};
    std::atomic<uint32_t> m_masks[kQVETraceModuleCount];
    std::atomic<uint64_t> m_composed{0};
    std::atomic<uint64_t> m_posted{0};
    std::atomic<uint64_t> m_dropped{0};
};

// The process's channel, created and opened on the first call; each call
// adds a reference. NULL when no slot can be claimed (each is taken or
// cannot be made); then nothing is kept. While the channel
// exists it is the sink of the platform's reports.
CQVETrace* QVCreateETrace();
// Drops one reference; the last one deletes the channel.
void QVReleaseETrace();
// The process's channel, or NULL; takes no reference.
CQVETrace* QVGetETrace();

// Traces through the process's channel, when it exists: the text is
// formatted printf-style into 256 bytes, and only when the line is traced.
void QVETraceFormat(uint32_t module, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// What every part of the stack, and a program, traces through: a tracer
// bound to one module. Each call goes to the process's channel when it
// exists, and composes nothing for a level that the module's mask leaves
// out. A prefix (a class name, say) goes before the text.
class QVTracer {
public:
    explicit constexpr QVTracer(uint32_t module) : m_module(module) {}
    constexpr uint32_t module() const { return m_module; }

    bool traced(uint32_t level) const;
    void text(uint32_t level, const char* text) const;
    void text(uint32_t level, std::string_view prefix, const char* text) const;
    // The text followed by the number, in hexadecimal or decimal as the
    // viewer asks.
    void dword(uint32_t level, const char* text, uint32_t value) const;
    void dword(uint32_t level, std::string_view prefix, const char* text, uint32_t value) const;
    // A status code, as its unsigned 16 bits.
    void status(uint32_t level, const char* text, int16_t status) const;
    void format(uint32_t level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

private:
    uint32_t m_module;
};

// The modules' tracers.
namespace qvtrace {
inline constexpr QVTracer services{QV_TRACE_SERVICES_MGR};
inline constexpr QVTracer sensor{QV_TRACE_SENSOR_MGR};
inline constexpr QVTracer ops{QV_TRACE_OPS_MGR};
inline constexpr QVTracer autoCal{QV_TRACE_AUTO_CAL};
inline constexpr QVTracer gain{QV_TRACE_GAIN_CONTROL};
inline constexpr QVTracer extractor{QV_TRACE_EXTRACTOR};
inline constexpr QVTracer matcher{QV_TRACE_MATCHER};
inline constexpr QVTracer heap{QV_TRACE_HEAP_MGR};
inline constexpr QVTracer database{QV_TRACE_DATABASE_MGR};
inline constexpr QVTracer chipIO{QV_TRACE_CHIP_IO};
}  // namespace qvtrace
