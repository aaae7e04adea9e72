#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "core/registry/registry_key.h"
#include "plat/registry.h"
#include "plat/text.h"

namespace {

using Op = std::function<QVStatus(CQVRegistryKey&)>;

std::u16string testKeyPath() {
    return u"Software\\Test\\" + plat::toWide(testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Looks at the store directly, past the accessor.
bool stored(const std::u16string& path, std::u16string_view name, plat::RegValue* out = nullptr) {
    plat::RegKey k;
    plat::RegValue v;
    if (plat::RegKey::open(plat::Hive::LocalMachine, path, plat::RegAccess::Read, k) != plat::RegResult::Ok) return false;
    if (k.queryValue(name, v) != plat::RegResult::Ok) return false;
    if (out) *out = v;
    return true;
}

bool keyExists(const std::u16string& path) {
    plat::RegKey k;
    return plat::RegKey::open(plat::Hive::LocalMachine, path, plat::RegAccess::Read, k) == plat::RegResult::Ok;
}

void storeRaw(const std::u16string& path, std::u16string_view name, plat::RegType type, std::vector<uint8_t> data) {
    plat::RegKey k;
    ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, path, k), plat::RegResult::Ok);
    ASSERT_EQ(k.setValue(name, type, data.data(), data.size()), plat::RegResult::Ok);
}

class RegistryKey : public testing::Test {
protected:
    void TearDown() override { plat::setHiveReadOnly(plat::Hive::LocalMachine, false); }
    std::u16string base_ = testKeyPath();
    CQVRegistryKey key_{base_.c_str(), HKEY_LOCAL_MACHINE};
};

TEST_F(RegistryKey, GetWritesTheDefaultOnceAndThenReadsTheStoredValue) {
    EXPECT_EQ(key_.QVGetDWORD(u"OPS", u"Match Threshold", 40), 40u);
    plat::RegValue v;
    ASSERT_TRUE(stored(base_ + u"\\OPS", u"Match Threshold", &v));
    EXPECT_EQ(v.type, plat::RegType::Dword);
    EXPECT_EQ(key_.QVGetDWORD(u"OPS", u"Match Threshold", 99), 40u);
    EXPECT_EQ(key_.QVGetDWORD("ops", "MATCH THRESHOLD", 7), 40u);  // names ignore case

    char16_t text[32];
    EXPECT_EQ(key_.QVGetString(nullptr, u"Friendly Name", u"Sensor", text, 32), QV_OK);
    EXPECT_EQ(key_.QVGetString(nullptr, u"friendly name", u"Other", text, 32), QV_OK);
    EXPECT_EQ(std::u16string(text), u"Sensor");

    const uint8_t def[3] = {1, 2, 3}, other[3] = {9, 9, 9};
    uint8_t out[3] = {};
    EXPECT_EQ(key_.QVGetBinary(nullptr, u"Record", 3, def, out), QV_OK);
    EXPECT_EQ(key_.QVGetBinary(nullptr, u"Record", 3, other, out), QV_OK);
    EXPECT_EQ(std::memcmp(out, def, 3), 0);
}

TEST_F(RegistryKey, QueriesAndUpdatesWriteNothing) {
    uint32_t v = 5;
    EXPECT_EQ(key_.QVQueryDWORD(u"Sensors", u"RemoteSensor", &v), QV_REGISTRY_ENTRY_NOT_FOUND);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(key_.QVUpdateDWORD(u"Sensors", u"RemoteSensor", 1), QV_REGISTRY_ENTRY_NOT_FOUND);
    EXPECT_EQ(key_.QVUpdateString(u"Sensors", u"Name", u"x"), QV_REGISTRY_ENTRY_NOT_FOUND);
    EXPECT_EQ(key_.QVUpdateBinary(u"Sensors", u"Rec", 1, reinterpret_cast<const uint8_t*>("x")),
              QV_REGISTRY_ENTRY_NOT_FOUND);
    EXPECT_FALSE(keyExists(base_ + u"\\Sensors"));

    ASSERT_EQ(key_.QVSetDWORD(u"Sensors", u"Other", 0), QV_OK);
    EXPECT_EQ(key_.QVUpdateDWORD(u"Sensors", u"RemoteSensor", 1), QV_OK);  // the key exists now
    EXPECT_EQ(key_.QVQueryDWORD(u"Sensors", u"REMOTESENSOR", &v), QV_OK);
    EXPECT_EQ(v, 1u);
}

TEST_F(RegistryKey, StringBufferLimits) {
    const char16_t* twenty = u"ABCDEFGHIJKLMNOPQRST";
    ASSERT_EQ(key_.QVSetString(nullptr, u"Text", twenty), QV_OK);
    struct Case {
        const char* what;
        uint32_t length;
        QVStatus get, query;
        std::u16string expect;  // in the buffer after the get
    };
    const Case cases[] = {
        {"cut to length - 1", 8, QV_OK, QV_REGISTRY_ENTRY_NOT_FOUND, u"ABCDEFG"},
        {"one short", 20, QV_OK, QV_REGISTRY_ENTRY_NOT_FOUND, u"ABCDEFGHIJKLMNOPQRS"},
        {"exact fit", 21, QV_OK, QV_OK, twenty},
        {"largest", 260, QV_OK, QV_OK, twenty},
        {"too large", 261, QV_FUNCTION_FAILED, QV_FUNCTION_FAILED, u""},
    };
    for (const auto& c : cases) {
        std::vector<char16_t> buf(300, u'#');
        EXPECT_EQ(key_.QVGetString(nullptr, u"Text", u"default", buf.data(), c.length), c.get) << c.what;
        EXPECT_EQ(std::u16string(buf.data()), c.expect) << c.what;
        if (c.length < 261) {
            EXPECT_EQ(buf[c.length], u'#') << c.what << ": wrote past the buffer";
        }

        std::fill(buf.begin(), buf.end(), u'#');
        EXPECT_EQ(key_.QVQueryString(nullptr, u"Text", buf.data(), c.length), c.query) << c.what;
        if (c.query == QV_REGISTRY_ENTRY_NOT_FOUND) {
            EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + c.length, [](char16_t x) { return x == 0; }))
                << c.what << ": buffer not cleared";
        }
    }
}

