#include "database/auth_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

namespace {

constexpr uint32_t kSaltLength = 16;
constexpr uint32_t kHashLength = 32;
// A record read from a file or a shared heap may name any count; one far
// above ours would only make the comparison hang.
constexpr uint32_t kMostIterations = 16 * kQVAuthIterations;

bool Hash(const uint8_t* secret, uint32_t length, const uint8_t* salt, uint32_t iterations,
          uint8_t hash[kHashLength]) {
    if (length > INT_MAX || iterations == 0 || iterations > kMostIterations) return false;
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secret), int(length), salt, kSaltLength,
                             int(iterations), EVP_sha256(), kHashLength, hash) == 1;
}

}  // namespace

bool QVMakeAuthHash(const uint8_t* secret, uint32_t length, uint8_t out[kQVAuthHashLength]) {
    const uint32_t iterations = kQVAuthIterations;
    std::memcpy(out, &iterations, 4);
    return RAND_bytes(out + 4, kSaltLength) == 1 && Hash(secret, length, out + 4, iterations, out + 4 + kSaltLength);
}

bool QVAuthHashMatches(const uint8_t* stored, uint32_t storedLength, const uint8_t* secret, uint32_t length) {
    if (storedLength != kQVAuthHashLength) return false;
    uint32_t iterations;
    std::memcpy(&iterations, stored, 4);
    uint8_t hash[kHashLength];
    if (!Hash(secret, length, stored + 4, iterations, hash)) return false;
    const bool same = CRYPTO_memcmp(hash, stored + 4 + kSaltLength, kHashLength) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return same;
}

bool QVSameAuthData(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
    return aLength == bLength && CRYPTO_memcmp(a, b, aLength) == 0;
}
