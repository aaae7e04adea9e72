// Two accounts of one group share a sensor and a database as the README's
// set-up has them: one registry folder, one device folder and one drive
// folder that the group owns (mode 2770), the programs run with that group.
// The accounts are made up (no entries in the account database): the test
// runs them as processes that the administrator gave their identities.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/database/database.h"
#include "core/registry/registry_key.h"
#include "plat/devio.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr gid_t kGroup = 54000;
constexpr uid_t kFirst = 54001, kSecond = 54002;
constexpr char16_t kDevice[] = u"\\\\.\\QLUSB-7";
constexpr char16_t kDatabase[] = u"C:\\Shared\\Fingers.qvd";
constexpr char16_t kSettingsKey[] = u"Software\\Quorvanel\\SharedTest";
constexpr uint32_t kEchoCode = 0x222000;  // buffered

class Echo final : public plat::DeviceHandler {
public:
    uint32_t OnIoControl(uint32_t, std::span<const uint8_t> input, std::span<const uint8_t>, uint32_t capacity,
                         std::vector<uint8_t>& output) override {
        if (input.size() > capacity) return plat::deverr::kInsufficientBuffer;
        output.assign(input.begin(), input.end());
        return plat::deverr::kSuccess;
    }
};

// Where a step of an account failed: its exit code.
enum Step {
    kBecome = 10, kServe, kOpenDevice, kEcho, kMachineWrite, kMachineRead, kUserWrite, kUserRead, kUserOthers,
    kOpen, kStore, kSeeOther, kPipe
};

void Become(uid_t uid, mode_t mask = 007) {
    const gid_t groups[] = {kGroup};
    if (setgroups(1, groups) != 0 || setresgid(kGroup, kGroup, kGroup) != 0 || setresuid(uid, uid, uid) != 0)
        _exit(kBecome);
    umask(mask);
}

// This account's own user setting, and that it reads no other account's:
// 0, or the step that failed.
int KeepOwnUserSetting(uint32_t mine) {
    CQVRegistryKey user(kSettingsKey, HKEY_CURRENT_USER);
    uint32_t value = 0;
    if (user.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"Who", &value) == QV_OK && value != mine)
        return kUserOthers;
    if (user.QVSetDWORD(static_cast<const char16_t*>(nullptr), u"Who", mine) != QV_OK) return kUserWrite;
    if (user.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"Who", &value) != QV_OK || value != mine)
        return kUserRead;
    return 0;
}

int StoreAndSee(CQVDatabase& db, const char16_t* mine, const char16_t* other) {
    const std::vector<uint8_t> data(348, 7);
    if (db.QVStoreTemplate(mine, 1, 256, data.data(), uint32_t(data.size()), true) != QV_OK) return kStore;
    QVDBUserRecordReply reply{};
    if (other && db.QVGetUserRecord(other, &reply) != QV_OK) return kSeeOther;
    return 0;
}

