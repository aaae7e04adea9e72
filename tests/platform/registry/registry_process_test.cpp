#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "plat/registry.h"
#include "plat/text.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace {

using plat::Hive;
using plat::RegKey;
using plat::RegResult;

constexpr int kWrites = 1000;

TEST(RegistryProcesses, ConcurrentWritersLoseNoUpdate) {
    const std::string key = "Software\\Race\\Shared";
    testsupport::Child a(REGISTRY_WRITER, {"names", key, "A", std::to_string(kWrites)});
    testsupport::Child b(REGISTRY_WRITER, {"names", key, "B", std::to_string(kWrites)});
    ASSERT_EQ(a.wait(), 0);
    ASSERT_EQ(b.wait(), 0);

    RegKey k;
    ASSERT_EQ(RegKey::open(Hive::LocalMachine, plat::toWide(key), plat::RegAccess::Read, k), RegResult::Ok);
    std::vector<plat::RegNamedValue> values;
    ASSERT_EQ(k.values(values), RegResult::Ok);
    EXPECT_EQ(values.size(), 2u * kWrites);
    for (const char* prefix : {"A", "B"}) {
        for (int i = 0; i < kWrites; ++i) {
            plat::RegValue v;
            ASSERT_EQ(k.queryValue(plat::toWide(prefix + std::to_string(i)), v), RegResult::Ok) << prefix << i;
            EXPECT_EQ(v.data[0] | v.data[1] << 8, i);
        }
    }
}

