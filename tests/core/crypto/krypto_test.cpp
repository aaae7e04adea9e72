#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "crypto/blowfish.h"
#include "core/imageitem/image_export.h"
#include "crypto/keyfile.h"
#include "core/krypto.h"
#include "hex.h"
#include "test_key_file.h"

namespace {

uint32_t Mask() {
    const QVKeyMaterial* keys = QVInstallationKeys();
    EXPECT_NE(keys, nullptr);
    return keys ? keys->keyMask : 0;
}

std::vector<uint8_t> Pattern(std::size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{3});
    return v;
}

TEST(KeySelection, OffsetsByIdAndTick) {
    const uint32_t mask = 0xC86325E6;
    struct Case {
        uint32_t id;
        uint32_t tick;
        uint32_t offset;
    } cases[] = {
        {mask ^ 0x0ABC, 0, 0xABC},        // ordinary id: low 12 bits of id XOR mask
        {mask ^ 0xF0ABC, 7, 0xABC},       // bits above 16 of the id play no part
        {mask ^ 0x0ABC ^ 0x3000, 7, 0xABC},
        {mask ^ 0x5000, 0, 1},            // would be offset 0: the reserved id itself
        {mask, 0x1234, 0x234},            // reserved id: the tick count decides
        {mask, 0x1235, 0x235},
        {mask, 0x7000, 1},                // tick with low 12 bits 0
    };
    for (const Case& c : cases) {
        const uint32_t offset = QVKeyOffsetFor(c.id, mask, c.tick);
        EXPECT_EQ(offset, c.offset) << std::hex << c.id << " tick " << c.tick;
        EXPECT_NE(offset ^ mask, mask);
        EXPECT_EQ(QVKeyOffsetFor(offset ^ mask, mask, c.tick + 99), offset) << "effective id selects the same offset";
    }
}

TEST(Krypto, RoundTripByEffectiveId) {
    const uint32_t mask = Mask();
    const uint32_t ids[] = {0, 1, kQVImageExporterKeyId, 0xFFFFFFFF, mask ^ 0x5000, mask ^ 1, mask};
    const auto plain = Pattern(64);
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        CQVKrypto writer;
        uint32_t effective = id;
        ASSERT_EQ(writer.QVSetKey(&effective), QV_OK);
        EXPECT_NE(effective, mask) << "the reserved id is never handed out";
        EXPECT_EQ(writer.KeyId(), effective);
        auto buffer = plain;
        ASSERT_EQ(writer.QVEncipher(buffer.data(), 64), QV_OK);
        EXPECT_NE(buffer, plain);

        CQVKrypto reader;
        uint32_t again = effective;
        ASSERT_EQ(reader.QVSetKey(&again), QV_OK);
        EXPECT_EQ(again, effective);
        ASSERT_EQ(reader.QVDecipher(buffer.data(), 64), QV_OK);
        EXPECT_EQ(buffer, plain);
    }
}

TEST(Krypto, DifferentIdsGiveDifferentKeys) {
    CQVKrypto a, b;
    uint32_t ida = 10, idb = 11;
    ASSERT_EQ(a.QVSetKey(&ida), QV_OK);
    ASSERT_EQ(b.QVSetKey(&idb), QV_OK);
    auto x = Pattern(16), y = Pattern(16);
    a.QVEncipher(x.data(), 16);
    b.QVEncipher(y.data(), 16);
    EXPECT_NE(x, y);
}

// Records of every component hold effective ids; the key an id selects must
// stay what it is (table offset, words little-endian XOR the mask).
TEST(Krypto, KnownAnswerUnderTheTestKeyFile) {
    CQVKrypto k;
    uint32_t id = kQVImageExporterKeyId;
    ASSERT_EQ(k.QVSetKey(&id), QV_OK);
    uint8_t block[16] = {};
    ASSERT_EQ(k.QVEncipher(block, 16), QV_OK);
    EXPECT_EQ(id, 0xC8632A64u);
    EXPECT_EQ(ToHex(block, 16), "aaa33a37de2dcd8ebc4cf805c6c48639");
}

TEST(Krypto, RefusedCallsLeaveTheBufferUnchanged) {
    CQVKrypto keyless;
    auto buffer = Pattern(32);
    const auto before = buffer;
    EXPECT_EQ(keyless.QVEncipher(buffer.data(), 32), QV_NOT_INITALIZED);
    EXPECT_EQ(keyless.QVDecipher(buffer.data(), 32), QV_NOT_INITALIZED);
    EXPECT_EQ(keyless.QVEncipher(nullptr, 32), QV_FUNCTION_FAILED);
    EXPECT_EQ(keyless.QVSetKey(nullptr), QV_FUNCTION_FAILED);

    CQVKrypto keyed;
    uint32_t id = 5;
    ASSERT_EQ(keyed.QVSetKey(&id), QV_OK);
    for (int32_t length : {20, 15, -16}) {
        EXPECT_EQ(keyed.QVEncipher(buffer.data(), length), QV_INVALID_PARAMETER) << length;
        EXPECT_EQ(keyed.QVDecipher(buffer.data(), length), QV_INVALID_PARAMETER) << length;
    }
    EXPECT_EQ(buffer, before);
}

TEST(Krypto, SettingTheKeyItHoldsKeepsIt) {
    CQVKrypto k;
    uint32_t id = 77;
    ASSERT_EQ(k.QVSetKey(&id), QV_OK);
    auto first = Pattern(16);
    k.QVEncipher(first.data(), 16);
    uint32_t same = id;
    ASSERT_EQ(k.QVSetKey(&same), QV_OK);
    EXPECT_EQ(same, id);
    auto second = Pattern(16);
    k.QVEncipher(second.data(), 16);
    EXPECT_EQ(first, second);
}

