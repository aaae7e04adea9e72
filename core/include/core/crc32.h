#pragma once
// CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, register
// preset to 0xFFFFFFFF, no final XOR. The value of a buffer is Reset() then
// Update() over it; the check value of "123456789" is 0x0376E6E7.
#include <cstdint>

class CQVCrc32 {
public:
    CQVCrc32();
    virtual ~CQVCrc32() = default;

    // Sets the register to 0xFFFFFFFF and returns the value it had.
    uint32_t Reset();
    // Feeds `length` bytes; a length of 0 or less leaves the register as it is.
    uint32_t Update(const void* bytes, int32_t length);

    uint32_t Value() const { return m_register; }

private:
    uint32_t m_register;
};
