#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plat/registry.h"
#include "plat/text.h"

namespace {

using plat::Hive;
using plat::RegAccess;
using plat::RegKey;
using plat::RegResult;
using plat::RegType;
using plat::RegValue;

// Each test works below a key of its own, so the tests also pass when run in
// one process (one sandbox).
class RegistryStore : public testing::Test {
protected:
    void SetUp() override {
        base_ = u"Software\\Test\\" + plat::toWide(testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(RegKey::create(Hive::LocalMachine, base_, key_), RegResult::Ok);
    }
    void TearDown() override {
        plat::setHiveReadOnly(Hive::LocalMachine, false);
    }
    RegResult setDword(const RegKey& k, std::u16string_view name, uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return k.setValue(name, RegType::Dword, b, 4);
    }

    std::u16string base_;
    RegKey key_;
};

TEST_F(RegistryStore, NamesMatchIgnoringCaseAndKeepTheirSpelling) {
    RegKey sub;
    ASSERT_EQ(RegKey::create(Hive::LocalMachine, base_ + u"\\Sensors\\SnsrQLUSB-0", sub), RegResult::Ok);
    RegKey again;
    ASSERT_EQ(RegKey::open(Hive::LocalMachine, base_ + u"\\SENSORS\\snsrqlusb-0", RegAccess::Read, again),
              RegResult::Ok);

    ASSERT_EQ(setDword(sub, u"RemoteSensor", 1), RegResult::Ok);
    ASSERT_EQ(setDword(sub, u"REMOTESENSOR", 2), RegResult::Ok);  // the same value
    ASSERT_EQ(setDword(sub, u"Gr\u00f6\u00dfe", 3), RegResult::Ok);
    RegValue v;
    ASSERT_EQ(again.queryValue(u"remotesensor", v), RegResult::Ok);
    EXPECT_EQ(v.data, (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(again.queryValue(u"GR\u00d6\u00dfE", v), RegResult::Ok);

    std::vector<plat::RegNamedValue> values;
    ASSERT_EQ(again.values(values), RegResult::Ok);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, u"RemoteSensor");

    std::vector<std::u16string> subkeys;
    RegKey parent;
    ASSERT_EQ(RegKey::open(Hive::LocalMachine, base_ + u"\\sensors", RegAccess::Read, parent), RegResult::Ok);
    ASSERT_EQ(parent.subkeys(subkeys), RegResult::Ok);
    EXPECT_EQ(subkeys, std::vector<std::u16string>{u"SnsrQLUSB-0"});
}

TEST_F(RegistryStore, ValuesKeepTypeAndBytes) {
    struct Case {
        const char16_t* name;
        RegType type;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {u"dword", RegType::Dword, {0x01, 0x0a, 0x01, 0xac}},
        {u"text", RegType::Sz, {'C', 0, 'O', 0, 'M', 0, '1', 0, 0, 0}},
        {u"bytes", RegType::Binary, {0x15, 0x00, 0x00, 0xff, 0x7f}},
        {u"empty", RegType::Binary, {}},
        {u"", RegType::Sz, {'d', 0, 0, 0}},  // the key's unnamed value
    };
    for (const auto& c : cases) ASSERT_EQ(key_.setValue(c.name, c.type, c.data.data(), c.data.size()), RegResult::Ok);
    for (const auto& c : cases) {
        RegValue v;
        ASSERT_EQ(key_.queryValue(c.name, v), RegResult::Ok);
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.data, c.data);
    }
    RegValue v;
    EXPECT_EQ(key_.queryValue(u"missing", v), RegResult::NotFound);
    EXPECT_EQ(key_.setValue(u"odd", static_cast<RegType>(7), "x", 1), RegResult::InvalidArgument);
}

TEST_F(RegistryStore, EnumerationOrderIsStable) {
    for (const char16_t* k : {u"b", u"A", u"c"}) {
        RegKey sub;
        ASSERT_EQ(RegKey::create(Hive::LocalMachine, base_ + u"\\" + k, sub), RegResult::Ok);
    }
    for (const char16_t* n : {u"zeta", u"Alpha", u"mid"}) ASSERT_EQ(setDword(key_, n, 0), RegResult::Ok);
    ASSERT_EQ(setDword(key_, u"ZETA", 9), RegResult::Ok);  // an overwrite keeps its place

    std::vector<std::u16string> subkeys;
    ASSERT_EQ(key_.subkeys(subkeys), RegResult::Ok);
    EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"A", u"b", u"c"}));
    std::vector<plat::RegNamedValue> values;
    ASSERT_EQ(key_.values(values), RegResult::Ok);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, u"zeta");
    EXPECT_EQ(values[1].name, u"Alpha");
    EXPECT_EQ(values[2].name, u"mid");
}