TEST(OverrideKey, ItemFormsUseThePairWhileItIsSet) {
    CQVKrypto own;
    uint32_t id = 1234;
    ASSERT_EQ(own.QVSetKey(&id), QV_OK);
    std::array<uint8_t, 32> overrideKey{};
    overrideKey.fill(0x5A);
    auto reference = QVAes256Key::Make(QVAes256Key::Direction::Encipher, overrideKey.data());

    ASSERT_FALSE(QVIsOverrideKeySet());
    auto withOwn = Pattern(32), item = Pattern(32);
    own.QVEncipher(withOwn.data(), 32);
    own.QVEncipherItem(item.data(), 32);
    EXPECT_EQ(item, withOwn);

    ASSERT_EQ(QVSetOverrideKey(overrideKey.data()), QV_OK);
    EXPECT_TRUE(QVIsOverrideKeySet());
    auto expected = Pattern(32);
    item = Pattern(32);
    reference->Transform(expected.data(), 32);
    ASSERT_EQ(own.QVEncipherItem(item.data(), 32), QV_OK);
    EXPECT_EQ(item, expected);
    ASSERT_EQ(own.QVDecipherItem(item.data(), 32), QV_OK);
    EXPECT_EQ(item, Pattern(32));

    QVClearOverrideKey();
    EXPECT_FALSE(QVIsOverrideKeySet());
    item = Pattern(32);
    own.QVEncipherItem(item.data(), 32);
    EXPECT_EQ(item, withOwn);
}

// Another thread sets and clears the pair while items are enciphered: every
// item comes out under one whole key, the override or the object's own.
TEST(OverrideKey, SetWhileAnotherThreadEnciphers) {
    CQVKrypto own;
    uint32_t id = 4321;
    ASSERT_EQ(own.QVSetKey(&id), QV_OK);
    std::array<uint8_t, 32> key{};
    key.fill(0x3C);
    auto withOverride = Pattern(16), withOwn = Pattern(16);
    QVAes256Key::Make(QVAes256Key::Direction::Encipher, key.data())->Transform(withOverride.data(), 16);
    own.QVEncipher(withOwn.data(), 16);

    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int i = 0; i < 2000; ++i) {
            if (i % 2 == 0) {
                QVSetOverrideKey(key.data());
            } else {
                QVClearOverrideKey();
            }
        }
        stop = true;
    });
    while (!stop) {
        auto block = Pattern(16);
        ASSERT_EQ(own.QVEncipherItem(block.data(), 16), QV_OK);
        ASSERT_TRUE(block == withOverride || block == withOwn);
    }
    setter.join();
    QVClearOverrideKey();
}

TEST(Modulation, ChangesOnlyTheLowTwoBits) {
    CQVKrypto k;
    for (int32_t count : {0, 1, 31, 32, 33, 16384}) {
        std::vector<uint8_t> pixels(static_cast<std::size_t>(count) + 1, 0xA5);
        const auto before = pixels;
        ASSERT_EQ(k.QVModulatePixels(pixels.data(), count), QV_OK);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            ASSERT_EQ((pixels[i] ^ before[i]) & 0xFC, 0) << "pixel " << i;
            changed += pixels[i] != before[i];
        }
        EXPECT_EQ(pixels.back(), 0xA5) << "nothing past the count";
        if (count >= 32) {
            EXPECT_GT(changed, 0u);
        }
    }
}

TEST(Scrambling, IsAnInvolutionThatKeepsLengthAndNeverMakesNul) {
    const QVKeyMaterial* keys = QVInstallationKeys();
    ASSERT_NE(keys, nullptr);
    // Bytes equal to their pad byte: they must pass through unchanged.
    std::string padEqual;
    for (std::size_t i = 0; i < 64; ++i) padEqual += keys->table[i] != 0 ? static_cast<char>(keys->table[i]) : 'x';

    const std::string lines[] = {
        "",
        "a",
        "12:00:01.250 AGC gain 3 offset 17\r\n",
        std::string(5000, 'z'),  // past the 4096-byte pad, which starts over
        padEqual,
    };
    CQVKrypto k;
    for (const std::string& line : lines) {
        std::string text = line;
        ASSERT_EQ(k.QVScrambleText(text.data()), static_cast<int32_t>(line.size()));
        EXPECT_EQ(std::strlen(text.c_str()), line.size());
        if (line == padEqual) {
            for (std::size_t i = 0; i < line.size(); ++i)
                if (keys->table[i] != 0) {
                    EXPECT_EQ(text[i], line[i]) << "pad-equal byte " << i;
                }
        } else if (line.size() > 8) {
            EXPECT_NE(text, line);
        }
        k.QVScrambleText(text.data());
        EXPECT_EQ(text, line);
    }
}

}  // namespace

namespace {

TEST(OldRecordCipher, ScheduledOncePerProcessFromTheKeyFile) {
    std::vector<const QVBlowfish*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = QVOldRecordCipher(0); });
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const QVBlowfish* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(QVOldRecordCipher(1), nullptr);

    const QVKeyMaterial* keys = QVInstallationKeys();
    const QVBlowfish reference(keys->oldRecordKey, kQVOldRecordKeyBytes);
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    reference.EncipherBlock(block);
    ASSERT_EQ(seen[0]->Decipher(block, 8), QV_OK);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[7], 8);
}

}  // namespace
