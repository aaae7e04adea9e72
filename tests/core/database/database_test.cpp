#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "plat/clock.h"
#include "plat/path.h"
#include "plain_image_file.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kPath[] = u"C:\\Data\\Fingers.qvd";
constexpr uint32_t kDefaultOpenSize = 56288;  // 32 + 144 + 56112, rounded up to 16

class Database : public ::testing::Test {
protected:
    // Every test starts without database files.
    void SetUp() override {
        fs::remove_all(plat::driveRoot() + "/c/Data");
        fs::create_directories(plat::driveRoot() + "/c/Data");
    }

    QVDBContextEntry EntryOf(CQVDatabase& db, const char16_t* path) {
        QVDBContextEntry entry{};
        db.QVReadEntry(db.QVFindEntry(path), entry);
        return entry;
    }
    std::string Counts(CQVDatabase& db, const char16_t* path = kPath) {
        const QVDBContextEntry e = EntryOf(db, path);
        return std::to_string(e.openers) + "/" + std::to_string(e.currentOpeners) + "/" +
               std::to_string(e.olderOpeners) + " g" + std::to_string(e.generation);
    }

    PlainImageFile file;
};

TEST_F(Database, OpenChecksModePathAndDrive) {
    fs::create_directories(plat::uncRoot() + "/server/share");
    const std::u16string tooLong = u"C:\\" + std::u16string(257, u'a');
    struct Case {
        const char16_t* path;
        uint16_t mode;
        QVStatus expected;
    } cases[] = {
        {kPath, 0, QV_DB_INVALID_ACCESS_MODE},
        {kPath, QV_DB_ACCESS_MEMORY, QV_DB_INVALID_ACCESS_MODE},
        {nullptr, QV_DB_ACCESS_SHARED, QV_DB_INVALID_PATH},
        {u"", QV_DB_ACCESS_SHARED, QV_DB_INVALID_PATH},
        {tooLong.c_str(), QV_DB_ACCESS_SHARED, QV_DB_INVALID_PATH},
        {u"\\\\server\\share\\Fingers.qvd", QV_DB_ACCESS_SHARED, QV_DB_REMOTE_DRIVE},
        {u"Q:\\Fingers.qvd", QV_DB_ACCESS_EXCLUSIVE, QV_DB_OTHER_DRIVE},
    };
    for (const Case& c : cases) {
        CQVDatabase db(&file);
        EXPECT_EQ(db.QVOpen(c.path, c.mode, 0, nullptr, 0), c.expected) << int(c.mode);
        EXPECT_FALSE(db.QVIsOpen());
    }
    EXPECT_EQ(file.saves, 0);
}

TEST_F(Database, ANewDatabaseIsSavedAtOnceAndLoadedOnTheNextOpen) {
    {
        CQVDatabase db(&file);
        ASSERT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
        EXPECT_EQ(file.saves, 1);
        EXPECT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_DB_ALREADY_OPEN);
        const QVDatabaseHeader& header = *db.QVHeader();
        EXPECT_EQ(header.headerSize, 144u);
        EXPECT_EQ(header.version, 0x0201);
        EXPECT_EQ(header.marker, 0x6D6D);
        EXPECT_EQ(header.heapSize, kDefaultOpenSize);
        EXPECT_EQ(Counts(db), "1/1/0 g1");
        EXPECT_EQ(EntryOf(db, kPath).heapSize, kDefaultOpenSize);
        db.QVLock();
        db.QVMarkChanged();
        db.QVUnlock();
        ASSERT_EQ(db.QVSaveFile(), QV_OK);
        EXPECT_EQ(db.QVClose(), QV_OK);
        EXPECT_EQ(db.QVFindEntry(kPath), nullptr);
    }
    CQVDatabase again(&file);
    ASSERT_EQ(again.QVOpen(u"C:/Data/Fingers.qvd", QV_DB_ACCESS_EXCLUSIVE, 1000, nullptr, 0), QV_OK);
    EXPECT_EQ(file.saves, 2);
    EXPECT_EQ(again.QVHeader()->changeCounter, 1u);
    // A load makes the heap as large as asked for, never smaller than the file.
    EXPECT_EQ(again.QVHeader()->heapSize, kDefaultOpenSize + 1008);
    EXPECT_EQ(EntryOf(again, kPath).accessMode, QV_DB_ACCESS_EXCLUSIVE);
}

