#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "core/database/database.h"
#include "plat/path.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr char16_t kUser[] = u"saver";
constexpr uint32_t kNoState = 0xFFFFFFFF;

// State n of the database: one user whose BLOB is n (4 bytes) followed by
// bytes n, of a length that rises and falls with n, so that the file's used
// length changes from one save to the next.
Bytes State(uint32_t n) {
    Bytes blob(4 + 100 + (n % 13) * 900, uint8_t(n));
    std::memcpy(blob.data(), &n, 4);
    return blob;
}

// The state a database holds; kNoState for none at all.
uint32_t StateOf(CQVDatabase& db) {
    uint32_t length = 0;
    if (db.QVGetBlobDataSize(kUser, &length) != QV_OK || length < 4) return kNoState;
    Bytes blob(length);
    uint32_t copied = 0;
    if (db.QVGetBlobData(kUser, blob.data(), length, &copied) != QV_OK || copied != length) return kNoState;
    uint32_t n;
    std::memcpy(&n, blob.data(), 4);
    return blob == State(n) ? n : kNoState;
}

// The saver: from the state the database holds, saves the next ones for
// ever, writing a byte to `report` after each save has returned.
[[noreturn]] void Save(const char16_t* path, int report) {
    CQVDatabase db;
    if (db.QVOpen(path, QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK) _exit(3);
    uint32_t n = StateOf(db);
    if (n == kNoState) _exit(4);
    for (;;) {
        const Bytes blob = State(++n);
        if (db.QVSetBlobData(kUser, blob.data(), uint32_t(blob.size())) != QV_OK) _exit(5);
        const char saved = 1;
        if (write(report, &saved, 1) != 1) _exit(6);
    }
}

// A kill loses no page the system holds, so flushing to the disk plays no
// part here: the test's files go to memory where there is a memory file
// system, which keeps 200 rounds of saves quick.
class CrashFolder {
public:
    CrashFolder() {
        const fs::path memory = "/dev/shm";
        m_folder = (fs::is_directory(memory) ? memory : fs::path(plat::driveRoot())) /
                   (testsupport::objectNamespace() + "-crash");
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    ~CrashFolder() { fs::remove_all(m_folder); }
    std::u16string File() const {
        const std::string path = (m_folder / "Fingers.qvd").string();
        return std::u16string(path.begin(), path.end());
    }

private:
    fs::path m_folder;
};

// A saver (a forked copy of this process, so that 200 of them start
// quickly) killed at random moments, most of which fall inside a save since
// saving is all it does: after each kill the file loads, holds one whole
// state, and holds at least every save the saver saw return.
TEST(DatabaseCrash, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNew) {
    const CrashFolder folder;
    const std::u16string path = folder.File();
    {
        CQVDatabase db;
        ASSERT_EQ(db.QVOpen(path.c_str(), QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
        const Bytes data(348, 7), blob = State(0);
        ASSERT_EQ(db.QVStoreTemplate(kUser, 1, 256, data.data(), uint32_t(data.size()), true), QV_OK);
        ASSERT_EQ(db.QVSetBlobData(kUser, blob.data(), uint32_t(blob.size())), QV_OK);
    }
    std::mt19937 random(34);
    uint32_t last = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            close(ends[0]);
            Save(path.c_str(), ends[1]);
        }
        close(ends[1]);
        const uint32_t wanted = 1 + random() % 3;
        uint32_t returned = 0;
        char byte;
        while (returned < wanted && read(ends[0], &byte, 1) == 1) ++returned;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
        kill(saver, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(saver, &status, 0), saver);
        close(ends[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself: " << WEXITSTATUS(status);

        CQVDatabase db;
        ASSERT_EQ(db.QVOpen(path.c_str(), QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
        const uint32_t state = StateOf(db);
        ASSERT_NE(state, kNoState);
        ASSERT_GE(state, last + returned) << "a save that returned is never lost";
        last = state;
    }
}

}  // namespace
