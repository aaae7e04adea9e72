// Databases shared between this process and another one (the peer), through
// one heap per database generation and the machine-wide context table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "plain_image_file.h"
#include "plat/clock.h"
#include "plat/path.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPath[] = "C:\\Data\\Shared.qvd";
constexpr char16_t kWidePath[] = u"C:\\Data\\Shared.qvd";

std::string WaitForText(const std::string& file) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(file);
        std::string text;
        if (std::getline(in, text)) return text;
        plat::systemClock().sleep(5);
    }
    ADD_FAILURE() << "no " << file;
    return "";
}

// The peer process and its mailbox.
class Peer {
public:
    Peer(const std::string& path, uint16_t mode, int count = 0)
        : m_mailbox(testsupport::sandboxDir() + "/peer" + std::to_string(++s_peers)),
          m_child((fs::create_directories(m_mailbox), std::string(DATABASE_PEER)), Args(path, mode, count)) {}

    std::string Opened() { return WaitForText(m_mailbox + "/opened"); }
    std::string Ask(const std::string& command) {
        const std::string n = std::to_string(++m_commands);
        std::ofstream(m_mailbox + "/cmd-" + n + ".part") << command;
        fs::rename(m_mailbox + "/cmd-" + n + ".part", m_mailbox + "/cmd-" + n);
        return WaitForText(m_mailbox + "/reply-" + n);
    }
    void Kill() {
        m_child.kill(SIGKILL);
        m_child.wait();
    }

private:
    std::vector<std::string> Args(const std::string& path, uint16_t mode, int count) {
        std::vector<std::string> args{m_mailbox, path, std::to_string(mode)};
        if (count) args.push_back(std::to_string(count));
        return args;
    }

    static inline int s_peers = 0;
    std::string m_mailbox;
    testsupport::Child m_child;
    int m_commands = 0;
};

class DatabaseProcesses : public ::testing::Test {
protected:
    // Every test starts without database files.
    void SetUp() override {
        fs::remove_all(plat::driveRoot() + "/c/Data");
        fs::create_directories(plat::driveRoot() + "/c/Data");
    }

    QVDBContextEntry EntryOf(CQVDatabase& db) {
        QVDBContextEntry entry{};
        db.QVReadEntry(db.QVFindEntry(kWidePath), entry);
        return entry;
    }

    PlainImageFile file;
};

