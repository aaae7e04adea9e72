#pragma once
// Tunable constants and registry names of the serial transport.
#include <cstdint>

namespace serial_settings {

inline constexpr const char* kClass = "CQVOSDriverCommIO";

inline constexpr const char16_t* kSensorsKey = u"Software\\Quorvanel\\Norvik\\Sensors";
inline constexpr const char16_t* kBaudRateValue = u"Baud Rate";
inline constexpr uint32_t kDefaultBaudRate = 115200;
inline constexpr uint32_t kFirstPort = 1;
inline constexpr uint32_t kLastPort = 36;

// Reads: milliseconds per 1000 bytes by rate, at least 5 ms.
struct RateTiming {
    uint32_t baudRate;
    uint32_t msPer1000Bytes;
};
inline constexpr RateTiming kFastRates[] = {{230400, 95}, {460800, 48}, {921600, 24}};
inline constexpr uint32_t kReadMsPer1000Bytes = 193;
inline constexpr uint32_t kMinReadTimeoutMs = 5;

// Writes may take 10 ms per byte.
inline constexpr uint32_t kWriteMsPerByte = 10;

}  // namespace serial_settings
