#pragma once
// Tunable constants and registry names of the USB driver transport.
#include <cstdint>

namespace usb_settings {

// Setting: the maker's USB vendor id ("USB Vendor ID" under the Sensors key
// of HKLM); the emulated boards report the same default.
inline constexpr const char16_t* kVendorIdValue = u"USB Vendor ID";
inline constexpr uint16_t kDefaultMakerVendorId = 0x1F2A;

inline constexpr uint16_t kFirmwareProductId = 0xAFE3;
inline constexpr uint16_t kSlowReadProductId = 0xAFD1;

inline constexpr const char16_t* kDefaultDeviceName = u"\\\\.\\QLUSB-0";
inline constexpr const char16_t* kProbeNamePrefix = u"\\\\.\\QLUSB-";
inline constexpr uint32_t kProbeIndexCount = 36;  // "0"-"9", "A"-"Z"

// Pauses of the open, in ms.
inline constexpr uint32_t kAfterOpenMs = 50;
inline constexpr uint32_t kAfterFailedInitMs = 250;
inline constexpr uint32_t kAfterInitMs = 10;
inline constexpr uint16_t kDefaultPowerUpDelayMs = 35;

// Command words of IOCTL_QLUSB_WRITE.
inline constexpr uint32_t kCommandRegisters = 2;
inline constexpr uint32_t kCommandPower = 4;

// Reads: 36 ms per 1000 bytes, at least 15 ms (35 ms on the slow board);
// polled in 1 ms steps.
inline constexpr uint32_t kReadMsPer1000Bytes = 36;
inline constexpr uint32_t kMinReadTimeoutMs = 15;
inline constexpr uint32_t kSlowBoardMinReadTimeoutMs = 35;
inline constexpr uint32_t kReadPollMs = 1;

inline constexpr uint32_t kSlowLinkChipType = 0xAF010B02;
inline constexpr uint32_t kSlowLinkSpeed = 750000;
inline constexpr uint32_t kLinkSpeed = 4194304;

// Registry.
inline constexpr const char16_t* kSensorsKey = u"Software\\Quorvanel\\Norvik\\Sensors";
inline constexpr const char16_t* kServicesKey = u"System\\CurrentControlSet\\Services";
inline constexpr const char16_t* kEnumKey = u"System\\CurrentControlSet\\Enum";
inline constexpr const char16_t* kMainServices[3] = {u"QLUSBDRV", u"QLTLXUSB", u"QLPROUSB"};
inline constexpr const char16_t* kFallbackServices[6] = {u"JRWIMAGE", u"USBIMAGEDRV", u"QLWVDRV",
                                                         u"QVPCCDRV", u"QVBNXQLM",    u"QVBNXREX"};

}  // namespace usb_settings
