#pragma once
// The maker's USB identity, as the boards report it and the USB transport
// expects it. An installation may set another vendor id: the DWORD
// "USB Vendor ID" under HKLM "Software\Quorvanel\Norvik\Sensors".
#include <cstdint>

namespace qvlink {

inline constexpr uint16_t kDefaultMakerVendorId = 0x1F2A;
inline constexpr const char16_t* kMakerVendorIdKey = u"Software\\Quorvanel\\Norvik\\Sensors";
inline constexpr const char16_t* kMakerVendorIdValue = u"USB Vendor ID";

// The board that runs only after its firmware has been downloaded.
inline constexpr uint16_t kFirmwareProductId = 0xAFE3;

}  // namespace qvlink
