#pragma once
// The key object: key selection from the installation's key table, AES-256
// ECB enciphering in place, the item forms that use the process-wide override
// key pair, pixel modulation and log-text scrambling.
#include <cstdint>
#include <memory>

#include "core/aes.h"
#include "core/status.h"

// Key selection. The table offset of a key id is the low 12 bits of
// (id XOR mask) for an ordinary id, or of the tick count for the reserved id
// (which equals the mask). Offset 0 is never handed out: its effective id
// would be the reserved id itself, which selects a fresh key and could never
// select the same key again; offset 1 stands in for it.
uint32_t QVKeyOffsetFor(uint32_t keyId, uint32_t keyMask, uint32_t tickCount);
// The 32 bytes of key material at `offset`: eight 32-bit words, read
// little-endian from the table, each XORed with the mask, stored little-endian.
void QVKeyMaterialAt(const uint8_t* table, uint32_t offset, uint32_t keyMask, uint8_t out[kQVAes256KeyBytes]);

class CQVKrypto {
public:
    CQVKrypto();
    ~CQVKrypto();
    CQVKrypto(const CQVKrypto&) = delete;
    CQVKrypto& operator=(const CQVKrypto&) = delete;

    // Selects the key for *keyId and writes the effective key id back.
    // 0; QV_FUNCTION_FAILED for a NULL word; QV_INITALIZE_FAILED when the key
    // material or the key instances cannot be had.
    QVStatus QVSetKey(uint32_t* keyId);

    // In place, AES-256 ECB with the object's key. The length must be a
    // multiple of 16: anything else is refused (QV_INVALID_PARAMETER) rather
    // than leaving a tail in clear. QV_NOT_INITALIZED without a key;
    // QV_FUNCTION_FAILED when the cipher refuses.
    QVStatus QVEncipher(uint8_t* buffer, int32_t length);
    QVStatus QVDecipher(uint8_t* buffer, int32_t length);
    // The same with the override key pair while it is set.
    QVStatus QVEncipherItem(uint8_t* buffer, int32_t length);
    QVStatus QVDecipherItem(uint8_t* buffer, int32_t length);

    // XORs the low two bits of each pixel with table noise; the upper six bits
    // stay. QV_NOT_INITALIZED when the key material cannot be had.
    QVStatus QVModulatePixels(uint8_t* pixels, int32_t count);
    // Scrambles a NUL-terminated text in place (an involution that keeps the
    // length and never makes a NUL); returns the bytes processed, 0 when the
    // key material cannot be had (the text is then left as it is).
    int32_t QVScrambleText(char* text);

    uint32_t KeyId() const { return m_keyId; }

private:
    uint32_t m_keyId = 0;
    std::unique_ptr<QVAes256Key> m_encipher;
    std::unique_ptr<QVAes256Key> m_decipher;
};

// The process-wide override key pair. Enciphering of image items is on
// exactly while it is set. Setting or clearing it is safe while other threads
// run item operations: each operation uses the pair that was in force when it
// began.
bool QVIsOverrideKeySet();
// QV_INITALIZE_FAILED when the key instances cannot be made (the previous
// pair then stays in force).
QVStatus QVSetOverrideKey(const uint8_t key[kQVAes256KeyBytes]);
void QVClearOverrideKey();

// The six marker words a template-key challenge carries and the six answer
// words with which the library proves it read one: derived from the
// installation's key material, so that the library and the programs of one
// installation agree on them and no program carries them. Either pointer may
// be NULL; false when the key material cannot be had.
bool QVChallengeWords(uint32_t markers[6], uint32_t answers[6]);
