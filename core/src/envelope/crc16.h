#pragma once
// CRC-16/ARC (reflected polynomial 0xA001, register preset to 0, no final
// XOR), a nibble at a time from a 16-entry table. It guards the old template
// records; the check value of "123456789" is 0xBB3D.
#include <cstddef>
#include <cstdint>

uint16_t QVCrc16Arc(const uint8_t* bytes, std::size_t length);
