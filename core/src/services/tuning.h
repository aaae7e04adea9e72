#pragma once
// Polling intervals and time limits of the services manager, in ms.
#include <cstdint>

namespace svc {

inline constexpr int32_t kReplyPollMs = 5;
inline constexpr int32_t kReplyLimitMs = 1500;
inline constexpr int32_t kDetachPollMs = 10;
inline constexpr int32_t kDetachLimitMs = 5000;
inline constexpr uint32_t kOpenRetrySleepMs = 5000;  // after QV_SENSOR_ACCESS_DENIED
inline constexpr uint32_t kCancelAskIntervalMs = 100;
inline constexpr uint32_t kCancelLimitMs = 60000;
inline constexpr uint32_t kShutdownPollMs = 10;
// Once QVClose asks the managers to stop, every thread of the stack has this
// long, all together, to end.
inline constexpr uint32_t kShutdownLimitMs = 5000;
inline constexpr uint32_t kIdlePollMs = 5;            // services and callback threads
inline constexpr uint32_t kCallbackStopPollMs = 5;
inline constexpr int32_t kFlushPollMs = 5;
inline constexpr int32_t kFlushLimitMs = 10;
inline constexpr int16_t kMinStabilityForOps = 16;    // images below go to the client only
inline constexpr uint16_t kThreadPriority = 50;

}  // namespace svc