TEST_F(RegistryKey, StatusesOfEveryOperation) {
    ASSERT_EQ(key_.QVSetDWORD(u"Here", u"Value", 1), QV_OK);
    ASSERT_EQ(key_.QVSetDWORD(u"Here\\Deeper", u"Value", 1), QV_OK);
    const uint8_t bytes[2] = {1, 2};
    uint8_t out[2];
    uint32_t dw = 0;
    char16_t text[16];
    struct Row {
        const char* what;
        Op op;
        QVStatus expect;
    };
    const Row rows[] = {
        {"set dword", [&](auto& k) { return k.QVSetDWORD(u"New", u"V", 1); }, QV_OK},
        {"set string", [&](auto& k) { return k.QVSetString(u"New", u"S", u"t"); }, QV_OK},
        {"set binary", [&](auto& k) { return k.QVSetBinary(u"New", u"B", 2, bytes); }, QV_OK},
        {"update string, missing key", [&](auto& k) { return k.QVUpdateString(u"Gone", u"S", u"t"); },
         QV_REGISTRY_ENTRY_NOT_FOUND},
        {"update string", [&](auto& k) { return k.QVUpdateString(u"Here", u"S", u"t"); }, QV_OK},
        {"update binary", [&](auto& k) { return k.QVUpdateBinary(u"Here", u"B", 2, bytes); }, QV_OK},
        {"query binary", [&](auto& k) { return k.QVQueryBinary(u"Here", u"B", 2, out); }, QV_OK},
        {"query string", [&](auto& k) { return k.QVQueryString(u"Here", u"S", text, 16); }, QV_OK},
        {"query dword, missing value", [&](auto& k) { return k.QVQueryDWORD(u"Here", u"None", &dw); },
         QV_REGISTRY_ENTRY_NOT_FOUND},
        {"delete value, missing value", [&](auto& k) { return k.QVDeleteValue(u"None"); }, QV_FUNCTION_FAILED},
        {"delete key with subkeys", [&](auto& k) { return k.QVDeleteKey(u"Here"); }, QV_FUNCTION_FAILED},
        {"delete key", [&](auto& k) { return k.QVDeleteKey(u"here\\deeper"); }, QV_OK},
        {"delete missing key", [&](auto& k) { return k.QVDeleteKey(u"Here\\Deeper"); }, QV_FUNCTION_FAILED},
        {"delete value", [&](auto& k) { return k.QVSetDWORD(nullptr, u"Top", 1) | k.QVDeleteValue(u"TOP"); }, QV_OK},
    };
    for (const auto& r : rows) EXPECT_EQ(r.op(key_), r.expect) << r.what;

    CQVRegistryKey absent(u"Software\\Test\\NoSuchKey", HKEY_LOCAL_MACHINE);
    EXPECT_EQ(absent.QVDeleteValue(u"x"), QV_REGISTRY_ENTRY_NOT_FOUND);
    EXPECT_EQ(absent.QVDeleteKey(u"x"), QV_REGISTRY_ENTRY_NOT_FOUND);
    EXPECT_FALSE(keyExists(u"Software\\Test\\NoSuchKey"));
}

