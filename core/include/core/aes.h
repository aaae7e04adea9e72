#pragma once
// AES-256 in ECB mode on 16-byte blocks, and the AES-CMAC built on it.
// The block transform is libcrypto's (constant time, AES-NI where present);
// nothing here pads: callers hand whole blocks.
#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;

inline constexpr std::size_t kQVAesBlock = 16;
inline constexpr std::size_t kQVAes256KeyBytes = 32;

// A key instance for one direction, made from 32 bytes of key material.
// One instance is used by one thread at a time.
class QVAes256Key {
public:
    enum class Direction { Encipher, Decipher };

    // nullptr when the cipher cannot be set up.
    static std::unique_ptr<QVAes256Key> Make(Direction direction, const uint8_t key[kQVAes256KeyBytes]);
    ~QVAes256Key();
    QVAes256Key(const QVAes256Key&) = delete;
    QVAes256Key& operator=(const QVAes256Key&) = delete;

    // Transforms `length` bytes in place; `length` must be a multiple of 16.
    bool Transform(uint8_t* buffer, std::size_t length);

private:
    explicit QVAes256Key(evp_cipher_ctx_st* ctx) : m_ctx(ctx) {}
    evp_cipher_ctx_st* m_ctx;
};

// AES-CMAC (NIST SP 800-38B) over a message fed in pieces, under an
// encipher instance that the caller keeps alive until Final().
class QVAesCmac {
public:
    explicit QVAesCmac(QVAes256Key& encipher) : m_key(encipher) {}
    bool Update(const uint8_t* data, std::size_t length);
    bool Final(uint8_t tag[kQVAesBlock]);

private:
    bool Absorb(const uint8_t block[kQVAesBlock]);

    QVAes256Key& m_key;
    uint8_t m_state[kQVAesBlock] = {};
    uint8_t m_pending[kQVAesBlock] = {};
    std::size_t m_pendingLength = 0;
    bool m_ok = true;
};