TEST(RegistryProcesses, ReaderNeverSeesAHalfWrittenValue) {
    const std::string key = "Software\\Race\\Flip";
    RegKey k;
    ASSERT_EQ(RegKey::create(Hive::LocalMachine, plat::toWide(key), k), RegResult::Ok);
    std::vector<uint8_t> first(4096, 0xAA);
    ASSERT_EQ(k.setValue(u"Block", plat::RegType::Binary, first.data(), first.size()), RegResult::Ok);

    testsupport::Child writer(REGISTRY_WRITER, {"flip", key, "400"});
    int reads = 0;
    bool done = false;
    while (!done) {
        siginfo_t info{};
        // WNOWAIT leaves the child for Child to reap; one more read follows its end.
        done = waitid(P_PID, static_cast<id_t>(writer.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid != 0;
        plat::RegValue v;
        ASSERT_EQ(k.queryValue(u"Block", v), RegResult::Ok);
        ASSERT_EQ(v.data.size(), 4096u);
        ASSERT_TRUE(v.data[0] == 0xAA || v.data[0] == 0x55);
        for (uint8_t byte : v.data) ASSERT_EQ(byte, v.data[0]) << "mixed value after " << reads << " reads";
        ++reads;
    }
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_GT(reads, 1);
}

// The real form of an unwritable hive: the administrator's hive, read by
// another user. Needs root to play both parts (as CI runs).
TEST(RegistryProcesses, AnotherUserReadsTheOwnersHiveButCannotWriteIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    std::string dir = "/tmp/norvik-reg-perm-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    chmod(dir.c_str(), 0755);
    testsupport::Child owner(REGISTRY_WRITER, {"owner", dir});
    EXPECT_EQ(owner.wait(), 0);
    testsupport::Child other(REGISTRY_WRITER, {"other-user", dir});
    EXPECT_EQ(other.wait(), 0);
    std::filesystem::remove_all(dir);
}

std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    int rc = pclose(p);
    return out + "rc=" + std::to_string(WEXITSTATUS(rc));
}

TEST(RegistryTool, RoundTripFromTheShell) {
    const std::string tool = NORVIK_REG;
    const std::string key = "'HKLM\\Software\\Quorvanel\\Norvik\\Sensors'";
    EXPECT_EQ(shell(tool + " set " + key + " RemoteSensor dword 0x1"), "rc=0");
    EXPECT_EQ(shell(tool + " set " + key + " 'Current Sim Mode' sz 'Replay 2'"), "rc=0");
    EXPECT_EQ(shell(tool + " set " + key + "'\\SnsrQLUSB-0' 'Control Record' binary 15,00,FF"), "rc=0");

    // What the shell wrote, the stack reads.
    RegKey k;
    ASSERT_EQ(RegKey::open(Hive::LocalMachine, u"SOFTWARE\\Quorvanel\\Norvik\\Sensors", plat::RegAccess::Read, k),
              RegResult::Ok);
    plat::RegValue v;
    ASSERT_EQ(k.queryValue(u"remotesensor", v), RegResult::Ok);
    EXPECT_EQ(v.type, plat::RegType::Dword);
    EXPECT_EQ(v.data, (std::vector<uint8_t>{1, 0, 0, 0}));

    // What the stack wrote, the shell reads.
    uint32_t level = 2;
    ASSERT_EQ(RegKey::create(Hive::LocalMachine, u"Software\\Quorvanel\\Norvik\\Sensors", k), RegResult::Ok);
    ASSERT_EQ(k.setValue(u"PDCLevelOverride", plat::RegType::Dword, &level, 4), RegResult::Ok);
    EXPECT_EQ(shell(tool + " get " + key + " pdclevelOVERRIDE"), "2\nrc=0");
    EXPECT_EQ(shell(tool + " get " + key + " 'Current Sim Mode'"), "Replay 2\nrc=0");

    EXPECT_EQ(shell(tool + " list 'HKLM\\Software\\Quorvanel' -r"),
              "[HKLM\\Software\\Quorvanel]\n\n"
              "[HKLM\\Software\\Quorvanel\\Norvik]\n\n"
              "[HKLM\\Software\\Quorvanel\\Norvik\\Sensors]\n"
              "\"RemoteSensor\"=dword:00000001\n"
              "\"Current Sim Mode\"=sz:\"Replay 2\"\n"
              "\"PDCLevelOverride\"=dword:00000002\n\n"
              "[HKLM\\Software\\Quorvanel\\Norvik\\Sensors\\SnsrQLUSB-0]\n"
              "\"Control Record\"=hex:15,00,ff\n"
              "rc=0");

    EXPECT_EQ(shell(tool + " delete-key 'HKLM\\Software\\Quorvanel\\Norvik' 2>/dev/null"), "rc=3");
    EXPECT_EQ(shell(tool + " delete-value " + key + " RemoteSensor"), "rc=0");
    EXPECT_EQ(shell(tool + " get " + key + " RemoteSensor 2>/dev/null"), "rc=1");
    EXPECT_EQ(shell(tool + " delete-key " + key + "'\\SnsrQLUSB-0'"), "rc=0");
    EXPECT_EQ(shell(tool + " set " + key + " x dword -1 2>/dev/null"), "rc=2");
    EXPECT_EQ(shell(tool + " set " + key + " x binary 1 2>/dev/null"), "rc=2");
}

// What a careless user types is a usage error (status 2, on standard
// error), never a key or value stored under a name nobody reads.
TEST(RegistryTool, StrictKeysAndNumbers) {
    const std::string tool = NORVIK_REG;
    const std::string key = "'HKLM\\Software\\Strict'";
    struct Case {
        std::string args;
        std::string result;
    };
    const Case cases[] = {
        {"set 'HKLM/Software/Strict' x dword 1", "rc=2"},
        {"set 'HKLM\\Software/B/C' x dword 1", "rc=2"},
        {"delete-key 'HKLM\\Software/B'", "rc=2"},
        {"set " + key + " x dword ' 7'", "rc=2"},
        {"set " + key + " x dword '7 '", "rc=2"},
        {"set " + key + " x dword +8", "rc=2"},
        {"set " + key + " x dword -1", "rc=2"},
        {"set " + key + " x dword 0x", "rc=2"},
        {"set " + key + " x dword 4294967296", "rc=2"},
        {"set " + key + " x dword 010", "rc=0"},
        {"get " + key + " x", "10\nrc=0"},  // decimal, not octal
        {"set " + key + " x dword 0xFFFFFFFF", "rc=0"},
        {"get " + key + " x", "4294967295\nrc=0"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell(tool + " " + c.args + " 2>/dev/null"), c.result) << c.args;
    RegKey k;
    EXPECT_EQ(RegKey::open(Hive::LocalMachine, u"Software\\B", plat::RegAccess::Read, k), RegResult::NotFound);
}

TEST(RegistryTool, HelpOnStandardOutputUsageErrorsOnStandardError) {
    const std::string tool = NORVIK_REG;
    const std::string help = shell(tool + " --help 2>/dev/null");
    EXPECT_EQ(help.rfind("usage: norvik-reg", 0), 0u) << help;
    EXPECT_TRUE(help.ends_with("rc=0")) << help;
    EXPECT_EQ(shell(tool + " 2>/dev/null"), "rc=2");
    EXPECT_EQ(shell(tool + " frobnicate 'HKLM\\Software' 2>/dev/null"), "rc=2");
    const std::string error = shell(tool + " 2>&1 >/dev/null");
    EXPECT_EQ(error.rfind("norvik-reg: a command is needed\nusage: norvik-reg", 0), 0u) << error;
}

TEST(RegistryTool, DamagedHiveHasItsOwnMessageAndStatus) {
    const std::string dir = testsupport::sandboxDir() + "/damaged";
    std::filesystem::create_directories(dir);
    {
        std::FILE* f = std::fopen((dir + "/HKEY_LOCAL_MACHINE.db").c_str(), "wb");
        ASSERT_TRUE(f);
        for (int i = 0; i < 2048; ++i) std::fputc((i * 31 + 7) & 0xFF, f);
        std::fclose(f);
    }
    const std::string run = "NORVIK_REGISTRY_DIR='" + dir + "' " + NORVIK_REG;
    EXPECT_EQ(shell(run + " set 'HKLM\\Software\\X' v dword 1 2>/dev/null"), "rc=4");
    EXPECT_EQ(shell(run + " get 'HKLM\\Software\\X' v 2>/dev/null"), "rc=4");
    const std::string message = shell(run + " list 'HKLM\\Software' 2>&1");
    EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("rc=4")) << message;
    EXPECT_EQ(shell(run + " set 'HKCU\\Software\\X' v dword 1"), "rc=0");  // the user's hive is sound
}

}  // namespace
