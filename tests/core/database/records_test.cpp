// The records of the database: store, delete, queries, BLOBs, export and
// import, the verify database, and what a failed change leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/database/database.h"
#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "core/template/template_data.h"
#include "old_record_writer.h"
#include "plain_image_file.h"
#include "plat/path.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Templates = std::vector<std::pair<uint16_t, Bytes>>;

constexpr char16_t kPath[] = u"C:\\Data\\Records.qvd";
constexpr uint16_t kSmall = QV_TEMPLATE_VASK_SMALL_REFERENCE;
constexpr uint16_t kFull = QV_TEMPLATE_VASK_FULL_REFERENCE;
constexpr uint16_t kM2 = QV_TEMPLATE_M2_REFERENCE;

Bytes Pattern(std::size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

// A template of the type's own size.
Bytes TemplateOf(uint16_t type, uint8_t seed) {
    return Pattern(type == kSmall ? kQVVaskSmallTemplateBytes : type == kFull ? kQVVaskFullTemplateBytes : 900, seed);
}

Bytes Container(const Templates& items) {
    uint32_t data = 0;
    for (const auto& item : items) data += uint32_t(item.second.size());
    CQVTemplateBlob blob;
    blob.QVAllocate(data, uint32_t(items.size()));
    for (const auto& [type, bytes] : items)
        EXPECT_EQ(blob.QVAppendItem(uint32_t(bytes.size()), type, bytes.data()), QV_OK);
    return Bytes(blob.QVGetBuffer(), blob.QVGetBuffer() + blob.QVGetUsedLength());
}

Bytes Seal(const Bytes& record) {
    CQVRecordEnvelope envelope(nullptr);
    Bytes sealed(CQVRecordEnvelope::QVGetWrappedSize(uint32_t(record.size())));
    uint32_t written = 0;
    EXPECT_EQ(envelope.QVWrapRecord(sealed.data(), uint32_t(sealed.size()), record.data(), uint32_t(record.size()),
                                    &written),
              QV_OK);
    return sealed;
}

Templates Items(const uint8_t* record, uint32_t length) {
    CQVTemplateBlob blob;
    if (blob.QVLoad(record, length) != QV_OK) return {};
    Templates items;
    uint16_t type = 0;
    uint32_t n = 0;
    for (const uint8_t* data = blob.QVNextItem(nullptr, &type, &n); data; data = blob.QVNextItem(data, &type, &n))
        items.emplace_back(type, Bytes(data, data + n));
    return items;
}

// The templates of a finger, as its export carries them.
Templates Exported(CQVDatabase& db, const char16_t* user, uint16_t finger) {
    Bytes out(kQVEnvelopeMaxSize);
    uint32_t written = 0;
    if (db.QVExportTemplates(user, finger, out.data(), uint32_t(out.size()), &written) != QV_OK) return {};
    CQVRecordEnvelope envelope(nullptr);
    uint32_t length = 0;
    const uint8_t* record = nullptr;
    EXPECT_EQ(envelope.QVUnwrapRecord(nullptr, 0, out.data(), written, &length, &record), QV_OK);
    return Items(record, length);
}

std::vector<std::u16string> Users(CQVDatabase& db) {
    std::unique_ptr<QVDBUserList, decltype(&std::free)> list(db.QVGetUserList(), &std::free);
    std::vector<std::u16string> ids;
    if (!list) return ids;
    EXPECT_EQ(list->length, list->count * 48 + 8);
    for (uint32_t i = 0; i < list->count; ++i) ids.emplace_back(QVUserListId(list.get(), i));
    return ids;
}

std::vector<uint16_t> Fingers(CQVDatabase& db, const char16_t* user) {
    QVDBUserRecordReply reply{};
    if (db.QVGetUserRecord(user, &reply) != QV_OK) return {};
    EXPECT_EQ(std::u16string(reply.userId), user);
    return std::vector<uint16_t>(reply.fingers, reply.fingers + reply.fingerCount);
}

Bytes HeapImage(CQVDatabase& db) {
    return Bytes(db.QVHeap()->LMBase(), db.QVHeap()->LMBase() + db.QVHeap()->LMTotalSize());
}

Bytes Blob(CQVDatabase& db, const char16_t* user) {
    uint32_t size = 0;
    if (db.QVGetBlobDataSize(user, &size) != QV_OK || size == 0) return {};
    Bytes blob(size);
    uint32_t copied = 0;
    EXPECT_EQ(db.QVGetBlobData(user, blob.data(), size, &copied), QV_OK);
    EXPECT_EQ(copied, size);
    return blob;
}

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(plat::driveRoot() + "/c/Data");
        fs::create_directories(plat::driveRoot() + "/c/Data");
        ASSERT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    }

    QVStatus Store(const char16_t* user, uint16_t finger, uint16_t type, const Bytes& data, bool save = true) {
        return db.QVStoreTemplate(user, finger, type, data.data(), uint32_t(data.size()), save);
    }
    uint32_t Counter() { return db.QVHeader()->changeCounter; }

    PlainImageFile file;
    CQVDatabase db{&file};
};

