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

#include "core/database.h"
#include "core/registry_key.h"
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

void Become(uid_t uid) {
    const gid_t groups[] = {kGroup};
    if (setgroups(1, groups) != 0 || setresgid(kGroup, kGroup, kGroup) != 0 || setresuid(uid, uid, uid) != 0)
        _exit(kBecome);
    umask(007);
}

// This account's own user setting, and that it reads no other account's.
void KeepOwnUserSetting(uint32_t mine) {
    CQVRegistryKey user(kSettingsKey, HKEY_CURRENT_USER);
    uint32_t value = 0;
    if (user.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"Who", &value) == QV_OK && value != mine)
        _exit(kUserOthers);
    if (user.QVSetDWORD(static_cast<const char16_t*>(nullptr), u"Who", mine) != QV_OK) _exit(kUserWrite);
    if (user.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"Who", &value) != QV_OK || value != mine)
        _exit(kUserRead);
}

void StoreAndSee(CQVDatabase& db, const char16_t* mine, const char16_t* other) {
    const std::vector<uint8_t> data(348, 7);
    if (db.QVStoreTemplate(mine, 1, 256, data.data(), uint32_t(data.size()), true) != QV_OK) _exit(kStore);
    QVDBUserRecordReply reply{};
    if (other && db.QVGetUserRecord(other, &reply) != QV_OK) _exit(kSeeOther);
}

// The first account: publishes the sensor, writes a machine setting, makes
// the database (and with it the installation's keys) and stores its user;
// then serves until the second is done, and sees what that one stored.
[[noreturn]] void First(int ready, int done) {
    Become(kFirst);
    plat::DeviceServer sensor(kDevice, std::make_shared<Echo>());
    if (!sensor.Start(nullptr)) _exit(kServe);
    CQVRegistryKey machine(kSettingsKey, HKEY_LOCAL_MACHINE);
    if (machine.QVSetDWORD(static_cast<const char16_t*>(nullptr), u"Sensors", 1) != QV_OK) _exit(kMachineWrite);
    KeepOwnUserSetting(kFirst);
    {
        CQVDatabase db;
        if (db.QVOpen(kDatabase, QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK) _exit(kOpen);
        StoreAndSee(db, u"first", nullptr);
    }
    char byte = 1;
    if (write(ready, &byte, 1) != 1 || read(done, &byte, 1) != 1) _exit(kPipe);
    KeepOwnUserSetting(kFirst);
    CQVDatabase db;
    if (db.QVOpen(kDatabase, QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK) _exit(kOpen);
    QVDBUserRecordReply reply{};
    if (db.QVGetUserRecord(u"second", &reply) != QV_OK) _exit(kSeeOther);
    _exit(0);
}

// The second account: the first one's sensor, machine setting and database.
[[noreturn]] void Second() {
    Become(kSecond);
    uint32_t error = 0;
    auto sensor = plat::DeviceHandle::Open(kDevice, &error);
    if (!sensor) _exit(kOpenDevice);
    const uint8_t sent[4] = {1, 2, 3, 4};
    uint8_t back[4] = {};
    uint32_t returned = 0;
    if (!sensor->IoControl(kEchoCode, sent, 4, back, 4, &returned) || returned != 4 || back[3] != 4) _exit(kEcho);
    CQVRegistryKey machine(kSettingsKey, HKEY_LOCAL_MACHINE);
    uint32_t sensors = 0;
    if (machine.QVQueryDWORD(static_cast<const char16_t*>(nullptr), u"Sensors", &sensors) != QV_OK || sensors != 1)
        _exit(kMachineRead);
    KeepOwnUserSetting(kSecond);
    CQVDatabase db;
    if (db.QVOpen(kDatabase, QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK) _exit(kOpen);
    StoreAndSee(db, u"second", u"first");
    _exit(0);
}

int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SharedAccounts, TwoAccountsOfOneGroupShareTheSensorTheSettingsAndTheDatabase) {
    if (geteuid() != 0) GTEST_SKIP() << "only the administrator can run processes as other accounts here";
    // The folders as an administrator makes them: install -d -m 2770 -g <group>.
    const fs::path root = fs::path(testsupport::sandboxDir()) / "accounts";
    fs::permissions(testsupport::sandboxDir(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    const std::string objects = testsupport::objectNamespace() + "acc";
    std::vector<std::pair<const char*, std::string>> places = {
        {"NORVIK_REGISTRY_DIR", "registry"}, {"NORVIK_DEVICE_DIR", "devices"}, {"NORVIK_DRIVE_ROOT", "drives"}};
    for (const auto& [variable, name] : places) setenv(variable, (root / name).c_str(), 1);
    for (const char* name : {"registry", "devices", "drives", "drives/c"}) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        ASSERT_EQ(chown(folder.c_str(), 0, kGroup), 0);
        ASSERT_EQ(chmod(folder.c_str(), 02770), 0);
    }
    fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
    const std::string keyDir = std::getenv("NORVIK_KEY_FILE_DIR");
    unsetenv("NORVIK_KEY_FILE_DIR");  // the default: in the registry folder
    const std::string ownObjects = testsupport::objectNamespace();
    setenv("NORVIK_OBJECT_NAMESPACE", objects.c_str(), 1);

    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t first = fork();
    if (first == 0) First(ready[1], done[0]);
    close(ready[1]);
    close(done[0]);
    char byte = 0;
    const bool firstReady = read(ready[0], &byte, 1) == 1;
    int second = -1;
    if (firstReady) {
        const pid_t pid = fork();
        if (pid == 0) Second();
        second = Reap(pid);
    }
    byte = 1;
    signal(SIGPIPE, SIG_IGN);  // the first account may have stopped already
    const bool toldFirst = write(done[1], &byte, 1) == 1;
    const int firstEnd = Reap(first);

    setenv("NORVIK_OBJECT_NAMESPACE", ownObjects.c_str(), 1);
    setenv("NORVIK_KEY_FILE_DIR", keyDir.c_str(), 1);
    for (const auto& file : fs::directory_iterator("/dev/shm"))
        if (file.path().filename().string().rfind(objects + ".", 0) == 0) fs::remove(file.path());

    EXPECT_TRUE(firstReady && toldFirst) << "the first account stopped at step " << firstEnd;
    EXPECT_EQ(second, 0) << "the second account's failed step";
    EXPECT_EQ(firstEnd, 0) << "the first account's failed step";
    // Each account kept a user hive of its own, and the keys are the group's.
    EXPECT_TRUE(fs::exists(root / "registry" / ("HKEY_CURRENT_USER." + std::to_string(kFirst) + ".db")));
    EXPECT_TRUE(fs::exists(root / "registry" / ("HKEY_CURRENT_USER." + std::to_string(kSecond) + ".db")));
    struct stat keys{};
    ASSERT_EQ(stat((root / "registry" / "norvik.keys").c_str(), &keys), 0);
    EXPECT_EQ(keys.st_gid, kGroup);
    EXPECT_EQ(keys.st_mode & 0777, 0640u);
}

}  // namespace
