// The hash the authentication record keeps of a secret: PBKDF2-HMAC-SHA256,
// checked against the published vectors and against libcrypto's own PBKDF2
// where the key's length crosses the hash's block size.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "database/auth_hash.h"

namespace {

std::string Hex(const uint8_t* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

std::string Derived(const std::string& secret, const std::string& salt, uint32_t iterations) {
    uint8_t out[kQVPbkdf2Length];
    EXPECT_TRUE(QVPbkdf2Sha256(reinterpret_cast<const uint8_t*>(secret.data()), uint32_t(secret.size()),
                               reinterpret_cast<const uint8_t*>(salt.data()), uint32_t(salt.size()), iterations, out));
    return Hex(out, sizeof out);
}

TEST(AuthHash, DerivesThePublishedVectors) {
    // RFC 7914, section 11, first 32 bytes of each.
    EXPECT_EQ(Derived("passwd", "salt", 1), "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    EXPECT_EQ(Derived("Password", "NaCl", 80000), "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
}

TEST(AuthHash, AgreesWithLibcryptoAcrossTheBlockSize) {
    for (std::size_t length : {1, 63, 64, 65, 200}) {
        const std::string secret(length, char('a' + length % 26)), salt = "0123456789abcdef";
        for (uint32_t iterations : {1u, 2u, 1000u}) {
            uint8_t expected[kQVPbkdf2Length];
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(secret.data(), int(length), reinterpret_cast<const uint8_t*>(salt.data()),
                                        int(salt.size()), int(iterations), EVP_sha256(), sizeof expected, expected),
                      1);
            EXPECT_EQ(Derived(secret, salt, iterations), Hex(expected, sizeof expected)) << length << " " << iterations;
        }
    }
}

TEST(AuthHash, AStoredHashMatchesItsSecretOnly) {
    const std::string secret = "open sesame";
    const auto* bytes = reinterpret_cast<const uint8_t*>(secret.data());
    uint8_t a[kQVAuthHashLength], b[kQVAuthHashLength];
    ASSERT_TRUE(QVMakeAuthHash(bytes, uint32_t(secret.size()), a));
    ASSERT_TRUE(QVMakeAuthHash(bytes, uint32_t(secret.size()), b));
    EXPECT_FALSE(QVSameAuthData(a, sizeof a, b, sizeof b));  // salted afresh
    EXPECT_TRUE(QVAuthHashMatches(a, sizeof a, bytes, uint32_t(secret.size())));
    EXPECT_FALSE(QVAuthHashMatches(a, sizeof a, bytes, uint32_t(secret.size()) - 1));
    EXPECT_FALSE(QVAuthHashMatches(a, sizeof a - 1, bytes, uint32_t(secret.size())));
    // A count far beyond ours (from a damaged or hostile record) matches nothing.
    std::vector<uint8_t> hostile(a, a + sizeof a);
    hostile[3] = 0x7F;
    EXPECT_FALSE(QVAuthHashMatches(hostile.data(), uint32_t(hostile.size()), bytes, uint32_t(secret.size())));
}

}  // namespace
