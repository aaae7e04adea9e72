// One shared database under eight processes that store, delete, list and
// reopen at once, while one of them is killed every half second to two
// seconds and, now and then, a ninth is killed holding the database lock.
// Afterwards the file opens and holds every change that was reported done.
// NORVIK_DB_SOAK_SECONDS sets the length of the run (default 20).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/database/database.h"
#include "plat/path.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 8;
constexpr uint16_t kFinger = 1;
constexpr uint16_t kTemplateType = 256;
constexpr int kMostLiveUsers = 40;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Exit codes of a worker that stopped by itself.
enum Stop { kOpenFailed = 3, kStoreFailed = 4, kDeleteFailed = 5, kListFailed = 6, kJournalFailed = 7, kThrew = 8 };

// A worker's journal: "s <user>" before a store and "S <user>" once it was
// reported done, "d" and "D" alike for a delete; "E <what> <status>" for a
// failure. Writes go straight to the file, which a kill does not lose.
class Journal {
public:
    explicit Journal(const std::string& path)
        : m_fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
    void Note(char what, const std::string& text) {
        const std::string line = std::string(1, what) + " " + text + "\n";
        if (m_fd < 0 || write(m_fd, line.data(), line.size()) != ssize_t(line.size())) _exit(kJournalFailed);
    }

private:
    int m_fd;
};

[[noreturn]] void Fail(Journal& journal, Stop stop, const char* what, QVStatus status) {
    journal.Note('E', std::string(what) + " " + std::to_string(status));
    _exit(stop);
}

// The worker: from its own random sequence, stores new users, deletes its
// own, lists the users and closes and reopens the database, for ever.
[[noreturn]] void Work(const std::u16string& path, const std::string& journalPath, const std::string& me,
                       uint32_t seed) {
    Journal journal(journalPath);
    std::mt19937 random(seed);
    CQVDatabase db;
    QVStatus status = db.QVOpen(path.c_str(), QV_DB_ACCESS_SHARED, 0, nullptr, 0);
    if (status != QV_OK) Fail(journal, kOpenFailed, "open", status);
    std::vector<std::string> live;
    const std::vector<uint8_t> data(348, uint8_t(seed));
    for (int n = 0;; ++n) {
        const uint32_t pick = random() % 100;
        if (pick < 50 && live.size() < kMostLiveUsers) {
            const std::string user = me + "." + std::to_string(n);
            journal.Note('s', user);
            status = db.QVStoreTemplate(Wide(user).c_str(), kFinger, kTemplateType, data.data(),
                                        uint32_t(data.size()), true);
            if (status != QV_OK) Fail(journal, kStoreFailed, "store", status);
            journal.Note('S', user);
            live.push_back(user);
        } else if (pick < 80 && !live.empty()) {
            const std::size_t at = random() % live.size();
            const std::string user = live[at];
            journal.Note('d', user);
            status = db.QVDeleteUser(Wide(user).c_str());
            if (status != QV_OK) Fail(journal, kDeleteFailed, "delete", status);
            journal.Note('D', user);
            live.erase(live.begin() + std::ptrdiff_t(at));
        } else if (pick < 97) {
            QVDBUserList* list = db.QVGetUserList();
            if (list == nullptr) Fail(journal, kListFailed, "list", QV_FUNCTION_FAILED);
            std::free(list);
        } else {
            status = db.QVClose();
            if (status == QV_OK) status = db.QVOpen(path.c_str(), QV_DB_ACCESS_SHARED, 0, nullptr, 0);
            if (status != QV_OK) Fail(journal, kOpenFailed, "reopen", status);
        }
    }
}

// The lock holder: takes the database lock and keeps it until it is killed.
[[noreturn]] void HoldTheLock(const std::u16string& path, int ready) {
    CQVDatabase db;
    if (db.QVOpen(path.c_str(), QV_DB_ACCESS_SHARED, 0, nullptr, 0) != QV_OK || !db.QVLock()) _exit(kOpenFailed);
    const char locked = 1;
    if (write(ready, &locked, 1) != 1) _exit(kJournalFailed);
    for (;;) pause();
}

pid_t Start(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            body();
        } catch (...) {
            _exit(kThrew);
        }
        _exit(0);
    }
    return pid;
}

// Kills and reaps; false when the process had stopped by itself.
bool KillAndReap(pid_t pid, int& exitCode) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WIFSIGNALED(status);
}

struct Outcome {
    std::set<std::string> mustBe, mustNotBe, mayBe;
    std::vector<std::string> failures;
};

void ReadJournal(const std::string& path, Outcome& outcome) {
    std::ifstream in(path);
    std::map<std::string, std::string> marks;
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 3) continue;
        const char what = line[0];
        const std::string rest = line.substr(2);
        if (what == 'E')
            outcome.failures.push_back(path + ": " + rest);
        else
            marks[rest] += what;
    }
    for (const auto& [user, seen] : marks) {
        outcome.mayBe.insert(user);
        if (seen.find('D') != std::string::npos)
            outcome.mustNotBe.insert(user);
        else if (seen.find('S') != std::string::npos && seen.find('d') == std::string::npos)
            outcome.mustBe.insert(user);
    }
}

