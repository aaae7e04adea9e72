// Published known answers for the block ciphers and the MAC.
#include <gtest/gtest.h>

#include "core/aes.h"
#include "crypto/blowfish.h"
#include "hex.h"

namespace {

TEST(Aes256, Fips197AppendixC3) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    auto block = FromHex("00112233445566778899aabbccddeeff");
    auto enc = QVAes256Key::Make(QVAes256Key::Direction::Encipher, key.data());
    auto dec = QVAes256Key::Make(QVAes256Key::Direction::Decipher, key.data());
    ASSERT_TRUE(enc && dec);
    ASSERT_TRUE(enc->Transform(block.data(), block.size()));
    EXPECT_EQ(ToHex(block.data(), block.size()), "8ea2b7ca516745bfeafc49904b496089");
    ASSERT_TRUE(dec->Transform(block.data(), block.size()));
    EXPECT_EQ(ToHex(block.data(), block.size()), "00112233445566778899aabbccddeeff");
}

TEST(Aes256, RefusesPartialBlocks) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    auto enc = QVAes256Key::Make(QVAes256Key::Direction::Encipher, key.data());
    uint8_t buffer[20] = {};
    EXPECT_FALSE(enc->Transform(buffer, sizeof buffer));
}

struct CmacCase {
    const char* message;
    const char* tag;
};

// NIST SP 800-38B, examples for AES-256.
class AesCmac : public ::testing::TestWithParam<CmacCase> {};

TEST_P(AesCmac, MatchesPublishedTag) {
    const auto key = FromHex("603deb1015ca71be2b73aef0857d7781 1f352c073b6108d72d9810a30914dff4");
    auto enc = QVAes256Key::Make(QVAes256Key::Direction::Encipher, key.data());
    const auto message = FromHex(GetParam().message);
    // Fed in uneven pieces, so that the held-back last block is exercised.
    QVAesCmac cmac(*enc);
    for (std::size_t at = 0; at < message.size(); at += 7)
        ASSERT_TRUE(cmac.Update(message.data() + at, std::min<std::size_t>(7, message.size() - at)));
    uint8_t tag[16];
    ASSERT_TRUE(cmac.Final(tag));
    EXPECT_EQ(ToHex(tag, 16), GetParam().tag);
}

INSTANTIATE_TEST_SUITE_P(
    Sp800_38B, AesCmac,
    ::testing::Values(
        CmacCase{"", "028962f61b7bf89efc6b551f4667d983"},
        CmacCase{"6bc1bee22e409f96e93d7e117393172a", "28a7023f452e8f82bd4bf28d8c37c35c"},
        CmacCase{"6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51 30c81c46a35ce411",
                 "aaf3d8f1de5640c232f5b169b9c911e6"},
        CmacCase{"6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
                 "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710",
                 "e1992190549f6ed5696a2c056c315410"}));

struct BlowfishCase {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's reference vectors as published with Schneier's test data:
// part of the ECB table, then the variable-key-length set (prefixes of one
// key, one plaintext). One test for all of them, so that the pi tables are
// computed once per test process.
const BlowfishCase kBlowfishVectors[] = {
    {"zero key, zero block", "0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {"all-ones key and block", "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {"high key bit, low and high block bits", "3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {"key equal to the block", "1111111111111111", "1111111111111111", "2466dd878b963c9d"},
    {"counting key, repeated block", "0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
    {"repeated key, counting block", "1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
    {"reversed counting key, counting block", "fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    {"random key 7ca11045", "7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
    {"random key 0131d961", "0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
    {"random key 07a1133e", "07a1133e4a0b2686", "0248d43806f67172", "1730e5778bea1da4"},
    {"1-byte key", "f0", "fedcba9876543210", "f9ad597c49db005e"},
    {"2-byte key", "f0e1", "fedcba9876543210", "e91d21c1d961a6d6"},
    {"3-byte key", "f0e1d2", "fedcba9876543210", "e9c2b70a1bc65cf3"},
    {"4-byte key", "f0e1d2c3", "fedcba9876543210", "be1e639408640f05"},
    {"5-byte key, the old-record key's length", "f0e1d2c3b4", "fedcba9876543210", "b39e44481bdb1e6e"},
    {"6-byte key", "f0e1d2c3b4a5", "fedcba9876543210", "9457aa83b1928c0d"},
    {"7-byte key", "f0e1d2c3b4a596", "fedcba9876543210", "8bb77032f960629d"},
    {"8-byte key", "f0e1d2c3b4a59687", "fedcba9876543210", "e87a244e2cc85e82"},
};

TEST(Blowfish, ReferenceVectorsEncipherAndDecipher) {
    for (const BlowfishCase& c : kBlowfishVectors) {
        SCOPED_TRACE(c.name);
        const auto key = FromHex(c.key);
        const QVBlowfish bf(key.data(), key.size());
        auto block = FromHex(c.plain);
        bf.EncipherBlock(block.data());
        EXPECT_EQ(ToHex(block.data(), 8), c.cipher);
        bf.DecipherBlock(block.data());
        EXPECT_EQ(ToHex(block.data(), 8), c.plain);
    }
}

TEST(Blowfish, DecipherRefusesPartialBlocksAndLeavesThemUnchanged) {
    const uint8_t key[5] = {1, 2, 3, 4, 5};
    const QVBlowfish bf(key, sizeof key);
    uint8_t buffer[12] = {9, 9, 9};
    EXPECT_EQ(bf.Decipher(buffer, 12), QV_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(bf.Decipher(buffer, 8), QV_OK);
    EXPECT_NE(buffer[0], 9);
}

}  // namespace
