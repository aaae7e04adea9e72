#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "crypto/keyfile.h"
#include "core/krypto.h"
#include "core/registry/registry_key.h"
#include "plat/path.h"
#include "log_capture.h"
#include "testsupport/sandbox.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(KeyFilePath, EnvironmentOverrideThenDefaultDirectories) {
    const std::string sandbox = testsupport::sandboxDir();
    ScopedEnv file("NORVIK_KEY_FILE", nullptr);
    {
        ScopedEnv dir("NORVIK_KEY_FILE_DIR", (sandbox + "/keys").c_str());
        EXPECT_EQ(QVKeyFilePath(), sandbox + "/keys/norvik.keys");
        ScopedEnv over("NORVIK_KEY_FILE", "/elsewhere/my.keys");
        EXPECT_EQ(QVKeyFilePath(), "/elsewhere/my.keys");
    }
    ScopedEnv dir("NORVIK_KEY_FILE_DIR", nullptr);
    {
        // A new installation keeps the keys in the registry folder, which
        // every account sharing it can write; one that has them beside it
        // keeps them there.
        const std::string shared = sandbox + "/var/lib/norvik";
        ScopedEnv registry("NORVIK_REGISTRY_DIR", (shared + "/registry/").c_str());
        EXPECT_EQ(QVDefaultKeyFilePath(), shared + "/registry/norvik.keys");
        std::filesystem::create_directories(shared);
        std::ofstream(shared + "/norvik.keys") << "earlier";
        EXPECT_EQ(QVDefaultKeyFilePath(), shared + "/norvik.keys");
    }
    ScopedEnv registry("NORVIK_REGISTRY_DIR", nullptr);
    ScopedEnv state("XDG_STATE_HOME", (sandbox + "/home/u/.local/state").c_str());
    EXPECT_EQ(QVDefaultKeyFilePath(), sandbox + "/home/u/.local/state/norvik/norvik.keys");
}

TEST(KeyFilePath, RegistryValueNamesTheFileUnlessTheEnvironmentDoes) {
    ScopedEnv file("NORVIK_KEY_FILE", nullptr);
    ScopedEnv dir("NORVIK_KEY_FILE_DIR", nullptr);
    const std::string fallback = QVDefaultKeyFilePath();
    CQVRegistryKey key(u"Software\\Quorvanel\\Norvik", HKEY_LOCAL_MACHINE);

    ASSERT_EQ(key.QVSetString(u"", u"Key File", u"C:\\Keys\\site.keys"), QV_OK);
    EXPECT_EQ(QVKeyFilePath(), plat::driveRoot() + "/c/Keys/site.keys");
    {
        ScopedEnv over("NORVIK_KEY_FILE", "/elsewhere/my.keys");
        EXPECT_EQ(QVKeyFilePath(), "/elsewhere/my.keys");
    }
    // A path that escapes its drive is no path: the default stays in force.
    ASSERT_EQ(key.QVSetString(u"", u"Key File", u"C:\\..\\..\\etc\\keys"), QV_OK);
    EXPECT_EQ(QVKeyFilePath(), fallback);
    ASSERT_EQ(key.QVSetDWORD(u"", u"Key File", 7), QV_OK);
    EXPECT_EQ(QVKeyFilePath(), fallback);
}

TEST(KeyFile, CreatedOnFirstUseWithFreshKeysAndGroupReadMode) {
    const std::string a = testsupport::sandboxDir() + "/keys/sub/a.keys";
    const std::string b = testsupport::sandboxDir() + "/keys/b.keys";
    QVKeyMaterial first, again, other;
    ASSERT_EQ(QVReadKeyFile(a, first), QV_REGISTRY_ENTRY_NOT_FOUND);
    ASSERT_EQ(QVLoadOrCreateKeyFile(a, first), QV_OK);
    ASSERT_EQ(QVLoadOrCreateKeyFile(a, again), QV_OK);
    ASSERT_EQ(QVLoadOrCreateKeyFile(b, other), QV_OK);

    struct stat st {};
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kQVKeyFileBytes));
    EXPECT_EQ(first.keyMask, again.keyMask);
    EXPECT_EQ(std::memcmp(first.table, again.table, sizeof first.table), 0);
    EXPECT_NE(std::memcmp(first.table, other.table, sizeof first.table), 0);
    EXPECT_NE(std::memcmp(first.markKey, other.markKey, sizeof first.markKey), 0);
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(a).parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(KeyFile, DamagedFileIsRefusedAndNeverReplaced) {
    const std::string path = testsupport::sandboxDir() + "/keys/damaged.keys";
    QVKeyMaterial keys;
    ASSERT_EQ(QVLoadOrCreateKeyFile(path, keys), QV_OK);
    const std::string good = Bytes(path);

    struct Damage {
        const char* what;
        std::string content;
    } damages[] = {
        {"one bit flipped in the table", [&] { std::string s = good; s[100] ^= 1; return s; }()},
        {"truncated", good.substr(0, good.size() - 1)},
        {"one byte too long", good + "x"},
        {"empty", ""},
        {"other magic", [&] { std::string s = good; s[0] = 'X'; return s; }()},
    };
    for (const Damage& d : damages) {
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << d.content; }
        QVKeyMaterial loaded;
        EXPECT_EQ(QVLoadOrCreateKeyFile(path, loaded), QV_INITALIZE_FAILED) << d.what;
        EXPECT_EQ(Bytes(path), d.content) << d.what;
    }
}

// The installation's keys are loaded once per process, so this runs in a
// fresh one: a damaged file is reported once, however often keys are asked
// for, and nothing that needs them works.
TEST(InstallationKeysDeathTest, ADamagedFileIsReportedOnceAndNotReadAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string path = testsupport::sandboxDir() + "/keys/damaged.keys";
            std::ofstream(path, std::ios::binary) << std::string(kQVKeyFileBytes, 'x');
            setenv("NORVIK_KEY_FILE", path.c_str(), 1);
            testsupport::LogCapture log;
            int refused = 0;
            for (int i = 0; i < 3; ++i) refused += QVInstallationKeys() == nullptr;
            uint8_t pixels[4] = {};
            refused += CQVKrypto().QVModulatePixels(pixels, 4) != QV_OK;
            const std::size_t reports = log.matching(path).size();
            std::fprintf(stderr, "refused %d of 4, reported %zu times\n", refused, reports);
            std::exit(refused == 4 && reports == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