// The database heaps of this run in the system's memory.
int HeapsInMemory() {
    int count = 0;
    const std::string start = testsupport::objectNamespace() + ".s.QVDBHEAPNAME";
    for (const auto& file : fs::directory_iterator("/dev/shm"))
        count += file.path().filename().string().rfind(start, 0) == 0;
    return count;
}

int SoakSeconds() {
    const char* text = std::getenv("NORVIK_DB_SOAK_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 20;
}

TEST(DatabaseSoak, KilledSharersAndLockHoldersLoseNoReportedChange) {
    const fs::path folder = fs::path(testsupport::sandboxDir()) / "soak";
    fs::create_directories(folder);
    const std::u16string path = Wide((folder / "Fingers.qvd").string());
    std::mt19937 random(62);

    std::vector<pid_t> workers(kWorkers);
    std::vector<int> incarnations(kWorkers, 0);
    std::vector<std::string> journals;
    auto startWorker = [&](int i) {
        const std::string me = "w" + std::to_string(i) + "." + std::to_string(incarnations[i]++);
        journals.push_back((folder / (me + ".journal")).string());
        const std::string journal = journals.back();
        const uint32_t seed = uint32_t(random());
        workers[i] = Start([&, journal, me, seed] { Work(path, journal, me, seed); });
    };
    for (int i = 0; i < kWorkers; ++i) startWorker(i);

    std::vector<std::string> stoppedByThemselves;
    int kills = 0, lockHolderKills = 0, mostHeaps = 0;
    const auto end = Clock::now() + std::chrono::seconds(SoakSeconds());
    while (Clock::now() < end && stoppedByThemselves.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + random() % 1500));
        if (kills % 3 == 2) {
            // A ninth process dies holding the lock everybody waits for.
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            const pid_t holder = Start([&] { HoldTheLock(path, ends[1]); });
            close(ends[1]);
            char locked = 0;
            const bool held = read(ends[0], &locked, 1) == 1;
            close(ends[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
            int code = 0;
            if (!KillAndReap(holder, code) || !held)
                stoppedByThemselves.push_back("the lock holder, exit " + std::to_string(code));
            ++lockHolderKills;
        }
        const int victim = int(random() % kWorkers);
        int code = 0;
        if (!KillAndReap(workers[victim], code))
            stoppedByThemselves.push_back("worker " + std::to_string(victim) + ", exit " + std::to_string(code));
        ++kills;
        startWorker(victim);
        mostHeaps = std::max(mostHeaps, HeapsInMemory());
    }
    // Every live worker holds at most two generations at once: the heaps of
    // killed ones go with them.
    EXPECT_LE(HeapsInMemory(), 2 * kWorkers) << "heaps left behind by killed workers";
    for (int i = 0; i < kWorkers; ++i) {
        int code = 0;
        if (!KillAndReap(workers[i], code))
            stoppedByThemselves.push_back("worker " + std::to_string(i) + ", exit " + std::to_string(code));
    }

    Outcome outcome;
    for (const std::string& journal : journals) ReadJournal(journal, outcome);
    for (const std::string& failure : outcome.failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(stoppedByThemselves.empty()) << stoppedByThemselves.front();

    CQVDatabase db;
    ASSERT_EQ(db.QVOpen(path.c_str(), QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK) << "the file opens";
    QVDBUserList* list = db.QVGetUserList();
    ASSERT_NE(list, nullptr);
    const uint32_t count = list->count;
    std::set<std::string> stored;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t* id = QVUserListId(list, i);
        std::string user;
        for (std::size_t c = 0; c < kQVUserIdChars && id[c] != 0; ++c) user += char(id[c]);
        stored.insert(user);
    }
    std::free(list);
    int lost = 0, undeleted = 0, unknown = 0;
    for (const std::string& user : outcome.mustBe) lost += !stored.count(user);
    for (const std::string& user : outcome.mustNotBe) undeleted += stored.count(user) ? 1 : 0;
    for (const std::string& user : stored) unknown += !outcome.mayBe.count(user);
    EXPECT_EQ(lost, 0) << "stores reported done and missing from the file";
    EXPECT_EQ(undeleted, 0) << "deletes reported done and still in the file";
    EXPECT_EQ(unknown, 0) << "users nobody stored";
    std::printf("soak: %d s, %d workers killed, %d lock holders killed, %zu journals, %zu users stored and kept, "
                "%zu deleted, %u in the file, at most %d heaps in memory\n",
                SoakSeconds(), kills, lockHolderKills, journals.size(), outcome.mustBe.size(),
                outcome.mustNotBe.size(), count, mostHeaps);
}

}  // namespace
