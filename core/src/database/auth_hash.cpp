#include "database/auth_hash.h"

// SHA256_CTX is the one form of libcrypto's SHA-256 whose state can be kept
// and copied without an allocation: PBKDF2 through the EVP interface
// allocates for each of its iterations, which the sanitizer builds make
// thirty times slower.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>

namespace {

constexpr uint32_t kSaltLength = 16;
constexpr uint32_t kBlock = 64;
// A record read from a file or a shared heap may name any count; one far
// above ours would only make the comparison hang.
constexpr uint32_t kMostIterations = 16 * kQVAuthIterations;

// HMAC-SHA256 under one key: the hash states after the inner and the outer
// padded key.
struct Hmac {
    SHA256_CTX inner, outer;

    Hmac(const uint8_t* key, std::size_t length) {
        uint8_t block[kBlock] = {};
        if (length > kBlock)
            SHA256(key, length, block);
        else if (length > 0)
            std::memcpy(block, key, length);
        uint8_t pad[kBlock];
        for (uint32_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
        SHA256_Init(&inner);
        SHA256_Update(&inner, pad, kBlock);
        for (uint32_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5C;
        SHA256_Init(&outer);
        SHA256_Update(&outer, pad, kBlock);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
    }
    ~Hmac() {
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
    }

    void Mac(const uint8_t* data, std::size_t length, uint8_t out[kQVPbkdf2Length]) const {
        SHA256_CTX state = inner;
        SHA256_Update(&state, data, length);
        SHA256_Final(out, &state);
        state = outer;
        SHA256_Update(&state, out, kQVPbkdf2Length);
        SHA256_Final(out, &state);
        OPENSSL_cleanse(&state, sizeof state);
    }
};

}  // namespace

bool QVPbkdf2Sha256(const uint8_t* secret, uint32_t length, const uint8_t* salt, uint32_t saltLength,
                    uint32_t iterations, uint8_t out[kQVPbkdf2Length]) {
    if (iterations == 0 || saltLength > 256) return false;
    const Hmac hmac(secret, length);
    // One output block: the salt followed by the block number 1, big-endian.
    uint8_t first[256 + 4];
    std::memcpy(first, salt, saltLength);
    const uint8_t one[4] = {0, 0, 0, 1};
    std::memcpy(first + saltLength, one, 4);
    uint8_t u[kQVPbkdf2Length];
    hmac.Mac(first, saltLength + 4, u);
    std::memcpy(out, u, kQVPbkdf2Length);
    for (uint32_t i = 1; i < iterations; ++i) {
        hmac.Mac(u, kQVPbkdf2Length, u);
        for (uint32_t k = 0; k < kQVPbkdf2Length; ++k) out[k] ^= u[k];
    }
    OPENSSL_cleanse(u, sizeof u);
    return true;
}

bool QVMakeAuthHash(const uint8_t* secret, uint32_t length, uint8_t out[kQVAuthHashLength]) {
    const uint32_t iterations = kQVAuthIterations;
    std::memcpy(out, &iterations, 4);
    return RAND_bytes(out + 4, kSaltLength) == 1 &&
           QVPbkdf2Sha256(secret, length, out + 4, kSaltLength, iterations, out + 4 + kSaltLength);
}

bool QVAuthHashMatches(const uint8_t* stored, uint32_t storedLength, const uint8_t* secret, uint32_t length) {
    if (storedLength != kQVAuthHashLength) return false;
    uint32_t iterations;
    std::memcpy(&iterations, stored, 4);
    uint8_t hash[kQVPbkdf2Length];
    if (iterations > kMostIterations || !QVPbkdf2Sha256(secret, length, stored + 4, kSaltLength, iterations, hash))
        return false;
    const bool same = CRYPTO_memcmp(hash, stored + 4 + kSaltLength, kQVPbkdf2Length) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return same;
}

bool QVSameAuthData(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
    return aLength == bLength && CRYPTO_memcmp(a, b, aLength) == 0;
}