TEST_F(Records, ATemplateReplacesOneOfItsTypeAndGoesBesideOthers) {
    const Bytes a = TemplateOf(kFull, 1), b = TemplateOf(kFull, 2), c = TemplateOf(kSmall, 3), d = TemplateOf(kFull, 4);
    ASSERT_EQ(Store(u"alice", 1, kFull, a), QV_OK);
    EXPECT_EQ(Exported(db, u"alice", 1), (Templates{{kFull, a}}));
    ASSERT_EQ(Store(u"alice", 1, kFull, b), QV_OK);
    EXPECT_EQ(Exported(db, u"alice", 1), (Templates{{kFull, b}}));
    ASSERT_EQ(Store(u"alice", 1, kSmall, c), QV_OK);
    EXPECT_EQ(Exported(db, u"alice", 1), (Templates{{kFull, b}, {kSmall, c}}));
    // The new one of a type takes the end of the list.
    ASSERT_EQ(Store(u"alice", 1, kFull, d), QV_OK);
    EXPECT_EQ(Exported(db, u"alice", 1), (Templates{{kSmall, c}, {kFull, d}}));

    ASSERT_EQ(Store(u"alice", 6, kSmall, c), QV_OK);
    ASSERT_EQ(Store(u"bob", 2, kSmall, c), QV_OK);
    ASSERT_EQ(Store(u"Bob", 2, kSmall, c), QV_OK);  // ids are compared exactly
    EXPECT_EQ(Users(db), (std::vector<std::u16string>{u"alice", u"bob", u"Bob"}));
    EXPECT_EQ(db.QVGetUserCount(), 3u);
    EXPECT_EQ(Fingers(db, u"alice"), (std::vector<uint16_t>{1, 6}));
    EXPECT_EQ(Counter(), 7u);

    // Without the save flag the file is left as it is.
    const int saves = file.saves;
    ASSERT_EQ(Store(u"carol", 1, kSmall, c, false), QV_OK);
    EXPECT_EQ(file.saves, saves);
    EXPECT_EQ(Counter(), 8u);
}

TEST_F(Records, DeletingTheLastFingerLeavesTheUser) {
    const Bytes t = TemplateOf(kSmall, 9);
    ASSERT_EQ(Store(u"alice", 3, kSmall, t), QV_OK);
    ASSERT_EQ(Store(u"alice", 7, kFull, TemplateOf(kFull, 1)), QV_OK);
    ASSERT_EQ(Store(u"bob", 1, kSmall, t), QV_OK);
    const uint32_t counter = Counter();

    EXPECT_EQ(db.QVDeleteFinger(u"alice", 3, false), QV_OK);
    EXPECT_EQ(Counter(), counter);  // asked not to raise it
    EXPECT_EQ(Fingers(db, u"alice"), (std::vector<uint16_t>{7}));
    EXPECT_EQ(db.QVDeleteFinger(u"alice", 7, true), QV_OK);
    EXPECT_EQ(Counter(), counter + 1);
    EXPECT_EQ(Fingers(db, u"alice"), (std::vector<uint16_t>{}));
    EXPECT_EQ(Users(db), (std::vector<std::u16string>{u"alice", u"bob"}));
    EXPECT_EQ(db.QVDeleteFinger(u"alice", 7, true), QV_DB_FINGER_NOT_FOUND);
    EXPECT_EQ(db.QVDeleteFinger(u"nobody", 7, true), QV_DB_USER_NOT_FOUND);
    uint32_t size = 0;
    EXPECT_EQ(db.QVGetExportSize(u"alice", 7, &size), QV_DB_FINGER_NOT_FOUND);

    EXPECT_EQ(db.QVDeleteUser(u"alice"), QV_OK);
    EXPECT_EQ(db.QVDeleteUser(u"alice"), QV_DB_USER_NOT_FOUND);
    EXPECT_EQ(Users(db), (std::vector<std::u16string>{u"bob"}));
    ASSERT_EQ(db.QVSetBlobData(u"bob", t.data(), 40), QV_OK);
    EXPECT_EQ(db.QVDeleteAllUsers(), QV_OK);
    EXPECT_EQ(db.QVGetUserCount(), 0u);
    EXPECT_EQ(Counter(), counter + 4);
    // Every record and list node went back to the heap.
    CQVSharedHeap& heap = *db.QVHeap();
    EXPECT_EQ(heap.LMCountFreeBytes(), heap.LMTotalSize() - kQVDatabaseHeaderSize - 28);
    EXPECT_EQ(heap.LMGetFreeBytes(), heap.LMCountFreeBytes());
}