TEST_F(RegistryStore, KeyWithSubkeysIsNotDeleted) {
    RegKey leaf;
    ASSERT_EQ(RegKey::create(Hive::LocalMachine, base_ + u"\\outer\\inner", leaf), RegResult::Ok);
    RegKey outer;
    ASSERT_EQ(RegKey::open(Hive::LocalMachine, base_ + u"\\outer", RegAccess::ReadWrite, outer), RegResult::Ok);
    ASSERT_EQ(setDword(outer, u"kept", 5), RegResult::Ok);

    EXPECT_EQ(key_.deleteSubkey(u"outer"), RegResult::HasSubkeys);
    RegValue v;
    EXPECT_EQ(outer.queryValue(u"kept", v), RegResult::Ok);

    EXPECT_EQ(key_.deleteSubkey(u"Outer\\Inner"), RegResult::Ok);
    EXPECT_EQ(key_.deleteSubkey(u"outer"), RegResult::Ok);
    EXPECT_EQ(key_.deleteSubkey(u"outer"), RegResult::NotFound);
    // A handle to a deleted key sees it gone, and a new key of that name starts empty.
    EXPECT_EQ(setDword(outer, u"late", 1), RegResult::NotFound);
    RegKey fresh;
    ASSERT_EQ(RegKey::create(Hive::LocalMachine, base_ + u"\\outer", fresh), RegResult::Ok);
    EXPECT_EQ(fresh.queryValue(u"kept", v), RegResult::NotFound);
}

TEST_F(RegistryStore, ReadOnlyHiveReadsButRefusesEveryWrite) {
    ASSERT_EQ(setDword(key_, u"threshold", 40), RegResult::Ok);
    plat::setHiveReadOnly(Hive::LocalMachine, true);

    RegKey ro;
    ASSERT_EQ(RegKey::open(Hive::LocalMachine, base_, RegAccess::Read, ro), RegResult::Ok);
    RegValue v;
    ASSERT_EQ(ro.queryValue(u"threshold", v), RegResult::Ok);
    EXPECT_EQ(v.data[0], 40);

    RegKey rw;
    EXPECT_EQ(RegKey::open(Hive::LocalMachine, base_, RegAccess::ReadWrite, rw), RegResult::AccessDenied);
    EXPECT_EQ(RegKey::create(Hive::LocalMachine, base_ + u"\\new", rw), RegResult::AccessDenied);
    EXPECT_EQ(setDword(key_, u"threshold", 1), RegResult::AccessDenied);  // a handle opened before
    EXPECT_EQ(key_.deleteValue(u"threshold"), RegResult::AccessDenied);

    plat::setHiveReadOnly(Hive::LocalMachine, false);
    ASSERT_EQ(key_.queryValue(u"threshold", v), RegResult::Ok);
    EXPECT_EQ(v.data[0], 40);
    EXPECT_EQ(RegKey::open(Hive::LocalMachine, base_ + u"\\new", RegAccess::Read, rw), RegResult::NotFound);
}

TEST_F(RegistryStore, HivesAreSeparate) {
    ASSERT_EQ(setDword(key_, u"where", 1), RegResult::Ok);
    RegKey user;
    EXPECT_EQ(RegKey::open(Hive::CurrentUser, base_, RegAccess::Read, user), RegResult::NotFound);
}

TEST_F(RegistryStore, OverlongNamesAreRefused) {
    std::u16string longName(plat::kMaxRegNameChars + 1, u'k');
    RegKey k;
    EXPECT_EQ(RegKey::create(Hive::LocalMachine, base_ + u"\\" + longName, k), RegResult::InvalidArgument);
    std::vector<std::u16string> subkeys;
    ASSERT_EQ(key_.subkeys(subkeys), RegResult::Ok);
    EXPECT_TRUE(subkeys.empty());
}

TEST_F(RegistryStore, ThreadsShareTheConnection) {
    constexpr int kThreads = 4, kEach = 100;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::u16string name = plat::toWide("t" + std::to_string(t) + "_" + std::to_string(i));
                RegValue v;
                if (setDword(key_, name, static_cast<uint32_t>(i)) != RegResult::Ok ||
                    key_.queryValue(name, v) != RegResult::Ok || v.data[0] != static_cast<uint8_t>(i)) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    std::vector<plat::RegNamedValue> values;
    ASSERT_EQ(key_.values(values), RegResult::Ok);
    EXPECT_EQ(values.size(), std::size_t{kThreads * kEach});
}

TEST_F(RegistryStore, NamesAreDataNotSql) {
    const std::u16string odd = u"x'); DROP TABLE vals; --";
    ASSERT_EQ(setDword(key_, odd, 7), RegResult::Ok);
    RegKey sub;
    ASSERT_EQ(RegKey::create(Hive::LocalMachine, base_ + u"\\" + odd, sub), RegResult::Ok);
    RegValue v;
    EXPECT_EQ(key_.queryValue(odd, v), RegResult::Ok);
    std::vector<std::u16string> subkeys;
    ASSERT_EQ(key_.subkeys(subkeys), RegResult::Ok);
    EXPECT_EQ(subkeys, std::vector<std::u16string>{odd});
}

}  // namespace
