#pragma once
// What the authentication record keeps of the client's secret: the secret
// never, but a salted, slow hash of it, so that neither the shared heap (open
// to every member of the stack's group) nor a copy of the file gives the
// secret away. The record's data (little-endian):
//   0   u32 iteration count
//   4   16 bytes salt, fresh for every record
//   20  32 bytes PBKDF2-HMAC-SHA256 of the secret under the salt
#include <cstdint>

inline constexpr uint32_t kQVAuthHashLength = 52;
inline constexpr uint32_t kQVAuthIterations = 100000;
inline constexpr uint32_t kQVPbkdf2Length = 32;

// PBKDF2-HMAC-SHA256 of one output block, over libcrypto's SHA-256; a salt
// of at most 256 bytes. False for 0 iterations or a longer salt.
bool QVPbkdf2Sha256(const uint8_t* secret, uint32_t length, const uint8_t* salt, uint32_t saltLength,
                    uint32_t iterations, uint8_t out[kQVPbkdf2Length]);

// Fills `out` for `secret` with a fresh salt; false when no salt or hash
// can be had.
bool QVMakeAuthHash(const uint8_t* secret, uint32_t length, uint8_t out[kQVAuthHashLength]);
// Whether `stored` holds the hash of `secret`, compared in constant time.
// Stored data of another length, or with an iteration count beyond what a
// record of ours holds, matches nothing.
bool QVAuthHashMatches(const uint8_t* stored, uint32_t storedLength, const uint8_t* secret, uint32_t length);
// Whether two stored records are the same, in constant time.
bool QVSameAuthData(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength);