TEST(RegistryKeyInvalid, GetsGiveDefaultsAndEverythingElseFails) {
    CQVRegistryKey key(static_cast<const char16_t*>(nullptr), QV_NO_ROOT_KEY);
    EXPECT_EQ(key.QVGetDWORD(u"a", u"b", 17), 17u);
    EXPECT_EQ(key.QVGetDWORD("a", "b", 18), 18u);
    char16_t text[8];
    EXPECT_EQ(key.QVGetString(u"a", u"b", u"dflt", text, 8), QV_FUNCTION_FAILED);
    EXPECT_EQ(std::u16string(text), u"dflt");
    const uint8_t def[2] = {4, 5};
    uint8_t out[2] = {};
    EXPECT_EQ(key.QVGetBinary(u"a", u"b", 2, def, out), QV_FUNCTION_FAILED);
    EXPECT_EQ(out[1], 5);

    uint32_t dw;
    const Op failing[] = {
        [](auto& k) { return k.QVSetDWORD(u"a", u"b", 1); },
        [](auto& k) { return k.QVSetString(u"a", u"b", u"t"); },
        [&](auto& k) { return k.QVSetBinary(u"a", u"b", 2, def); },
        [](auto& k) { return k.QVDeleteValue(u"b"); },
        [](auto& k) { return k.QVDeleteKey(u"a"); },
        [&](auto& k) { return k.QVQueryDWORD(u"a", u"b", &dw); },
        [](auto& k) { return k.QVUpdateDWORD(u"a", u"b", 1); },
        [&](auto& k) { return k.QVQueryString(u"a", u"b", text, 8); },
        [](auto& k) { return k.QVUpdateString(u"a", u"b", u"t"); },
        [&](auto& k) { return k.QVQueryBinary(u"a", u"b", 2, out); },
        [&](auto& k) { return k.QVUpdateBinary(u"a", u"b", 2, def); },
        [](auto& k) { return k.QVSetDWORD("a", "b", 1); },
        [](auto& k) { return k.QVDeleteKey("a"); },
    };
    for (std::size_t i = 0; i < std::size(failing); ++i) EXPECT_EQ(failing[i](key), QV_FUNCTION_FAILED) << "row " << i;

    // A base path alone, or a root alone, makes a valid object.
    CQVRegistryKey rootOnly(static_cast<const char16_t*>(nullptr), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(rootOnly.QVSetDWORD(u"Software\\Test\\RootOnly", u"v", 1), QV_OK);
    CQVRegistryKey tooLong(std::u16string(260, u'k').c_str(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(tooLong.QVSetDWORD(nullptr, u"v", 1), QV_FUNCTION_FAILED);
}

TEST_F(RegistryKey, WrongTypeOrSizeCountsAsMissingAndIsKept) {
    struct Case {
        const char* what;
        plat::RegType type;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"text", plat::RegType::Sz, {'4', 0, '0', 0, 0, 0}},
        {"short dword", plat::RegType::Dword, {40, 0}},
        {"long binary", plat::RegType::Binary, std::vector<uint8_t>(600, 0xEE)},
        {"short binary", plat::RegType::Binary, {1, 2}},
    };
    const uint8_t def[4] = {0xD, 0xE, 0xF, 0x0};
    for (const auto& c : cases) {
        storeRaw(base_, u"V", c.type, c.data);
        std::array<uint8_t, 8> out;
        out.fill(0xA5);
        uint32_t dw = 7;
        char16_t text[4] = {u'#', u'#', u'#', u'#'};

        if (c.type != plat::RegType::Dword || c.data.size() != 4) {
            EXPECT_EQ(key_.QVGetDWORD(nullptr, u"V", 3), 3u) << c.what;
            EXPECT_EQ(key_.QVQueryDWORD(nullptr, u"V", &dw), QV_REGISTRY_ENTRY_NOT_FOUND) << c.what;
            EXPECT_EQ(dw, 7u) << c.what;
        }
        if (c.type != plat::RegType::Sz) {
            EXPECT_EQ(key_.QVGetString(nullptr, u"V", u"d", text, 4), QV_OK) << c.what;
            EXPECT_EQ(std::u16string(text), u"d") << c.what;
        }
        EXPECT_EQ(key_.QVGetBinary(nullptr, u"V", 4, def, out.data()), QV_OK) << c.what;
        EXPECT_EQ(std::memcmp(out.data(), def, 4), 0) << c.what;
        EXPECT_EQ(out[4], 0xA5) << c.what << ": copied past the buffer";

        plat::RegValue kept;
        ASSERT_TRUE(stored(base_, u"V", &kept));
        EXPECT_EQ(kept.type, c.type) << c.what;
        EXPECT_EQ(kept.data, c.data) << c.what << ": a get replaced what was stored";
    }

    // A query reads a shorter binary value, never a longer one.
    std::array<uint8_t, 4> out;
    out.fill(0xA5);
    storeRaw(base_, u"V", plat::RegType::Binary, {1, 2});
    EXPECT_EQ(key_.QVQueryBinary(nullptr, u"V", 4, out.data()), QV_OK);
    EXPECT_EQ(out, (std::array<uint8_t, 4>{1, 2, 0xA5, 0xA5}));
    storeRaw(base_, u"V", plat::RegType::Binary, {1, 2, 3, 4, 5});
    EXPECT_EQ(key_.QVQueryBinary(nullptr, u"V", 4, out.data()), QV_REGISTRY_ENTRY_NOT_FOUND);
}

TEST_F(RegistryKey, UnwritableHiveGivesDefaultsAndWritesNothing) {
    ASSERT_EQ(key_.QVSetDWORD(u"OPS", u"Existing", 12), QV_OK);
    plat::setHiveReadOnly(plat::Hive::LocalMachine, true);

    EXPECT_EQ(key_.QVGetDWORD(u"OPS", u"Missing", 40), 40u);
    EXPECT_EQ(key_.QVGetDWORD(u"OPS", u"Existing", 40), 12u);
    char16_t text[8];
    EXPECT_EQ(key_.QVGetString(u"OPS", u"Name", u"dflt", text, 8), QV_FUNCTION_FAILED);
    EXPECT_EQ(std::u16string(text), u"dflt");
    const uint8_t def[2] = {1, 2};
    uint8_t out[2] = {};
    EXPECT_EQ(key_.QVGetBinary(u"OPS", u"Rec", 2, def, out), QV_FUNCTION_FAILED);
    EXPECT_EQ(out[1], 2);

    EXPECT_EQ(key_.QVSetDWORD(u"OPS", u"Existing", 1), QV_FUNCTION_FAILED);
    EXPECT_EQ(key_.QVUpdateDWORD(u"OPS", u"Existing", 1), QV_REGISTRY_ENTRY_NOT_FOUND);
    EXPECT_EQ(key_.QVUpdateString(u"OPS", u"Name", u"x"), QV_FUNCTION_FAILED);
    EXPECT_EQ(key_.QVDeleteKey(u"OPS"), QV_FUNCTION_FAILED);

    plat::setHiveReadOnly(plat::Hive::LocalMachine, false);
    EXPECT_FALSE(stored(base_ + u"\\OPS", u"Missing"));
    EXPECT_FALSE(stored(base_ + u"\\OPS", u"Name"));
    EXPECT_EQ(key_.QVGetDWORD(u"OPS", u"Existing", 40), 12u);
}

TEST_F(RegistryKey, EightBitFormsConvertAsUtf8) {
    CQVRegistryKey narrow(plat::toNarrow(base_).c_str(), HKEY_LOCAL_MACHINE);
    ASSERT_EQ(narrow.QVSetString("Sub", "Name", "Gr\xc3\xb6\xc3\x9f" "e"), QV_OK);  // "Größe"
    char16_t wide[16];
    ASSERT_EQ(key_.QVQueryString(u"Sub", u"Name", wide, 16), QV_OK);
    EXPECT_EQ(std::u16string(wide), u"Gr\u00f6\u00dfe");

    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // Seven bytes hold "Gr", "ö", "ß" (two bytes each) and the NUL; never half a character.
    EXPECT_EQ(narrow.QVGetString("Sub", "Name", "", buf, 7), QV_OK);
    EXPECT_STREQ(buf, "Gr\xc3\xb6\xc3\x9f");
    EXPECT_EQ(narrow.QVGetString("Sub", "Name", "", buf, 6), QV_OK);
    EXPECT_STREQ(buf, "Gr\xc3\xb6");
    EXPECT_EQ(narrow.QVQueryString("Sub", "Name", buf, 7), QV_REGISTRY_ENTRY_NOT_FOUND);
    EXPECT_EQ(narrow.QVQueryString("Sub", "Name", buf, 8), QV_OK);
    EXPECT_STREQ(buf, "Gr\xc3\xb6\xc3\x9f" "e");

    const std::string tooLong(260, 'n');
    EXPECT_EQ(narrow.QVSetDWORD("Sub", tooLong.c_str(), 1), QV_FUNCTION_FAILED);
    EXPECT_EQ(narrow.QVGetDWORD("Sub", tooLong.c_str(), 6), 6u);
    uint32_t dw = 0;
    ASSERT_EQ(narrow.QVSetDWORD("Sub", "D", 0xAC010A01), QV_OK);
    EXPECT_EQ(key_.QVQueryDWORD(u"SUB", u"d", &dw), QV_OK);
    EXPECT_EQ(dw, 0xAC010A01u);
}

}  // namespace
