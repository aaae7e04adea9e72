#include "core/aes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>

std::unique_ptr<QVAes256Key> QVAes256Key::Make(Direction direction, const uint8_t key[kQVAes256KeyBytes]) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return nullptr;
    const int enc = direction == Direction::Encipher ? 1 : 0;
    if (EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return std::unique_ptr<QVAes256Key>(new QVAes256Key(ctx));
}

QVAes256Key::~QVAes256Key() { EVP_CIPHER_CTX_free(m_ctx); }

bool QVAes256Key::Transform(uint8_t* buffer, std::size_t length) {
    if (length % kQVAesBlock != 0) return false;
    // Without padding and with whole blocks, ECB keeps no state between
    // calls, so one context serves any number of transforms.
    while (length > 0) {
        const int chunk = static_cast<int>(length > (INT_MAX & ~15) ? (INT_MAX & ~15) : length);
        int written = 0;
        if (EVP_CipherUpdate(m_ctx, buffer, &written, buffer, chunk) != 1 || written != chunk) return false;
        buffer += chunk;
        length -= static_cast<std::size_t>(chunk);
    }
    return true;
}

namespace {

// Doubling in GF(2^128) as the CMAC subkeys need it.
void Double(uint8_t block[kQVAesBlock]) {
    const uint8_t carry = block[0] >> 7;
    for (std::size_t i = 0; i + 1 < kQVAesBlock; ++i) block[i] = static_cast<uint8_t>((block[i] << 1) | (block[i + 1] >> 7));
    block[kQVAesBlock - 1] = static_cast<uint8_t>((block[kQVAesBlock - 1] << 1) ^ (carry ? 0x87 : 0));
}

}  // namespace

bool QVAesCmac::Absorb(const uint8_t block[kQVAesBlock]) {
    for (std::size_t i = 0; i < kQVAesBlock; ++i) m_state[i] ^= block[i];
    return m_key.Transform(m_state, kQVAesBlock);
}

bool QVAesCmac::Update(const uint8_t* data, std::size_t length) {
    // The last block is held back: Final() treats it with a subkey.
    while (m_ok && length > 0) {
        if (m_pendingLength == kQVAesBlock) {
            m_ok = Absorb(m_pending);
            m_pendingLength = 0;
        }
        const std::size_t take = std::min(length, kQVAesBlock - m_pendingLength);
        std::memcpy(m_pending + m_pendingLength, data, take);
        m_pendingLength += take;
        data += take;
        length -= take;
    }
    return m_ok;
}

bool QVAesCmac::Final(uint8_t tag[kQVAesBlock]) {
    uint8_t subkey[kQVAesBlock] = {};
    if (!m_ok || !m_key.Transform(subkey, kQVAesBlock)) return false;
    Double(subkey);
    if (m_pendingLength < kQVAesBlock) {
        Double(subkey);
        m_pending[m_pendingLength] = 0x80;
        std::memset(m_pending + m_pendingLength + 1, 0, kQVAesBlock - m_pendingLength - 1);
    }
    for (std::size_t i = 0; i < kQVAesBlock; ++i) m_pending[i] ^= subkey[i];
    const bool ok = Absorb(m_pending);
    if (ok) std::memcpy(tag, m_state, kQVAesBlock);
    OPENSSL_cleanse(subkey, sizeof subkey);
    OPENSSL_cleanse(m_state, sizeof m_state);
    OPENSSL_cleanse(m_pending, sizeof m_pending);
    m_pendingLength = 0;
    m_ok = false;
    return ok;
}
