#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "log_capture.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "testsupport/sandbox.h"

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

TEST_F(RegistryStore, SlashIsInNoKeyName) {
    RegKey k;
    EXPECT_EQ(RegKey::create(Hive::LocalMachine, base_ + u"\\B/C", k), RegResult::InvalidArgument);
    EXPECT_EQ(RegKey::open(Hive::LocalMachine, base_ + u"/B", RegAccess::Read, k), RegResult::InvalidArgument);
    EXPECT_EQ(key_.deleteSubkey(u"B/C"), RegResult::InvalidArgument);
    std::vector<std::u16string> subkeys;
    ASSERT_EQ(key_.subkeys(subkeys), RegResult::Ok);
    EXPECT_TRUE(subkeys.empty());
    EXPECT_EQ(setDword(key_, u"a/b", 1), RegResult::Ok);  // value names may hold one, as on Windows
}

TEST_F(RegistryStore, ValuesTooBigForTheStoreAreRefused) {
    const std::vector<uint8_t> largest(plat::kMaxRegValueBytes, 0x5A);
    ASSERT_EQ(key_.setValue(u"largest", RegType::Binary, largest.data(), largest.size()), RegResult::Ok);
    RegValue stored;
    ASSERT_EQ(key_.queryValue(u"largest", stored), RegResult::Ok);
    EXPECT_EQ(stored.data, largest);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // The sizes are checked before a byte is read: only four are there.
    for (std::size_t size : {plat::kMaxRegValueBytes + 1, (std::size_t(1) << 31) + 4, (std::size_t(1) << 32) + 4}) {
        EXPECT_EQ(key_.setValue(u"huge", RegType::Binary, bytes, size), RegResult::InvalidArgument) << size;
        RegValue v;
        EXPECT_EQ(key_.queryValue(u"huge", v), RegResult::NotFound) << size;
    }
}

// The hives of a registry folder of the test's own, opened afresh.
class RegistryFolder : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::getenv("NORVIK_REGISTRY_DIR");
        dir_ = testsupport::sandboxDir() + "/other/registry";
        setenv("NORVIK_REGISTRY_DIR", dir_.c_str(), 1);
        reopen();
    }
    void TearDown() override {
        setenv("NORVIK_REGISTRY_DIR", previous_.c_str(), 1);
        reopen();
        std::filesystem::remove_all(testsupport::sandboxDir() + "/other");
    }
    static void reopen() {
        plat::setHiveReadOnly(Hive::LocalMachine, false);
        plat::setHiveReadOnly(Hive::CurrentUser, false);
    }
    std::string file(Hive hive) const {
        return dir_ + (hive == Hive::LocalMachine ? "/HKEY_LOCAL_MACHINE.db" : "/HKEY_CURRENT_USER.db");
    }
    static std::string bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string previous_;
    std::string dir_;
};

TEST_F(RegistryFolder, ModesOfTheHivesAndTheirFolder) {
    const mode_t oldMask = umask(0);  // the modes must not depend on the umask
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        RegKey k;
        uint32_t one = 1;
        ASSERT_EQ(RegKey::create(hive, u"Software\\Modes", k), RegResult::Ok);
        ASSERT_EQ(k.setValue(u"v", RegType::Dword, &one, 4), RegResult::Ok);
    }
    umask(oldMask);
    struct Case {
        std::string path;
        mode_t mode;
    };
    const Case cases[] = {
        {testsupport::sandboxDir() + "/other", 0700},
        {dir_, 0700},
        {file(Hive::CurrentUser), 0600},
        {file(Hive::CurrentUser) + "-wal", 0600},
        {file(Hive::CurrentUser) + "-shm", 0600},
        {file(Hive::LocalMachine), 0664},
        {file(Hive::LocalMachine) + "-wal", 0664},
        {file(Hive::LocalMachine) + "-shm", 0664},
    };
    for (const auto& c : cases) {
        struct stat st{};
        ASSERT_EQ(stat(c.path.c_str(), &st), 0) << c.path;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
    }

    // A user hive left readable by others (by an older version, or by hand) is private again.
    reopen();
    for (const char* suffix : {"", "-wal", "-shm"}) chmod((file(Hive::CurrentUser) + suffix).c_str(), 0644);
    RegKey k;
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, u"Software\\Modes", RegAccess::Read, k), RegResult::Ok);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st{};
        ASSERT_EQ(stat((file(Hive::CurrentUser) + suffix).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
}

// Damage is told apart from a hive that may only be read: it is reported,
// every call answers Damaged, and the file is left exactly as it was.
TEST_F(RegistryFolder, DamagedHiveIsReportedAndNeverWritten) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"random bytes",
         [](const std::string& path) {
             std::ofstream out(path, std::ios::binary);
             for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919 + 13) >> 3));
         }},
        {"a database of another program",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE photos(id INTEGER PRIMARY KEY, caption TEXT);"
                              "INSERT INTO photos(caption) VALUES('beach');",
                          nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"a table of our name with other columns",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE keys(x TEXT); CREATE TABLE vals(y TEXT);", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        c.make(file(Hive::LocalMachine));
        const std::string before = bytesOf(file(Hive::LocalMachine));
        testsupport::LogCapture log;
        reopen();

        RegKey k;
        uint32_t one = 1;
        std::vector<std::u16string> subkeys;
        EXPECT_EQ(RegKey::open(Hive::LocalMachine, u"", RegAccess::Read, k), RegResult::Damaged);
        EXPECT_EQ(RegKey::create(Hive::LocalMachine, u"Software\\X", k), RegResult::Damaged);
        EXPECT_EQ(k.subkeys(subkeys), RegResult::Damaged);
        EXPECT_EQ(k.setValue(u"v", RegType::Dword, &one, 4), RegResult::AccessDenied);  // never opened
        EXPECT_EQ(bytesOf(file(Hive::LocalMachine)), before);
        EXPECT_FALSE(std::filesystem::exists(file(Hive::LocalMachine) + "-wal"));
        EXPECT_EQ(log.matching(file(Hive::LocalMachine)).size(), 1u);  // once, however many calls

        plat::setHiveReadOnly(Hive::LocalMachine, true);  // a reader that may not write sees the same
        EXPECT_EQ(RegKey::open(Hive::LocalMachine, u"", RegAccess::Read, k), RegResult::Damaged);
        EXPECT_EQ(RegKey::create(Hive::CurrentUser, u"Software\\X", k), RegResult::Ok);  // the other hive works
        reopen();
    }
}

}  // namespace