// The first account: publishes the sensor, writes a machine setting, makes
// the database (and with it the installation's keys) and stores its user;
// then serves until the second is done, and sees what that one stored. The
// server stops before the process ends, whatever the step.
int FirstSteps(int ready, int done) {
    plat::DeviceServer sensor(kDevice, std::make_shared<Echo>());
    if (!sensor.Start(nullptr)) return kServe;
    CQVRegistryKey machine(kSettingsKey, HKEY_LOCAL_MACHINE);
    if (machine.QVSetDWORD(static_cast<const char16_t*>(nullptr), u"Sensors", 1) != QV_OK) return kMachineWrite;
    if (const int failed = KeepOwnUserSetting(kFirst)) return failed;
    {
        CQVDatabase db;
        if (db.QVOpen(kDatabase, QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK) return kOpen;
        if (const int failed = StoreAndSee(db, u"first", nullptr)) return failed;
    }
    char byte = 1;
    if (write(ready, &byte, 1) != 1 || read(done, &byte, 1) != 1) return kPipe;
    if (const int failed = KeepOwnUserSetting(kFirst)) return failed;
    CQVDatabase db;
    if (db.QVOpen(kDatabase, QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK) return kOpen;
    QVDBUserRecordReply reply{};
    if (db.QVGetUserRecord(u"second", &reply) != QV_OK) return kSeeOther;
    return 0;
}

[[noreturn]] void First(int ready, int done) {
    Become(kFirst);
    _exit(FirstSteps(ready, done));
}

// The second account: the first one's sensor, machine setting and database.
int SecondSteps() {
    uint32_t error = 0;
    auto sensor = plat::DeviceHandle::Open(kDevice, &error);
    if (!sensor) return kOpenDevice;
    const uint8_t sent[4] = {1, 2, 3, 4};
    uint8_t back[4] = {};
    uint32_t returned = 0;
    if (!sensor->IoControl(kEchoCode, sent, 4, back, 4, &returned) || returned != 4 || back[3] != 4) return kEcho;
    CQVRegistryKey machine(kSettingsKey, HKEY_LOCAL_MACHINE);
    uint32_t sensors = 0;
    if (machine.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"Sensors", &sensors) != QV_OK || sensors != 1)
        return kMachineRead;
    if (const int failed = KeepOwnUserSetting(kSecond)) return failed;
    CQVDatabase db;
    if (db.QVOpen(kDatabase, QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK) return kOpen;
    return StoreAndSee(db, u"second", u"first");
}

[[noreturn]] void Second() {
    Become(kSecond);
    _exit(SecondSteps());
}

int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The folders as an administrator makes them (install -d -m 2770 -g
// <group>), named in the environment every account's programs start with.
class SharedAccounts : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "only the administrator can run processes as other accounts here";
        fs::permissions(testsupport::sandboxDir(), fs::perms::others_exec | fs::perms::group_exec,
                        fs::perm_options::add);
        fs::remove_all(root);
        const std::pair<const char*, const char*> places[] = {
            {"NORVIK_REGISTRY_DIR", "registry"}, {"NORVIK_DEVICE_DIR", "devices"}, {"NORVIK_DRIVE_ROOT", "drives"}};
        for (const auto& [variable, name] : places) setenv(variable, (root / name).c_str(), 1);
        for (const char* name : {"registry", "devices", "drives", "drives/c"}) {
            const fs::path folder = root / name;
            fs::create_directories(folder);
            ASSERT_EQ(chown(folder.c_str(), 0, kGroup), 0);
            ASSERT_EQ(chmod(folder.c_str(), 02770), 0);
        }
        fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
        unsetenv("NORVIK_KEY_FILE_DIR");  // the default: in the registry folder
        setenv("NORVIK_OBJECT_NAMESPACE", objects.c_str(), 1);
    }
    void TearDown() override {
        setenv("NORVIK_OBJECT_NAMESPACE", testsupport::objectNamespace().c_str(), 1);
        setenv("NORVIK_KEY_FILE_DIR", keyDir.c_str(), 1);
        for (const auto& file : fs::directory_iterator("/dev/shm"))
            if (file.path().filename().string().rfind(objects + ".", 0) == 0) fs::remove(file.path());
    }

    struct Ends {
        bool firstReady;
        int first, second;
    };
    // The first account runs until it is ready, the second runs to its end,
    // then the first is told to finish. Their exit codes: 0, or the step
    // that failed.
    static Ends Run(void (*first)(int ready, int done), void (*second)()) {
        int ready[2], done[2];
        if (pipe(ready) != 0 || pipe(done) != 0) return {false, -1, -1};
        const pid_t one = fork();
        if (one == 0) first(ready[1], done[0]);
        close(ready[1]);
        close(done[0]);
        char byte = 0;
        Ends ends{read(ready[0], &byte, 1) == 1, -1, -1};
        if (ends.firstReady) {
            const pid_t two = fork();
            if (two == 0) second();
            ends.second = Reap(two);
        }
        signal(SIGPIPE, SIG_IGN);  // the first account may have stopped already
        ends.firstReady = write(done[1], &byte, 1) == 1 && ends.firstReady;
        ends.first = Reap(one);
        close(ready[0]);
        close(done[1]);
        return ends;
    }

    const fs::path root = fs::path(testsupport::sandboxDir()) / "accounts";
    const std::string objects = testsupport::objectNamespace() + "acc";
    const std::string keyDir = std::getenv("NORVIK_KEY_FILE_DIR");
};

TEST_F(SharedAccounts, TwoAccountsOfOneGroupShareTheSensorTheSettingsAndTheDatabase) {
    const Ends ends = Run(First, Second);
    EXPECT_TRUE(ends.firstReady) << "the first account stopped at step " << ends.first;
    EXPECT_EQ(ends.second, 0) << "the second account's failed step";
    EXPECT_EQ(ends.first, 0) << "the first account's failed step";
    // Each account kept a user hive of its own, and the keys are the group's.
    EXPECT_TRUE(fs::exists(root / "registry" / ("HKEY_CURRENT_USER." + std::to_string(kFirst) + ".db")));
    EXPECT_TRUE(fs::exists(root / "registry" / ("HKEY_CURRENT_USER." + std::to_string(kSecond) + ".db")));
    struct stat keys{};
    ASSERT_EQ(stat((root / "registry" / "norvik.keys").c_str(), &keys), 0);
    EXPECT_EQ(keys.st_gid, kGroup);
    EXPECT_EQ(keys.st_mode & 0777, 0640u);
}

// A database file only its owner may read: while the owner has it open,
// another account of the group is refused as it would be without a sharer,
// not let onto the heap that holds the file's users.
TEST_F(SharedAccounts, AnAccountThatMayNotReadTheFileGetsNothingFromItsSharers) {
    auto owner = [](int ready, int done) {
        Become(kFirst, 077);
        CQVDatabase db;
        if (db.QVOpen(kDatabase, QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK) _exit(kOpen);
        StoreAndSee(db, u"private", nullptr);
        char byte = 1;
        if (write(ready, &byte, 1) != 1 || read(done, &byte, 1) != 1) _exit(kPipe);
        _exit(0);
    };
    auto other = [] {
        Become(kSecond);
        CQVDatabase db;
        _exit(db.QVOpen(kDatabase, QV_DB_ACCESS_SHARED, 0, nullptr, 0) == QV_DB_FILE_OPEN_FAILED ? 0 : kOpen);
    };
    const Ends ends = Run(owner, other);
    EXPECT_TRUE(ends.firstReady) << "the owner stopped at step " << ends.first;
    EXPECT_EQ(ends.second, 0) << "the other account was let in";
    EXPECT_EQ(ends.first, 0);
}

}  // namespace