TEST_F(Database, AFailedFirstSaveLeavesNothingOpen) {
    file.failSaves = true;
    CQVDatabase db(&file);
    EXPECT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_FUNCTION_FAILED);
    EXPECT_FALSE(db.QVIsOpen());
    EXPECT_EQ(db.QVFindEntry(kPath), nullptr);
}

TEST_F(Database, WithoutAFileGivenTheDatabaseFileFormatIsUsed) {
    CQVDatabase db;
    ASSERT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    const std::string written = plat::driveRoot() + "/c/Data/Fingers.qvd";
    EXPECT_LT(fs::file_size(written), kDefaultOpenSize);  // the used length, not the whole heap
    ASSERT_EQ(db.QVClose(), QV_OK);
    EXPECT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    CQVDatabase memory;
    EXPECT_EQ(memory.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 0, nullptr, 0), QV_OK);
}

TEST_F(Database, TheAuthenticationRecordMustMatchOnEveryLaterOpen) {
    const uint8_t secret[] = {'s', 'e', 'c', 'r', 'e', 't'};
    const uint8_t other[] = {'s', 'e', 'c', 'r', 'e', 'T'};
    CQVDatabase owner(&file);
    ASSERT_EQ(owner.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, secret, sizeof secret), QV_OK);
    EXPECT_EQ(owner.QVHeader()->heapSize, kDefaultOpenSize + 16);
    struct Case {
        const uint8_t* auth;
        uint32_t length;
        QVStatus expected;
    } cases[] = {
        {secret, sizeof secret, QV_OK},
        {other, sizeof other, QV_DB_AUTH_MISMATCH},
        {secret, sizeof secret - 1, QV_DB_AUTH_MISMATCH},
        {nullptr, 0, QV_DB_AUTH_MISMATCH},
        {secret, 0, QV_DB_AUTH_MISMATCH},  // a length of 0 gives no data
    };
    for (bool fromFile : {false, true}) {
        if (fromFile) {
            ASSERT_EQ(owner.QVClose(), QV_OK);
        }
        for (const Case& c : cases) {
            CQVDatabase db(&file);
            EXPECT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, c.auth, c.length), c.expected)
                << "from file " << fromFile << ", length " << c.length;
            EXPECT_EQ(db.QVIsOpen(), c.expected == QV_OK);
        }
        EXPECT_EQ(owner.QVFindEntry(kPath) != nullptr, !fromFile);
    }

    constexpr char16_t kPlain[] = u"C:\\Data\\Plain.qvd";
    CQVDatabase plain(&file);
    ASSERT_EQ(plain.QVOpen(kPlain, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    CQVDatabase withAuth(&file);
    EXPECT_EQ(withAuth.QVOpen(kPlain, QV_DB_ACCESS_SHARED, 0, secret, sizeof secret), QV_DB_AUTH_MISMATCH);
    EXPECT_EQ(Counts(plain, kPlain), "1/1/0 g1");
}

TEST_F(Database, OnlySharedOpenersShareAHeap) {
    struct Case {
        uint16_t first, second;
        QVStatus expected;
    } cases[] = {
        {QV_DB_ACCESS_SHARED, QV_DB_ACCESS_SHARED, QV_OK},
        {QV_DB_ACCESS_SHARED, QV_DB_ACCESS_EXCLUSIVE, QV_DB_ACCESS_DENIED},
        {QV_DB_ACCESS_EXCLUSIVE, QV_DB_ACCESS_SHARED, QV_DB_ACCESS_DENIED},
        {QV_DB_ACCESS_EXCLUSIVE, QV_DB_ACCESS_EXCLUSIVE, QV_DB_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        CQVDatabase a(&file), b(&file);
        ASSERT_EQ(a.QVOpen(kPath, c.first, 0, nullptr, 0), QV_OK);
        EXPECT_EQ(b.QVOpen(kPath, c.second, 0, nullptr, 0), c.expected) << c.first << " then " << c.second;
        EXPECT_EQ(Counts(a), c.expected == QV_OK ? "2/2/0 g1" : "1/1/0 g1");
    }
}

// A named pipe where the database should be is refused at once: nothing
// waits for a writer that never comes.
TEST_F(Database, ANamedPipeAtThePathIsRefusedWithoutWaiting) {
    const std::string pipe = plat::driveRoot() + "/c/Data/Fingers.qvd";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    CQVDatabase db;
    EXPECT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_DB_FILE_OPEN_FAILED);
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// Names that differ only in case are two files here, and two databases.
TEST_F(Database, PathsThatDifferInCaseOpenTwoDatabases) {
    constexpr char16_t kOtherCase[] = u"C:\\Data\\fingers.qvd";
    CQVDatabase a(&file), b(&file);
    ASSERT_EQ(a.QVOpen(kPath, QV_DB_ACCESS_EXCLUSIVE, 0, nullptr, 0), QV_OK);
    ASSERT_EQ(b.QVOpen(kOtherCase, QV_DB_ACCESS_EXCLUSIVE, 0, nullptr, 0), QV_OK);
    EXPECT_EQ(Counts(a), "1/1/0 g1");
    EXPECT_EQ(Counts(b, kOtherCase), "1/1/0 g1");
    EXPECT_NE(a.QVFindEntry(kPath), b.QVFindEntry(kOtherCase));
    EXPECT_TRUE(fs::exists(plat::driveRoot() + "/c/Data/Fingers.qvd"));
    EXPECT_TRUE(fs::exists(plat::driveRoot() + "/c/Data/fingers.qvd"));
}

TEST_F(Database, AChangeIsReportedToTheOtherSharerOnceAndNeverToItsMaker) {
    CQVDatabase a(&file), b(&file);
    ASSERT_EQ(a.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    ASSERT_EQ(b.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    a.QVLock();
    a.QVMarkChanged();
    a.QVUnlock();
    EXPECT_FALSE(a.QVHasChanged());
    EXPECT_TRUE(b.QVHasChanged());
    EXPECT_FALSE(b.QVHasChanged());
}

TEST_F(Database, AGrowMovesTheOtherSharerOnItsNextRefresh) {
    const uint8_t secret[] = {1, 2, 3};
    CQVDatabase a(&file), b(&file);
    ASSERT_EQ(a.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, secret, sizeof secret), QV_OK);
    ASSERT_EQ(b.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, secret, sizeof secret), QV_OK);
    bool grown = false;
    ASSERT_EQ(a.QVEnsureRoom(200000, true, &grown), QV_OK);
    ASSERT_TRUE(grown);
    EXPECT_EQ(a.QVGeneration(), 2u);
    const uint32_t size = a.QVHeader()->heapSize;
    EXPECT_GT(size, 200000u);
    EXPECT_TRUE(a.QVCompareAuthRecord(secret, sizeof secret));
    EXPECT_EQ(Counts(a), "2/1/1 g2");
    EXPECT_EQ(b.QVGeneration(), 1u);
    ASSERT_EQ(b.QVRefresh(), QV_OK);
    EXPECT_EQ(b.QVGeneration(), 2u);
    EXPECT_EQ(b.QVHeader()->heapSize, size);
    EXPECT_TRUE(b.QVCompareAuthRecord(secret, sizeof secret));
    EXPECT_EQ(Counts(a), "2/2/0 g2");
}

TEST_F(Database, AnOpenerAskingForMoreRoomGrowsTheSharedHeap) {
    CQVDatabase a(&file), b(&file);
    ASSERT_EQ(a.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    ASSERT_EQ(b.QVOpen(kPath, QV_DB_ACCESS_SHARED, 100000, nullptr, 0), QV_OK);
    EXPECT_EQ(b.QVGeneration(), 2u);
    EXPECT_EQ(b.QVHeader()->heapSize, kDefaultOpenSize + 100000);
    EXPECT_EQ(Counts(a), "2/1/1 g2");
    ASSERT_EQ(a.QVRefresh(), QV_OK);
    EXPECT_EQ(a.QVGeneration(), 2u);
    EXPECT_EQ(Counts(a), "2/2/0 g2");
}

TEST_F(Database, ADamagedAuthenticationRecordMatchesNothing) {
    const uint8_t secret[] = {'s', 'e', 'c', 'r', 'e', 't'};
    CQVDatabase owner(&file);
    ASSERT_EQ(owner.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, secret, sizeof secret), QV_OK);
    CQVSharedList list(&owner.QVHeader()->authentication, owner.QVHeap());
    auto* record = static_cast<uint8_t*>(list.GetHeadData());
    ASSERT_NE(record, nullptr);
    // Lengths that run past the heap, each offered by an opener with that
    // many bytes, so a comparison that believed them would read beyond it.
    for (uint32_t length : {uint32_t(1) << 20, uint32_t(70000), uint32_t(sizeof secret + 1)}) {
        std::memcpy(record + 8, &length, 4);
        const uint32_t total = length + 15;
        std::memcpy(record + 4, &total, 4);
        const std::vector<uint8_t> offered(length, 's');
        CQVDatabase db(&file);
        EXPECT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, offered.data(), length), QV_DB_AUTH_MISMATCH) << length;
        EXPECT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_DB_AUTH_MISMATCH) << length;
    }
    EXPECT_EQ(Counts(owner), "1/1/0 g1");
}