TEST_F(DatabaseProcesses, AnExclusiveHolderKeepsTheOtherProcessOut) {
    Peer holder(kPath, QV_DB_ACCESS_EXCLUSIVE);
    ASSERT_EQ(holder.Opened(), "0 1");
    for (uint16_t mode : {QV_DB_ACCESS_SHARED, QV_DB_ACCESS_EXCLUSIVE}) {
        CQVDatabase db(&file);
        EXPECT_EQ(db.QVOpen(kWidePath, mode, 0, nullptr, 0), QV_DB_ACCESS_DENIED) << mode;
    }
    EXPECT_EQ(holder.Ask("close"), "0");
    CQVDatabase db(&file);
    EXPECT_EQ(db.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    EXPECT_EQ(EntryOf(db).openers, 1);
}

TEST_F(DatabaseProcesses, SharersWorkOnOneHeap) {
    Peer sharer(kPath, QV_DB_ACCESS_SHARED);
    ASSERT_EQ(sharer.Opened(), "0 1");
    CQVDatabase db(&file);
    ASSERT_EQ(db.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    EXPECT_EQ(file.saves, 0);  // attached, not created
    EXPECT_EQ(EntryOf(db).openers, 2);
    EXPECT_EQ(sharer.Ask("mark"), "0");
    EXPECT_EQ(db.QVHeader()->changeCounter, 1u);
    EXPECT_TRUE(db.QVHasChanged());
    EXPECT_EQ(sharer.Ask("changed"), "0");
}

TEST_F(DatabaseProcesses, AChangeIsSeenOnceByTheOtherProcessAndNeverByItsMaker) {
    Peer sharer(kPath, QV_DB_ACCESS_SHARED);
    ASSERT_EQ(sharer.Opened(), "0 1");
    CQVDatabase db(&file);
    ASSERT_EQ(db.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);

    // The first store leaves less than the reserve free and grows the heap:
    // this process follows it there and finds the new user without reopening.
    EXPECT_EQ(sharer.Ask("store alice 3"), "0");
    EXPECT_TRUE(db.QVHasChanged());
    EXPECT_EQ(db.QVGeneration(), 2u);
    EXPECT_FALSE(db.QVHasChanged());
    QVDBUserRecordReply reply{};
    ASSERT_EQ(db.QVGetUserRecord(u"alice", &reply), QV_OK);
    EXPECT_EQ(reply.fingerCount, 1u);
    EXPECT_EQ(reply.fingers[0], 3);
    EXPECT_EQ(sharer.Ask("changed"), "0");

    ASSERT_EQ(db.QVDeleteFinger(u"alice", 3, true), QV_OK);
    const std::vector<uint8_t> blob(20, 1);
    ASSERT_EQ(db.QVSetBlobData(u"alice", blob.data(), uint32_t(blob.size())), QV_OK);
    EXPECT_FALSE(db.QVHasChanged());
    EXPECT_EQ(sharer.Ask("changed"), "1");
    EXPECT_EQ(sharer.Ask("changed"), "0");
    EXPECT_EQ(sharer.Ask("fingers alice"), "0");
    EXPECT_EQ(sharer.Ask("store alice 4"), "0");
    EXPECT_EQ(sharer.Ask("store bob 1"), "0");
    EXPECT_TRUE(db.QVHasChanged());
    EXPECT_FALSE(db.QVHasChanged());
    EXPECT_EQ(db.QVGetUserCount(), 2u);
    EXPECT_EQ(sharer.Ask("changed"), "0");
}

TEST_F(DatabaseProcesses, TheFiftyFirstOpenerIsRefused) {
    Peer sharer(kPath, QV_DB_ACCESS_SHARED);
    ASSERT_EQ(sharer.Opened(), "0 1");
    std::vector<std::unique_ptr<CQVDatabase>> openers;
    for (int i = 2; i <= 50; ++i) {
        openers.push_back(std::make_unique<CQVDatabase>(&file));
        ASSERT_EQ(openers.back()->QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK) << i;
    }
    CQVDatabase last(&file);
    EXPECT_EQ(last.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_DB_TABLE_FULL);
    EXPECT_EQ(EntryOf(last).openers, 50);

    sharer.Kill();
    EXPECT_EQ(last.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    EXPECT_EQ(EntryOf(last).openers, 50);
}

TEST_F(DatabaseProcesses, TheTwoHundredAndFirstDatabaseIsRefused) {
    Peer first("C:\\Data\\Peer.qvd", QV_DB_ACCESS_SHARED);
    ASSERT_EQ(first.Opened(), "0 1");
    std::vector<std::unique_ptr<CQVDatabase>> databases;
    for (int i = 2; i <= 200; ++i) {
        const std::u16string path = u"C:\\Data\\Db" + std::u16string(1, char16_t(u'A' + i / 26 % 26)) +
                                    std::u16string(1, char16_t(u'a' + i % 26)) + u".qvd";
        databases.push_back(std::make_unique<CQVDatabase>(&file));
        ASSERT_EQ(databases.back()->QVOpen(path.c_str(), QV_DB_ACCESS_EXCLUSIVE, 0, nullptr, 0), QV_OK) << i;
    }
    CQVDatabase extra(&file);
    EXPECT_EQ(extra.QVOpen(kWidePath, QV_DB_ACCESS_EXCLUSIVE, 0, nullptr, 0), QV_DB_TABLE_FULL);
    EXPECT_EQ(extra.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 0, nullptr, 0), QV_DB_TABLE_FULL);

    first.Kill();
    EXPECT_EQ(extra.QVOpen(kWidePath, QV_DB_ACCESS_EXCLUSIVE, 0, nullptr, 0), QV_OK);
}

TEST_F(DatabaseProcesses, AGrowMovesTheOtherProcessOnItsNextOperation) {
    Peer sharer(kPath, QV_DB_ACCESS_SHARED);
    ASSERT_EQ(sharer.Opened(), "0 1");
    CQVDatabase db(&file);
    ASSERT_EQ(db.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    bool grown = false;
    ASSERT_EQ(db.QVEnsureRoom(0, false, &grown), QV_OK);
    ASSERT_TRUE(grown);
    EXPECT_EQ(db.QVGeneration(), 2u);
    EXPECT_EQ(EntryOf(db).olderOpeners, 1);

    // Its next operation takes the peer onto the new heap, where this
    // process's change is waiting.
    db.QVLock();
    db.QVMarkChanged();
    db.QVUnlock();
    EXPECT_EQ(sharer.Ask("changed"), "1");
    const QVDBContextEntry entry = EntryOf(db);
    EXPECT_EQ(entry.generation, 2u);
    EXPECT_EQ(entry.openers, 2);
    EXPECT_EQ(entry.currentOpeners, 2);
    EXPECT_EQ(entry.olderOpeners, 0);
    EXPECT_EQ(sharer.Ask("refresh"), "0 2");
}

TEST_F(DatabaseProcesses, AfterAKilledSharerAFreshStartFindsACleanTable) {
    {
        Peer sharer(kPath, QV_DB_ACCESS_SHARED);
        ASSERT_EQ(sharer.Opened(), "0 1");
        CQVDatabase other(&file);
        ASSERT_EQ(other.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
        sharer.Kill();
        EXPECT_EQ(other.QVClose(), QV_OK);
        EXPECT_EQ(other.QVFindEntry(kWidePath), nullptr);
    }
    Peer holder(kPath, QV_DB_ACCESS_SHARED);
    ASSERT_EQ(holder.Opened(), "0 1");
    holder.Kill();
    // Nothing of the killed holder is left: exclusive use is open to a new
    // opener, who reads the database from its file.
    CQVDatabase db(&file);
    ASSERT_EQ(db.QVOpen(kWidePath, QV_DB_ACCESS_EXCLUSIVE, 0, nullptr, 0), QV_OK);
    const QVDBContextEntry entry = EntryOf(db);
    EXPECT_EQ(entry.openers, 1);
    EXPECT_EQ(entry.generation, 1u);
    EXPECT_EQ(entry.accessMode, QV_DB_ACCESS_EXCLUSIVE);
    EXPECT_EQ(db.QVRefresh(), QV_OK);
}

// A sharer that grew the database onto a heap of its own and then left, by
// closing or killed, leaves the file in that heap's place: a newcomer opens
// the database and an idle sharer goes on, both with the grower's change.
TEST_F(DatabaseProcesses, AGrowerThatLeavesLeavesTheDatabaseToTheOthers) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "closed");
        SetUp();
        CQVDatabase idle(&file);
        ASSERT_EQ(idle.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
        {
            Peer grower(kPath, QV_DB_ACCESS_SHARED);
            ASSERT_EQ(grower.Opened(), "0 1");
            ASSERT_EQ(grower.Ask("store alice 3"), "0");
            ASSERT_EQ(EntryOf(idle).generation, 2u) << "the store grew the heap";
            if (killed)
                grower.Kill();
            else
                ASSERT_EQ(grower.Ask("close"), "0");
        }
        Peer newcomer(kPath, QV_DB_ACCESS_SHARED);
        EXPECT_EQ(newcomer.Opened().substr(0, 2), "0 ");
        EXPECT_EQ(newcomer.Ask("fingers alice"), "0 3");
        QVDBUserRecordReply reply{};
        EXPECT_EQ(idle.QVGetUserRecord(u"alice", &reply), QV_OK);
        EXPECT_EQ(reply.fingerCount, 1u);
        // Both are on one heap again: a change of either is the other's.
        EXPECT_EQ(newcomer.Ask("store bob 1"), "0");
        EXPECT_EQ(idle.QVGetUserCount(), 2u);
        const std::vector<uint8_t> data(348, 9);
        EXPECT_EQ(idle.QVStoreTemplate(u"carol", 2, 256, data.data(), uint32_t(data.size()), true), QV_OK);
        EXPECT_EQ(newcomer.Ask("fingers carol"), "0 2");
        EXPECT_EQ(newcomer.Ask("close"), "0");
        EXPECT_EQ(idle.QVClose(), QV_OK);
    }
}

// The heaps and mutexes of this sandbox's databases in the system's memory.
int DatabaseObjectsLeft() {
    int count = 0;
    const std::string ns = testsupport::objectNamespace();
    for (const auto& file : fs::directory_iterator("/dev/shm")) {
        const std::string name = file.path().filename().string();
        if (name.rfind(ns + ".s.QVDBHEAPNAME", 0) == 0 || name.rfind(ns + ".m.QVDBMUTEXNAME", 0) == 0) ++count;
    }
    return count;
}

// Each opener here is killed on a heap of its own (its store grew the
// database), while another process holds the context table or while none
// does: the next opener takes what they left out of memory.
TEST_F(DatabaseProcesses, KilledOpenersLeaveNoHeapBehind) {
    for (const bool tableHeld : {true, false}) {
        SCOPED_TRACE(tableHeld ? "the table held" : "nobody holding the table");
        SetUp();
        std::optional<CQVDBContext> table;
        if (tableHeld) table.emplace();
        ASSERT_EQ(DatabaseObjectsLeft(), 0);
        for (int i = 0; i < 4; ++i) {
            Peer opener(kPath, QV_DB_ACCESS_SHARED);
            ASSERT_EQ(opener.Opened().substr(0, 2), "0 ");
            ASSERT_EQ(opener.Ask("store user" + std::to_string(i) + " 1"), "0");
            opener.Kill();
        }
        ASSERT_GE(DatabaseObjectsLeft(), 2) << "a killed opener's heap and mutex stay until someone looks";
        {
            CQVDatabase db(&file);
            ASSERT_EQ(db.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
            EXPECT_EQ(db.QVGetUserCount(), 4u);
            EXPECT_EQ(DatabaseObjectsLeft(), 2) << "only the heap and mutex of this opener";
        }
        EXPECT_EQ(DatabaseObjectsLeft(), 0);
    }
}

// A heap that a killed writer left damaged keeps a newcomer out of it, not
// out of the database: the newcomer reads the file into a new heap, and the
// sharer on the damaged one follows it there.
TEST_F(DatabaseProcesses, ANewcomerOpensTheFileWhenTheHeapCannotBeAttached) {
    CQVDatabase db(&file);
    ASSERT_EQ(db.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    const std::vector<uint8_t> data(348, 9);
    ASSERT_EQ(db.QVStoreTemplate(u"alice", 2, 256, data.data(), uint32_t(data.size()), true), QV_OK);
    std::memset(db.QVHeap()->LMBase() + kQVDatabaseHeaderSize, 0x5A, 12);  // the control block's header

    Peer newcomer(kPath, QV_DB_ACCESS_SHARED);
    EXPECT_EQ(newcomer.Opened().substr(0, 2), "0 ");
    EXPECT_EQ(newcomer.Ask("fingers alice"), "0 2");
    EXPECT_EQ(newcomer.Ask("store bob 1"), "0");
    QVDBUserRecordReply reply{};
    EXPECT_EQ(db.QVGetUserRecord(u"bob", &reply), QV_OK);
    EXPECT_EQ(db.QVStoreTemplate(u"carol", 2, 256, data.data(), uint32_t(data.size()), true), QV_OK);
    EXPECT_EQ(newcomer.Ask("fingers carol"), "0 2");
}

// A sharer killed while it holds the database lock may have left the table
// or its heap half-changed. Whoever takes the lock next puts the table back
// as it stood before that hold, and a heap the dead holder was changing is
// left for the file: no change reported saved is lost, and the database
// goes on for the survivors and for newcomers.
TEST_F(DatabaseProcesses, AHolderKilledHalfWayThroughAChangeLosesNothingSaved) {
    for (const char* what : {"table", "users"}) {
        SCOPED_TRACE(what);
        SetUp();
        CQVDatabase db(&file);
        ASSERT_EQ(db.QVOpen(kWidePath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
        const std::vector<uint8_t> data(348, 9);
        ASSERT_EQ(db.QVStoreTemplate(u"alice", 2, 256, data.data(), uint32_t(data.size()), true), QV_OK);
        {
            Peer holder(kPath, QV_DB_ACCESS_SHARED);
            ASSERT_EQ(holder.Opened().substr(0, 2), "0 ");
            ASSERT_EQ(holder.Ask(std::string("die-holding ") + what), "0");
            holder.Kill();
        }
        EXPECT_EQ(db.QVStoreTemplate(u"bob", 3, 256, data.data(), uint32_t(data.size()), true), QV_OK);
        QVDBUserRecordReply reply{};
        EXPECT_EQ(db.QVGetUserRecord(u"alice", &reply), QV_OK) << "a store reported saved before the kill";
        EXPECT_EQ(db.QVGetUserRecord(u"bob", &reply), QV_OK);
        Peer newcomer(kPath, QV_DB_ACCESS_SHARED);
        EXPECT_EQ(newcomer.Opened().substr(0, 2), "0 ");
        EXPECT_EQ(newcomer.Ask("fingers alice"), "0 2");
        EXPECT_EQ(newcomer.Ask("fingers bob"), "0 3");
        EXPECT_EQ(newcomer.Ask("store carol 4"), "0");
        EXPECT_EQ(db.QVGetUserRecord(u"carol", &reply), QV_OK);
    }
}

}  // namespace