TEST_F(Records, ABlobOfNoBytesDeletesTheBlob) {
    ASSERT_EQ(Store(u"alice", 1, kSmall, TemplateOf(kSmall, 1)), QV_OK);
    const Bytes first = Pattern(300, 1), second = Pattern(5, 2);
    uint32_t n = 99;
    EXPECT_EQ(db.QVGetBlobDataSize(u"alice", &n), QV_OK);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(db.QVSetBlobData(u"alice", first.data(), uint32_t(first.size())), QV_OK);
    EXPECT_EQ(Blob(db, u"alice"), first);
    uint8_t part[4] = {};
    ASSERT_EQ(db.QVGetBlobData(u"alice", part, sizeof part, &n), QV_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_TRUE(std::equal(part, part + 4, first.begin()));
    ASSERT_EQ(db.QVSetBlobData(u"alice", second.data(), uint32_t(second.size())), QV_OK);
    EXPECT_EQ(Blob(db, u"alice"), second);

    const uint32_t counter = Counter();
    const int saves = file.saves;
    ASSERT_EQ(db.QVSetBlobData(u"alice", nullptr, 0), QV_OK);
    EXPECT_EQ(db.QVGetBlobDataSize(u"alice", &n), QV_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(db.QVGetBlobData(u"alice", part, sizeof part, &n), QV_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Counter(), counter + 1);
    EXPECT_EQ(file.saves, saves + 1);

    EXPECT_EQ(db.QVSetBlobData(u"bob", second.data(), 5), QV_DB_USER_NOT_FOUND);
    EXPECT_EQ(db.QVGetBlobDataSize(u"bob", &n), QV_DB_USER_NOT_FOUND);
    EXPECT_EQ(db.QVGetBlobDataSize(u"alice", nullptr), QV_FUNCTION_FAILED);
    EXPECT_EQ(db.QVGetBlobData(u"alice", part, 0, &n), QV_FUNCTION_FAILED);
    EXPECT_EQ(db.QVSetBlobData(u"alice", nullptr, 3), QV_FUNCTION_FAILED);
}

TEST_F(Records, AUserIdLongerThanItsFieldIsRefusedNeverCut) {
    const Bytes t = TemplateOf(kSmall, 5);
    struct Case {
        std::size_t length;
        QVStatus expected;
    } cases[] = {{0, QV_DB_INVALID_USER_ID}, {1, QV_OK},  {23, QV_OK},
                 {24, QV_DB_INVALID_USER_ID}, {47, QV_DB_INVALID_USER_ID}, {48, QV_DB_INVALID_USER_ID}};
    std::vector<std::u16string> stored;
    for (const Case& c : cases) {
        std::u16string id(c.length, u'x');
        if (c.length > 0) id.back() = u'0' + char16_t(c.length % 10);
        EXPECT_EQ(Store(id.c_str(), 1, kSmall, t), c.expected) << c.length;
        if (c.expected == QV_OK) stored.push_back(id);
        EXPECT_EQ(Users(db), stored) << c.length;
    }
    EXPECT_EQ(db.QVStoreTemplate(nullptr, 1, kSmall, t.data(), uint32_t(t.size()), true), QV_DB_INVALID_USER_ID);

    // Every operation that takes an id holds to the same rule.
    const std::u16string tooLong(24, u'x');
    const char16_t* id = tooLong.c_str();
    QVDBUserRecordReply reply{};
    uint32_t n = 0;
    uint8_t buffer[kQVEnvelopeMaxSize];
    const Bytes sealed = Seal(Container({{kSmall, t}}));
    EXPECT_EQ(db.QVDeleteUser(id), QV_DB_INVALID_USER_ID);
    EXPECT_EQ(db.QVDeleteFinger(id, 1, true), QV_DB_INVALID_USER_ID);
    EXPECT_EQ(db.QVGetUserRecord(id, &reply), QV_DB_INVALID_USER_ID);
    EXPECT_EQ(db.QVGetBlobDataSize(id, &n), QV_DB_INVALID_USER_ID);
    EXPECT_EQ(db.QVGetBlobData(id, buffer, 4, &n), QV_DB_INVALID_USER_ID);
    EXPECT_EQ(db.QVSetBlobData(id, buffer, 4), QV_DB_INVALID_USER_ID);
    EXPECT_EQ(db.QVGetExportSize(id, 1, &n), QV_DB_INVALID_USER_ID);
    EXPECT_EQ(db.QVExportTemplates(id, 1, buffer, sizeof buffer, &n), QV_DB_INVALID_USER_ID);
    EXPECT_EQ(db.QVImportTemplates(id, 1, sealed.data(), uint32_t(sealed.size()), true), QV_DB_INVALID_USER_ID);
    EXPECT_EQ(db.QVGetUserCount(), 2u);
}

TEST_F(Records, ExportGivesEveryTemplateOfTheFingerInOneEnvelope) {
    const Bytes full = TemplateOf(kFull, 1), small = TemplateOf(kSmall, 2);
    ASSERT_EQ(Store(u"alice", 2, kFull, full), QV_OK);
    ASSERT_EQ(Store(u"alice", 2, kSmall, small), QV_OK);
    uint32_t size = 0;
    ASSERT_EQ(db.QVGetExportSize(u"alice", 2, &size), QV_OK);
    EXPECT_EQ(size, CQVRecordEnvelope::QVGetWrappedSize(12 + 8 + 2352 + 8 + 348));
    Bytes out(size);
    uint32_t written = 0;
    EXPECT_EQ(db.QVExportTemplates(u"alice", 2, out.data(), size - 1, &written), QV_BUFFER_TOO_SMALL);
    EXPECT_EQ(written, 0u);
    ASSERT_EQ(db.QVExportTemplates(u"alice", 2, out.data(), size, &written), QV_OK);
    EXPECT_EQ(written, size);
    EXPECT_EQ(Exported(db, u"alice", 2), (Templates{{kFull, full}, {kSmall, small}}));

    EXPECT_EQ(db.QVGetExportSize(u"bob", 2, &size), QV_DB_USER_NOT_FOUND);
    EXPECT_EQ(db.QVExportTemplates(u"alice", 3, out.data(), size, &written), QV_DB_FINGER_NOT_FOUND);
    EXPECT_EQ(db.QVGetExportSize(nullptr, 2, &size), QV_FUNCTION_FAILED);
    EXPECT_EQ(db.QVExportTemplates(u"alice", 2, nullptr, size, &written), QV_FUNCTION_FAILED);

    // Templates that no container holds cannot leave.
    ASSERT_EQ(Store(u"alice", 4, kM2, Pattern(kQVM2MaxTemplateBytes, 3)), QV_OK);
    ASSERT_EQ(Store(u"alice", 4, kSmall, small), QV_OK);
    EXPECT_EQ(db.QVGetExportSize(u"alice", 4, &size), QV_FUNCTION_FAILED);

    ASSERT_EQ(db.QVClose(), QV_OK);
    const Bytes sealed = Seal(Container({{kSmall, small}}));
    EXPECT_EQ(db.QVGetExportSize(u"alice", 2, &size), QV_DB_NO_DATABASE_OPEN);
    EXPECT_EQ(db.QVExportTemplates(u"alice", 2, out.data(), size, &written), QV_DB_NO_DATABASE_OPEN);
    EXPECT_EQ(db.QVImportTemplates(u"alice", 2, sealed.data(), uint32_t(sealed.size()), true),
              QV_DB_NO_DATABASE_OPEN);
    EXPECT_EQ(Store(u"alice", 2, kSmall, small), QV_FUNCTION_FAILED);
    EXPECT_EQ(db.QVGetUserCount(), 0u);
    EXPECT_EQ(db.QVGetUserList(), nullptr);
}

TEST_F(Records, ImportingIntoAnEnrolledFingerNeedsTheOverwriteFlag) {
    const Bytes full = TemplateOf(kFull, 1), small = TemplateOf(kSmall, 2), other = TemplateOf(kSmall, 3);
    ASSERT_EQ(Store(u"alice", 1, kFull, full), QV_OK);
    ASSERT_EQ(Store(u"alice", 1, kSmall, small), QV_OK);
    const Bytes sealed = Seal(Container({{kSmall, other}}));
    const uint32_t length = uint32_t(sealed.size());

    const Bytes before = HeapImage(db);
    const int saves = file.saves;
    EXPECT_EQ(db.QVImportTemplates(u"alice", 1, sealed.data(), length, false), QV_DB_FINGER_ALREADY_ENROLLED);
    EXPECT_EQ(HeapImage(db), before);
    EXPECT_EQ(file.saves, saves);

    // Overwriting replaces the finger whole: its full template goes too.
    ASSERT_EQ(db.QVImportTemplates(u"alice", 1, sealed.data(), length, true), QV_OK);
    EXPECT_EQ(Exported(db, u"alice", 1), (Templates{{kSmall, other}}));
    EXPECT_EQ(file.saves, saves + 1);

    // Into a new finger, and a new user, the flag makes no difference.
    ASSERT_EQ(db.QVImportTemplates(u"alice", 2, sealed.data(), length, false), QV_OK);
    ASSERT_EQ(db.QVImportTemplates(u"bob", 5, sealed.data(), length, false), QV_OK);
    EXPECT_EQ(Exported(db, u"bob", 5), (Templates{{kSmall, other}}));
    EXPECT_EQ(Fingers(db, u"alice"), (std::vector<uint16_t>{1, 2}));

    // An old record comes in as the container it makes.
    const Bytes old = oldrecord::Make(oldrecord::kSmall, small);
    ASSERT_EQ(db.QVImportTemplates(u"carol", 1, old.data(), uint32_t(old.size()), false), QV_OK);
    EXPECT_EQ(Exported(db, u"carol", 1), (Templates{{kSmall, small}}));
}

TEST_F(Records, AnImportChecksTheWholeRecordBeforeItChangesAnything) {
    const Bytes small = TemplateOf(kSmall, 1), full = TemplateOf(kFull, 2);
    ASSERT_EQ(Store(u"alice", 1, kSmall, small), QV_OK);
    Bytes tampered = Seal(Container({{kFull, full}}));
    tampered[60] ^= 0x10;
    const Bytes good = Seal(Container({{kFull, full}, {kSmall, small}}));
    struct Case {
        const char* name;
        Bytes record;
        QVStatus expected;
    } cases[] = {
        {"enciphered part changed", tampered, QV_RECORD_CORRUPT},
        {"not an envelope", Container({{kFull, full}}), QV_RECORD_UNKNOWN_FORMAT},
        {"cut short", Bytes(good.begin(), good.end() - 16), QV_RECORD_CORRUPT},
        {"not a container", Seal(Pattern(40, 1)), QV_FUNCTION_FAILED},
        {"no template", Seal(Container({})), QV_FUNCTION_FAILED},
        {"a match template", Seal(Container({{kFull, full}, {QV_TEMPLATE_VASK_MATCH, Pattern(50, 1)}})),
         QV_FUNCTION_FAILED},
        {"a record type", Seal(Container({{kQVUserRecordType, Pattern(64, 1)}})), QV_FUNCTION_FAILED},
        {"a small template one byte short", Seal(Container({{kFull, full}, {kSmall, Pattern(347, 1)}})),
         QV_FUNCTION_FAILED},
        {"a full template one byte long", Seal(Container({{kFull, Pattern(2353, 1)}})), QV_FUNCTION_FAILED},
        {"an empty M2 template", Seal(Container({{kM2, {}}})), QV_FUNCTION_FAILED},
        {"two of one type", Seal(Container({{kFull, full}, {kSmall, small}, {kFull, full}})), QV_FUNCTION_FAILED},
    };
    const Bytes before = HeapImage(db);
    const uint32_t counter = Counter();
    for (const Case& c : cases) {
        for (const char16_t* user : {u"alice", u"bob"}) {
            EXPECT_EQ(db.QVImportTemplates(user, 1, c.record.data(), uint32_t(c.record.size()), true), c.expected)
                << c.name;
            EXPECT_EQ(HeapImage(db), before) << c.name;
        }
    }
    EXPECT_EQ(Counter(), counter);
    EXPECT_EQ(db.QVImportTemplates(u"alice", 1, nullptr, 100, true), QV_FUNCTION_FAILED);
    ASSERT_EQ(db.QVImportTemplates(u"alice", 1, good.data(), uint32_t(good.size()), true), QV_OK);
    EXPECT_EQ(Exported(db, u"alice", 1), (Templates{{kFull, full}, {kSmall, small}}));
}

TEST_F(Records, AFailedSaveUndoesTheWholeChange) {
    const Bytes a = TemplateOf(kFull, 1), b = TemplateOf(kFull, 2), blob = Pattern(10, 3);
    ASSERT_EQ(Store(u"alice", 1, kFull, a), QV_OK);
    ASSERT_EQ(db.QVSetBlobData(u"alice", blob.data(), uint32_t(blob.size())), QV_OK);
    const uint32_t counter = Counter();
    const Bytes sealed = Seal(Container({{kFull, b}}));
    file.failSaves = true;
    EXPECT_EQ(Store(u"alice", 1, kFull, b), QV_FUNCTION_FAILED);
    EXPECT_EQ(Store(u"bob", 1, kFull, b), QV_FUNCTION_FAILED);
    EXPECT_EQ(db.QVImportTemplates(u"alice", 1, sealed.data(), uint32_t(sealed.size()), true), QV_FUNCTION_FAILED);
    EXPECT_EQ(db.QVSetBlobData(u"alice", b.data(), 20), QV_FUNCTION_FAILED);
    EXPECT_EQ(db.QVSetBlobData(u"alice", nullptr, 0), QV_FUNCTION_FAILED);
    EXPECT_EQ(db.QVDeleteFinger(u"alice", 1, true), QV_FUNCTION_FAILED);
    EXPECT_EQ(db.QVDeleteUser(u"alice"), QV_FUNCTION_FAILED);
    EXPECT_EQ(db.QVDeleteAllUsers(), QV_FUNCTION_FAILED);
    // The memory keeps what the file has.
    EXPECT_EQ(Users(db), (std::vector<std::u16string>{u"alice"}));
    EXPECT_EQ(Exported(db, u"alice", 1), (Templates{{kFull, a}}));
    EXPECT_EQ(Blob(db, u"alice"), blob);
    EXPECT_EQ(Counter(), counter);
}

TEST_F(Records, EveryAllocationThatFailsLeavesTheDatabaseAsItWas) {
    const Bytes full = TemplateOf(kFull, 1), small = TemplateOf(kSmall, 2), m2 = Pattern(3000, 3);
    const Bytes sealed = Seal(Container({{kM2, m2}, {kSmall, small}}));
    const auto store = [](const char16_t* user, uint16_t finger, uint16_t type, const Bytes& data) {
        return [=, &data](CQVDatabase& d) {
            return d.QVStoreTemplate(user, finger, type, data.data(), uint32_t(data.size()), true);
        };
    };
    const auto import = [&](const char16_t* user, uint16_t finger) {
        return [=, &sealed](CQVDatabase& d) {
            return d.QVImportTemplates(user, finger, sealed.data(), uint32_t(sealed.size()), true);
        };
    };
    struct Case {
        const char* name;
        std::function<QVStatus(CQVDatabase&)> change;
    } cases[] = {
        {"store for a new user", store(u"bob", 1, kFull, full)},
        {"store for a new finger", store(u"alice", 2, kFull, full)},
        {"store in place of a template", store(u"alice", 1, kSmall, small)},
        {"import over a finger", import(u"alice", 1)},
        {"import for a new user", import(u"bob", 3)},
        {"BLOB in place of a BLOB", [&](CQVDatabase& d) { return d.QVSetBlobData(u"alice", m2.data(), 500); }},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Room enough that no change grows the heap: every byte must stay.
        const std::u16string path = u"C:\\Data\\Sweep" + std::u16string(1, char16_t(u'a' + i++)) + u".qvd";
        CQVDatabase sweep(&file);
        ASSERT_EQ(sweep.QVOpen(path.c_str(), QV_DB_ACCESS_SHARED, 200000, nullptr, 0), QV_OK);
        ASSERT_EQ(sweep.QVStoreTemplate(u"alice", 1, kFull, full.data(), 2352, true), QV_OK);
        ASSERT_EQ(sweep.QVStoreTemplate(u"alice", 1, kSmall, small.data(), 348, true), QV_OK);
        ASSERT_EQ(sweep.QVSetBlobData(u"alice", m2.data(), 100), QV_OK);
        uint32_t n = 1;
        for (;; ++n) {
            const Bytes before = HeapImage(sweep);
            const int saves = file.saves;
            QLHeapAllocationFault fault(n);
            const QVStatus status = c.change(sweep);
            if (!fault.hit()) {
                EXPECT_EQ(status, QV_OK) << c.name << ", " << n - 1 << " allocations served";
                break;
            }
            EXPECT_EQ(status, QV_OUT_OF_MEMORY) << c.name << ", allocation " << n;
            EXPECT_EQ(HeapImage(sweep), before) << c.name << ", allocation " << n;
            EXPECT_EQ(file.saves, saves) << c.name << ", allocation " << n;
            if (n == 50) break;
        }
        EXPECT_GT(n, 2u) << c.name;
        EXPECT_LT(n, 50u) << c.name;
        EXPECT_EQ(sweep.QVGeneration(), 1u) << c.name;
    }
}

TEST_F(Records, AChangeThatGrewTheHeapBeforeFailingLeavesTheRecordsOnTheLargerHeap) {
    const Bytes full = TemplateOf(kFull, 1), blob = Pattern(100, 2), large = Pattern(80000, 3);
    ASSERT_EQ(Store(u"alice", 1, kFull, full), QV_OK);
    ASSERT_EQ(db.QVSetBlobData(u"alice", blob.data(), uint32_t(blob.size())), QV_OK);
    const uint32_t generation = db.QVGeneration(), counter = Counter();
    // The room for the large BLOB comes first, and the allocations of the
    // grow with it (the new heap's records in the context table); the first
    // failure after them leaves a grown heap to put the records back on.
    QVStatus status = QV_OK;
    for (uint32_t n = 1; n < 20; ++n) {
        QLHeapAllocationFault fault(n);
        status = db.QVSetBlobData(u"alice", large.data(), uint32_t(large.size()));
        if (db.QVGeneration() != generation || !fault.hit()) break;
    }
    ASSERT_EQ(status, QV_OUT_OF_MEMORY);
    EXPECT_EQ(db.QVGeneration(), generation + 1);
    CQVSharedHeap& heap = *db.QVHeap();
    EXPECT_EQ(db.QVHeader()->heapSize, heap.LMTotalSize());
    EXPECT_GT(heap.LMGetLargestFreeBlock(), large.size());
    EXPECT_EQ(heap.LMCountFreeBytes(), heap.LMGetFreeBytes());
    EXPECT_EQ(Blob(db, u"alice"), blob);
    EXPECT_EQ(Exported(db, u"alice", 1), (Templates{{kFull, full}}));
    EXPECT_EQ(Counter(), counter);
    ASSERT_EQ(db.QVSetBlobData(u"alice", large.data(), uint32_t(large.size())), QV_OK);
    EXPECT_EQ(Blob(db, u"alice"), large);
}

TEST_F(Records, TheAuthenticationRecordKeepsAHashOfTheSecretNeverTheSecret) {
    const std::string secret = "correct horse battery";
    const auto* bytes = reinterpret_cast<const uint8_t*>(secret.data());
    CQVDatabase a(&file), b(&file);
    ASSERT_EQ(a.QVOpen(u"C:\\Data\\A.qvd", QV_DB_ACCESS_SHARED, 0, bytes, uint32_t(secret.size())), QV_OK);
    ASSERT_EQ(b.QVOpen(u"C:\\Data\\B.qvd", QV_DB_ACCESS_SHARED, 0, bytes, uint32_t(secret.size())), QV_OK);
    auto recordOf = [](CQVDatabase& d) {
        CQVSharedList list(&d.QVHeader()->authentication, d.QVHeap());
        const auto* record = static_cast<const uint8_t*>(list.GetHeadData());
        QVDBDataRecord head{};
        std::memcpy(&head, record, sizeof head);
        EXPECT_EQ(head.type, kQVAuthRecordType);
        EXPECT_EQ(head.totalLength, head.dataLength + 15);
        return Bytes(record + sizeof head, record + sizeof head + head.dataLength);
    };
    const Bytes ra = recordOf(a), rb = recordOf(b);
    EXPECT_EQ(ra.size(), 52u);
    EXPECT_NE(ra, rb);  // a fresh salt for each record

    const auto holdsSecret = [&](const Bytes& image) {
        return std::search(image.begin(), image.end(), secret.begin(), secret.end()) != image.end();
    };
    EXPECT_FALSE(holdsSecret(HeapImage(a)));
    std::ifstream saved(plat::driveRoot() + "/c/Data/A.qvd", std::ios::binary);
    EXPECT_FALSE(holdsSecret(Bytes(std::istreambuf_iterator<char>(saved), {})));
    EXPECT_TRUE(a.QVCompareAuthRecord(bytes, uint32_t(secret.size())));
    EXPECT_FALSE(a.QVCompareAuthRecord(bytes, uint32_t(secret.size()) - 1));
}

TEST_F(Records, AVerifyDatabaseTakesTwoHundredAndFiftyFiveCallerTemplates) {
    std::vector<Bytes> sealed;
    for (uint32_t i = 0; i < 256; ++i) sealed.push_back(Seal(Container({{kSmall, TemplateOf(kSmall, uint8_t(i))}})));
    std::vector<const uint8_t*> records;
    std::vector<uint32_t> lengths;
    for (const Bytes& s : sealed) {
        records.push_back(s.data());
        lengths.push_back(uint32_t(s.size()));
    }

    const int saves = file.saves;
    CQVDatabase verify(&file);
    ASSERT_EQ(verify.QVLoadTemplates(records.data(), 255, nullptr, lengths.data()), QV_OK);
    EXPECT_TRUE(verify.QVIsMemoryOnly());
    EXPECT_EQ(verify.QVGetUserCount(), 255u);
    const std::vector<std::u16string> ids = Users(verify);
    ASSERT_EQ(ids.size(), 255u);
    for (uint32_t i : {0u, 1u, 127u, 254u}) {
        char16_t id[kQVUserIdChars] = {};
        std::copy(ids[i].begin(), ids[i].end(), id);
        EXPECT_EQ(QVDecodeVerifyUserId(id), i);
        EXPECT_EQ(Exported(verify, id, 0), (Templates{{kSmall, TemplateOf(kSmall, uint8_t(i))}})) << i;
    }
    EXPECT_EQ(file.saves, saves);
    ASSERT_EQ(verify.QVClose(), QV_OK);

    // The 256th has no id to go under; without the lengths each record is
    // read as far as its own header says.
    EXPECT_EQ(verify.QVLoadTemplates(records.data(), 256, nullptr), QV_DB_INVALID_USER_ID);
    EXPECT_FALSE(verify.QVIsOpen());

    Bytes bad = sealed[3];
    bad[40] ^= 1;
    records[3] = bad.data();
    EXPECT_EQ(verify.QVLoadTemplates(records.data(), 5, nullptr, lengths.data()), QV_RECORD_CORRUPT);
    EXPECT_FALSE(verify.QVIsOpen());
    records[3] = nullptr;
    EXPECT_EQ(verify.QVLoadTemplates(records.data(), 5, nullptr, lengths.data()), QV_FUNCTION_FAILED);
    EXPECT_FALSE(verify.QVIsOpen());
    ASSERT_EQ(verify.QVLoadTemplates(records.data(), 3, nullptr, lengths.data()), QV_OK);
    EXPECT_EQ(verify.QVGetUserCount(), 3u);
}

TEST_F(Records, TheSizeOfADatabaseIsPlannedFromItsRecords) {
    // 144 + 10 users of 112 + 20 fingers of 56 + 20 templates of 2048 + 10
    // BLOBs of 1080 + one authentication record of 2104: the header and the
    // 56104 bytes that the default heap size rounds up.
    EXPECT_EQ(CQVDatabase::QVComputeDatabaseSize(10, 1024, 2, 2048), 144u + 56104 + 8);
    EXPECT_EQ(CQVDatabase::QVComputeDatabaseSize(10, 0, 2, 0), 144u + 1120 + 1120 + 40960);
    EXPECT_EQ(CQVDatabase::QVComputeDatabaseSize(70000, 0, 70000, 0), 0u);
}

}  // namespace
