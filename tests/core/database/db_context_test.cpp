#include <gtest/gtest.h>

#include <string>

#include "core/database/db_context.h"
#include "plat/clock.h"
#include "plat/process.h"

namespace {

constexpr char16_t kPath[] = u"C:\\Data\\Fingers.qvd";

QVDBContextEntry EntryFor(const std::u16string& path, uint32_t id) {
    QVDBContextEntry entry{};
    path.copy(entry.path, kQVDBNameChars - 1);
    entry.databaseId = id;
    entry.openers = 1;
    return entry;
}

QVDBContextEntry Read(CQVDBContext& table, const char16_t* path) {
    QVDBContextEntry entry{};
    EXPECT_TRUE(table.QVReadEntry(table.QVFindEntry(path), entry));
    return entry;
}

struct Counts {
    uint16_t all, current, older;
    uint32_t generation;
    bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "{" << c.all << ", " << c.current << ", " << c.older << ", g" << c.generation << "}";
}
Counts CountsOf(CQVDBContext& table, const char16_t* path) {
    const QVDBContextEntry e = Read(table, path);
    return {e.openers, e.currentOpeners, e.olderOpeners, e.generation};
}

// Open records of one generation and their opener counts.
uint32_t RecordOpeners(CQVDBContext& table, const char16_t* path, uint32_t generation) {
    auto records = table.QVOpenRecords(table.QVFindEntry(path));
    if (!records) return 0;
    QVDBOpenRecord record{};
    return table.QVReadOpenRecord(*records, table.QVFindOpenRecord(*records, generation), record) ? record.openers : 0;
}

class SavingTable : public CQVDBContext {
public:
    int saves = 0;

protected:
    QVStatus QVSaveBeforeHandover() override {
        ++saves;
        return QV_OK;
    }
};

class MeasuredTable : public CQVDBContext {
public:
    uint32_t FreeBytes() { return TableHeap().LMGetFreeBytes(); }
    QVDBContextRoot RootCopy() { return *Root(); }
};

TEST(DBContext, NewTableHoldsEveryEntryWithAsManyOpenRecordsAsItCanHaveOpeners) {
    MeasuredTable table;
    ASSERT_TRUE(table.QVIsTableOpen());
    const QVDBContextRoot root = table.RootCopy();
    EXPECT_EQ(root.version, kQVDBContextVersion);
    EXPECT_EQ(root.processCount, 1);
    EXPECT_EQ(root.maxDatabases, 200u);
    EXPECT_EQ(root.maxOpeners, 50u);

    // What one entry and one open record take from this heap, measured.
    const uint32_t fresh = table.FreeBytes();
    void* first = table.QVAddEntry(EntryFor(u"/db/first", 0));
    ASSERT_NE(first, nullptr);
    const uint32_t entrySpace = fresh - table.FreeBytes();
    auto records = table.QVOpenRecords(first);
    ASSERT_NE(table.QVAddOpenRecord(*records, {1, 1, 0, 4096, 0}), nullptr);
    const uint32_t recordSpace = fresh - entrySpace - table.FreeBytes();
    EXPECT_GE(fresh, kQVDBMaxDatabases * (entrySpace + kQVDBMaxOpeners * recordSpace));

    for (uint32_t i = 1; i < kQVDBMaxDatabases; ++i)
        ASSERT_NE(table.QVAddEntry(EntryFor(u"/db/" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                                std::u16string(1, char16_t(u'a' + i / 26)),
                                            i)),
                  nullptr)
            << i;
    EXPECT_FALSE(table.QVCanAdd(nullptr));
    EXPECT_EQ(table.QVAddEntry(EntryFor(u"/db/one-more", 999)), nullptr);
    EXPECT_FALSE(table.QVCanAdd(u"/db/one-more"));
    EXPECT_TRUE(table.QVCanAdd(u"/db/first"));
}

// Paths name one database when they name one file here: separators and the
// drive letter's case do not matter, the case of the rest does, as it does
// to the file system.
TEST(DBContext, PathsMatchWhenTheyNameOneFile) {
    CQVDBContext table;
    ASSERT_NE(table.QVRegisterOpen(kPath, 1, QV_DB_ACCESS_SHARED, 7, 4096), nullptr);
    const void* entry = table.QVFindEntry(kPath);
    ASSERT_NE(entry, nullptr);
    struct Row {
        const char16_t* path;
        bool same;
    };
    const Row rows[] = {
        {u"c:/Data/Fingers.qvd", true},
        {u"C:\\Data\\Sub\\..\\Fingers.qvd", true},
        {u"c:/data/FINGERS.QVD", false},
        {u"C:\\Data\\fingers.qvd", false},
        {u"C:\\Data\\Fingers2.qvd", false},
        {u"D:\\Data\\Fingers.qvd", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path, row.path + std::char_traits<char16_t>::length(row.path)));
        EXPECT_EQ(table.QVFindEntry(row.path) == entry, row.same);
    }
    EXPECT_TRUE(QVSameDatabasePath(u"\\\\srv\\share\\A.qvd", u"//srv/share/A.qvd"));
    EXPECT_FALSE(QVSameDatabasePath(u"\\\\srv\\share\\A.qvd", u"//srv/share/a.qvd"));
}