TEST_F(Database, AFileThatHoldsNoHeapIsRefused) {
    const std::string garbage(300, '\x5A');
    for (std::size_t size : {std::size_t(0), std::size_t(100), garbage.size()}) {
        std::ofstream(plat::driveRoot() + "/c/Data/Fingers.qvd", std::ios::binary) << garbage.substr(0, size);
        CQVDatabase db(&file);
        EXPECT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_DB_FILE_CORRUPT) << size;
        EXPECT_FALSE(db.QVIsOpen());
        EXPECT_EQ(db.QVFindEntry(kPath), nullptr);
    }
}

TEST_F(Database, AReloadedFileWithAnotherAuthenticationRecordIsRefused) {
    const uint8_t secret[] = {7, 7, 7};
    CQVDatabase a(&file), b(&file);
    ASSERT_EQ(a.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, secret, sizeof secret), QV_OK);
    ASSERT_EQ(b.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, secret, sizeof secret), QV_OK);
    ASSERT_EQ(a.QVEnsureRoom(100000, true, nullptr), QV_OK);
    ASSERT_EQ(a.QVClose(), QV_OK);
    // Another database's file in its place.
    {
        CQVDatabase other(&file);
        ASSERT_EQ(other.QVOpen(u"C:\\Data\\Other.qvd", QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    }
    fs::copy_file(plat::driveRoot() + "/c/Data/Other.qvd", plat::driveRoot() + "/c/Data/Fingers.qvd",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(b.QVRefresh(), QV_DB_AUTH_MISMATCH);
    EXPECT_EQ(b.QVGeneration(), 1u);
    EXPECT_TRUE(b.QVCompareAuthRecord(secret, sizeof secret));
    EXPECT_EQ(b.QVClose(), QV_OK);
    EXPECT_EQ(b.QVFindEntry(kPath), nullptr);
}

TEST_F(Database, TheLastOpenerOfANewerHeapSavesAndTheOlderOneReloads) {
    CQVDatabase a(&file), b(&file);
    ASSERT_EQ(a.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    ASSERT_EQ(b.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    ASSERT_EQ(a.QVEnsureRoom(100000, true, nullptr), QV_OK);
    const uint32_t size = a.QVHeader()->heapSize;
    a.QVLock();
    a.QVMarkChanged();
    a.QVUnlock();
    const int saves = file.saves;
    // Closing refreshes nothing for `a` (it is on the newest heap).
    ASSERT_EQ(a.QVClose(), QV_OK);
    EXPECT_EQ(file.saves, saves + 1);
    EXPECT_EQ(EntryOf(b, kPath).saved, 1u);
    EXPECT_EQ(Counts(b), "1/0/1 g2");

    ASSERT_EQ(b.QVRefresh(), QV_OK);
    EXPECT_EQ(b.QVGeneration(), 3u);
    EXPECT_EQ(b.QVHeader()->changeCounter, 1u);
    EXPECT_EQ(b.QVHeader()->heapSize, size);
    EXPECT_EQ(EntryOf(b, kPath).saved, 0u);
    EXPECT_EQ(Counts(b), "1/1/0 g3");
    EXPECT_TRUE(b.QVHasChanged());
    ASSERT_EQ(b.QVClose(), QV_OK);
    EXPECT_EQ(b.QVFindEntry(kPath), nullptr);
}

// The entry names a generation whose heap is gone (its last holder dying,
// still counted, after its last sharer closed it): the sharer goes on from
// the file in the next generation, as a newcomer would, instead of failing
// every operation until the dying holder has ended.
TEST_F(Database, ARefreshThatFindsNoHeapGoesOnFromTheFile) {
    CQVDatabase a(&file), b(&file);
    ASSERT_EQ(a.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    ASSERT_EQ(b.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    const std::vector<uint8_t> data(348, 9);
    ASSERT_EQ(a.QVStoreTemplate(u"alice", 2, 256, data.data(), uint32_t(data.size()), true), QV_OK);
    QVDBContextEntry entry = EntryOf(a, kPath);
    entry.generation = 7;
    CQVDBContext::QVMakeNames(entry.heapName, entry.mutexName, 0x7777);
    ASSERT_TRUE(a.QVWriteEntry(a.QVFindEntry(kPath), entry));
    EXPECT_EQ(b.QVRefresh(), QV_OK);
    EXPECT_EQ(b.QVGeneration(), 8u);
    QVDBUserRecordReply reply{};
    EXPECT_EQ(b.QVGetUserRecord(u"alice", &reply), QV_OK);
    EXPECT_EQ(a.QVRefresh(), QV_OK);
    EXPECT_EQ(a.QVGeneration(), 8u) << "the other sharer follows";
}

TEST_F(Database, TheReserveGrowsAHeapWithLessThanTheDefaultFree) {
    CQVDatabase db(&file);
    ASSERT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    bool grown = false;
    ASSERT_EQ(db.QVEnsureRoom(0, false, &grown), QV_OK);
    EXPECT_TRUE(grown);
    EXPECT_EQ(db.QVGeneration(), 2u);
    EXPECT_GE(db.QVHeap()->LMGetFreeBytes(), kQVDatabaseDefaultHeapSize + 12);
    ASSERT_EQ(db.QVEnsureRoom(0, false, &grown), QV_OK);
    EXPECT_FALSE(grown);
    ASSERT_EQ(db.QVEnsureRoom(100000, true, &grown), QV_OK);
    EXPECT_TRUE(grown);
    EXPECT_GE(db.QVHeap()->LMGetLargestFreeBlock(), 100012u);
    EXPECT_EQ(Counts(db), "1/1/0 g3");
}

TEST_F(Database, AHeapMadeEarlierUnderTheNewNameIsNeverTaken) {
    // Ids are drawn from the time, so another process can make the next
    // database's heap first and wait for the database's records.
    plat::ManualClock clock;
    CQVDBContext table(&clock);
    char16_t heapName[kQVDBNameChars], mutexName[kQVDBNameChars];
    table.QVNewDatabaseId(heapName, mutexName);
    CQVSharedHeap squatter;
    ASSERT_EQ(squatter.QVCreateSharedMemory(heapName, kDefaultOpenSize, kQVDatabaseHeaderSize, mutexName, false), QV_OK);

    CQVDatabase db(&file, &clock);
    EXPECT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OUT_OF_MEMORY);
    EXPECT_FALSE(db.QVIsOpen());
    EXPECT_EQ(db.QVFindEntry(kPath), nullptr);
    EXPECT_EQ(file.saves, 0);
}

TEST_F(Database, AMemoryOnlyDatabaseHasAMadeUpNameAndNoFile) {
    CQVDatabase db(&file);
    ASSERT_EQ(db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 0, nullptr, 0), QV_OK);
    EXPECT_TRUE(db.QVIsMemoryOnly());
    EXPECT_EQ(db.QVHeader()->heapSize, kDefaultOpenSize);
    const std::u16string name = db.QVPath();
    EXPECT_EQ(name.rfind(u"QVDBTEMPFILENAME", 0), 0u);
    EXPECT_EQ(EntryOf(db, name.c_str()).accessMode, QV_DB_ACCESS_MEMORY);
    EXPECT_EQ(db.QVStoreAuthRecord(reinterpret_cast<const uint8_t*>("x"), 1), QV_FUNCTION_FAILED);
    ASSERT_EQ(db.QVEnsureRoom(80000, true, nullptr), QV_OK);
    EXPECT_EQ(db.QVGeneration(), 2u);
    db.QVLock();
    db.QVMarkChanged();
    db.QVUnlock();
    EXPECT_FALSE(db.QVHasChanged());
    EXPECT_EQ(file.saves, 0);
    ASSERT_EQ(db.QVClose(), QV_OK);
    EXPECT_EQ(db.QVFindEntry(name.c_str()), nullptr);
    EXPECT_EQ(db.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 4096, nullptr, 0), QV_OK);
    EXPECT_EQ(db.QVHeader()->heapSize, 4272u);
}

}  // namespace
