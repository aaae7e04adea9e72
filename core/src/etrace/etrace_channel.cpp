// The process-wide channel: {channel, reference count}, and the platform's
// report sink while the channel exists.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "core/etrace.h"
#include "etrace/tuning.h"
#include "plat/log.h"

namespace {

std::mutex g_mutex;
std::shared_ptr<CQVETrace> g_channel;  // guarded by g_mutex
int g_references = 0;                  // guarded by g_mutex
bool g_closesAtExit = false;           // guarded by g_mutex
std::atomic<CQVETrace*> g_current{nullptr};

// Reports may come from any thread, and one may still be on its way while
// the channel goes: the sink holds the channel only for the one report.
void installReportSink(const std::shared_ptr<CQVETrace>& channel) {
    plat::setLogSink([weak = std::weak_ptr<CQVETrace>(channel)](uint32_t module, uint32_t level,
                                                               std::string_view text) {
        if (auto live = weak.lock()) live->QVETraceText(module, level, text);
    });
}

// Hands the channel over for deletion and stops the reports; g_mutex held.
std::shared_ptr<CQVETrace> detachChannel() {
    plat::setLogSink({});
    g_current.store(nullptr, std::memory_order_release);
    g_references = 0;
    return std::move(g_channel);
}

// A process that leaves with the channel open must close it while the
// platform's tables of mappings and mutexes, which it still uses, exist.
// Static destruction may tear those down first; an exit handler registered
// once they all exist runs before any of them goes.
void closeAtExit() {
    std::unique_lock lock(g_mutex);
    if (!g_channel) return;
    const std::shared_ptr<CQVETrace> last = detachChannel();
    lock.unlock();
}

}  // namespace

CQVETrace* QVCreateETrace() {
    std::lock_guard lock(g_mutex);
    if (!g_channel) {
        auto channel = std::make_shared<CQVETrace>();
        if (channel->QVOpenETraceChannel() != QV_OK) return nullptr;
        g_channel = channel;
        g_current.store(channel.get(), std::memory_order_release);
        installReportSink(channel);
        g_references = 1;
        if (!g_closesAtExit) g_closesAtExit = std::atexit(closeAtExit) == 0;
        channel->QVETrace(QV_TRACE_SERVICES_MGR, QV_TRACE_STATE, "QVServices: Etrace created");
        return channel.get();
    }
    ++g_references;
    return g_channel.get();
}

void QVReleaseETrace() {
    std::shared_ptr<CQVETrace> last;
    {
        std::lock_guard lock(g_mutex);
        if (g_references == 0 || --g_references > 0) return;
        last = detachChannel();
    }
    // Deleted here, or by a report still being delivered once it is done.
    last.reset();
}

CQVETrace* QVGetETrace() { return g_current.load(std::memory_order_acquire); }

void QVETraceFormat(uint32_t module, uint32_t level, const char* format, ...) {
    CQVETrace* channel = QVGetETrace();
    if (!channel || !format || !channel->QVIsTraced(module, level)) return;
    char text[etrace::kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    channel->writeLine(text, nullptr);
}

bool QVTracer::traced(uint32_t level) const {
    CQVETrace* channel = QVGetETrace();
    return channel && channel->QVIsTraced(m_module, level);
}

void QVTracer::text(uint32_t level, const char* text) const {
    if (CQVETrace* channel = QVGetETrace()) channel->QVETrace(m_module, level, text);
}

void QVTracer::text(uint32_t level, std::string_view prefix, const char* text) const {
    CQVETrace* channel = QVGetETrace();
    if (channel && channel->QVIsTraced(m_module, level))
        channel->QVETrace(m_module, level, (std::string(prefix) + (text ? text : "")).c_str());
}

void QVTracer::dword(uint32_t level, const char* text, uint32_t value) const {
    if (CQVETrace* channel = QVGetETrace()) channel->QVETraceDword(m_module, level, text, &value);
}

void QVTracer::dword(uint32_t level, std::string_view prefix, const char* text, uint32_t value) const {
    CQVETrace* channel = QVGetETrace();
    if (channel && channel->QVIsTraced(m_module, level))
        channel->QVETraceDword(m_module, level, (std::string(prefix) + (text ? text : "")).c_str(), &value);
}

void QVTracer::status(uint32_t level, const char* text, int16_t status) const {
    if (CQVETrace* channel = QVGetETrace()) channel->QVETraceShort(m_module, level, text, &status);
}

void QVTracer::format(uint32_t level, const char* format, ...) const {
    CQVETrace* channel = QVGetETrace();
    if (!channel || !format || !channel->QVIsTraced(m_module, level)) return;
    char text[etrace::kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    channel->writeLine(text, nullptr);
}
