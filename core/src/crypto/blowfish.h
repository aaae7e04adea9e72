#pragma once
// Blowfish, 16 rounds, ECB on 8-byte blocks (halves big-endian), with the
// standard initial tables. The stack only deciphers old template records with
// it; enciphering exists for the key schedule and the reference vectors.
#include <cstddef>
#include <cstdint>

#include "core/status.h"

class QVBlowfish {
public:
    // `keyLength` is 1 to 56 bytes; longer keys use their first 56.
    QVBlowfish(const uint8_t* key, std::size_t keyLength);

    void EncipherBlock(uint8_t block[8]) const;
    void DecipherBlock(uint8_t block[8]) const;
    // Deciphers whole blocks in place; a length that is not a multiple of 8 is
    // refused with QV_INVALID_PARAMETER and nothing is changed.
    QVStatus Decipher(uint8_t* buffer, int32_t length) const;

private:
    uint32_t F(uint32_t x) const;
    void Encipher(uint32_t& left, uint32_t& right) const;
    void Decipher(uint32_t& left, uint32_t& right) const;

    uint32_t m_p[18];
    uint32_t m_s[4][256];
};

inline constexpr std::size_t kQVOldRecordKeyBytes = 5;

// The cipher keyed with the old-record key, scheduled once per process on the
// first call (thread-safe). Every caller passes selector 0; any other selector,
// or key material that cannot be had, gives nullptr.
const QVBlowfish* QVOldRecordCipher(int32_t selector);
