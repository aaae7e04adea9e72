#pragma once
// The platform's report channel for events that the stack traces: an
// abandoned mutex taken over, a thread priority or an object's access that
// could not be set. The core's trace channel installs itself as the sink;
// without a sink, fatal, critical and warning reports go to stderr.
#include <cstdint>
#include <functional>
#include <string_view>

namespace plat {

// Module numbers and level bits of the stack's trace channel that the
// platform reports under.
inline constexpr uint32_t kLogModuleServices = 0;
inline constexpr uint32_t kLogModuleHeap = 7;

inline constexpr uint32_t kLogFatal = 0x80000000u;
inline constexpr uint32_t kLogCritical = 0x40000000u;
inline constexpr uint32_t kLogWarning = 0x20000000u;
inline constexpr uint32_t kLogInfo = 0x04000000u;

// Called from whichever thread reports; must be safe to call concurrently.
using LogSink = std::function<void(uint32_t module, uint32_t level, std::string_view text)>;

// Replaces the sink (an empty function restores stderr). A report that is
// being delivered while the sink changes still goes to the old sink.
void setLogSink(LogSink sink);

void log(uint32_t module, uint32_t level, std::string_view text);

// The system error code of the calling thread's last failed platform call,
// as GetLastError gives it (an errno value here); 0 when none is known.
int lastError();
void setLastError(int error);

}  // namespace plat