TEST(DBContext, SharedOpenersCountAndExclusiveUseKeepsOthersOut) {
    CQVDBContext table;
    ASSERT_NE(table.QVRegisterOpen(kPath, 1, QV_DB_ACCESS_SHARED, 7, 4096), nullptr);
    ASSERT_NE(table.QVRegisterOpen(kPath, 1, QV_DB_ACCESS_SHARED, 7, 4096), nullptr);
    EXPECT_EQ(CountsOf(table, kPath), (Counts{2, 2, 0, 1}));
    EXPECT_EQ(RecordOpeners(table, kPath, 1), 2u);
    EXPECT_EQ(table.QVRegisterOpen(kPath, 1, QV_DB_ACCESS_EXCLUSIVE, 7, 4096), nullptr);

    constexpr char16_t kOther[] = u"/var/db/other.qvd";
    ASSERT_NE(table.QVRegisterOpen(kOther, 1, QV_DB_ACCESS_EXCLUSIVE, 8, 4096), nullptr);
    EXPECT_EQ(table.QVRegisterOpen(kOther, 1, QV_DB_ACCESS_SHARED, 8, 4096), nullptr);
    EXPECT_EQ(CountsOf(table, kOther), (Counts{1, 1, 0, 1}));
    EXPECT_EQ(table.QVRegisterClose(kOther, 1), 1);
    EXPECT_EQ(table.QVFindEntry(kOther), nullptr);
    EXPECT_EQ(table.QVRegisterClose(kOther, 1), 0);
}

TEST(DBContext, TheFiftyFirstOpenerIsRefused) {
    CQVDBContext table;
    for (uint32_t i = 0; i < kQVDBMaxOpeners; ++i)
        ASSERT_NE(table.QVRegisterOpen(kPath, 1, QV_DB_ACCESS_SHARED, 7, 4096), nullptr) << i;
    EXPECT_FALSE(table.QVCanAdd(kPath));
    EXPECT_EQ(table.QVRegisterOpen(kPath, 1, QV_DB_ACCESS_SHARED, 7, 4096), nullptr);
    EXPECT_EQ(CountsOf(table, kPath).all, kQVDBMaxOpeners);
    EXPECT_EQ(table.QVRegisterClose(kPath, 1), 1);
    EXPECT_TRUE(table.QVCanAdd(kPath));
}

TEST(DBContext, GenerationsHandOverAndOlderOpenersLeaveOnlyTheirRecord) {
    SavingTable table;
    ASSERT_NE(table.QVRegisterOpen(kPath, 1, QV_DB_ACCESS_SHARED, 7, 4096), nullptr);
    ASSERT_NE(table.QVRegisterOpen(kPath, 1, QV_DB_ACCESS_SHARED, 7, 4096), nullptr);
    // One opener grew the database into a new heap.
    ASSERT_NE(table.QVRegisterOpen(kPath, 2, QV_DB_ACCESS_SHARED, 9, 8192), nullptr);
    EXPECT_EQ(CountsOf(table, kPath), (Counts{3, 1, 2, 2}));
    QVDBContextEntry entry = Read(table, kPath);
    EXPECT_EQ(std::u16string(entry.heapName), u"QVDBHEAPNAME9");
    EXPECT_EQ(entry.heapSize, 8192u);

    EXPECT_EQ(table.QVRegisterClose(kPath, 1), 1);
    EXPECT_EQ(CountsOf(table, kPath), (Counts{2, 1, 1, 2}));
    EXPECT_EQ(RecordOpeners(table, kPath, 1), 1u);
    // The last current opener leaves while an older heap is held: the file
    // is saved first and the entry remembers it.
    EXPECT_EQ(table.QVRegisterClose(kPath, 2), 1);
    EXPECT_EQ(table.saves, 1);
    entry = Read(table, kPath);
    EXPECT_EQ(Counts({entry.openers, entry.currentOpeners, entry.olderOpeners, entry.generation}),
              (Counts{1, 0, 1, 2}));
    EXPECT_EQ(entry.saved, 1u);
    EXPECT_EQ(std::u16string(entry.mutexName), u"QVDBMUTEXNAME9");
    EXPECT_EQ(RecordOpeners(table, kPath, 2), 0u);
    EXPECT_EQ(table.QVRegisterClose(kPath, 1), 1);
    EXPECT_EQ(table.QVFindEntry(kPath), nullptr);
}

TEST(DBContext, IdsOfOneMillisecondDifferAndNameTheirHeaps) {
    plat::ManualClock clock;
    CQVDBContext table(&clock);
    char16_t heap1[kQVDBNameChars], mutex1[kQVDBNameChars], heap2[kQVDBNameChars], mutex2[kQVDBNameChars];
    const uint32_t first = table.QVNewDatabaseId(heap1, mutex1);
    EXPECT_LE(first, 0x7FFFu);
    // The same time gives the same candidate while nothing has taken it.
    EXPECT_EQ(table.QVNewDatabaseId(heap2, mutex2), first);
    ASSERT_NE(table.QVRegisterOpen(kPath, 1, QV_DB_ACCESS_SHARED, first, 4096), nullptr);
    const uint32_t second = table.QVNewDatabaseId(heap2, mutex2);
    EXPECT_NE(second, first);
    char16_t expectedHeap[kQVDBNameChars], expectedMutex[kQVDBNameChars];
    CQVDBContext::QVMakeNames(expectedHeap, expectedMutex, second);
    EXPECT_EQ(std::u16string(heap2), expectedHeap);
    EXPECT_EQ(std::u16string(mutex2), expectedMutex);

    CQVDBContext::QVMakeNames(expectedHeap, expectedMutex, 0x7ABC);
    EXPECT_EQ(std::u16string(expectedHeap), u"QVDBHEAPNAME7ABC");
    EXPECT_EQ(std::u16string(expectedMutex), u"QVDBMUTEXNAME7ABC");
}

}  // namespace
