#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/database/database.h"
#include "core/database/db_enumerator.h"
#include "plat/path.h"
#include "plat/text.h"
#include "plain_image_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr char16_t kPath[] = u"C:\\Data\\Fingers.qvd";

std::string Narrow(const char16_t* wide) {
    std::string out;
    for (std::size_t i = 0; i < kQVUserIdChars && wide[i] != u'\0'; ++i) out += char(wide[i]);
    return out;
}

// "user/finger/type" of every listed template, in listing order, each
// checked to hand out the data it was stored with.
std::string Listed(const CQVDBEnumerator& e, uint32_t count) {
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        char16_t user[kQVUserIdChars];
        uint16_t finger = 0, type = 0;
        uint32_t length = 0;
        EXPECT_EQ(e.QVGetUserAndFinger(i, user, &finger), 1);
        const uint8_t* data = e.QVGetTemplateData(i, &type, &length);
        EXPECT_EQ(type, e.QVGetTemplateType(i));
        const std::string name = Narrow(user) + "/" + std::to_string(finger) + "/" + std::to_string(type);
        // Each template's data: its length is 100 + type, its bytes the finger.
        EXPECT_TRUE(data && length == 100u + type && data[0] == finger && data[length - 1] == finger) << name;
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

// Whether another thread can take the table mutex now. A lock that is still
// held blocks it; the guard below only bounds how long a failing test hangs.
bool LockIsFree() {
    auto taken = std::async(std::launch::async, [] {
        CQVDatabase other;
        if (other.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 0, nullptr, 0) != QV_OK || !other.QVLock())
            return false;
        other.QVUnlock();
        return true;
    });
    if (taken.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the table mutex stayed held";
        std::abort();  // the thread cannot be joined
    }
    return taken.get();
}

class Enumerator : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(plat::driveRoot() + "/c/Data");
        fs::create_directories(plat::driveRoot() + "/c/Data");
        ASSERT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
        // carol first, then alice, then bob whose only finger went.
        Store(db, u"carol", 3, 267);
        Store(db, u"carol", 3, 256);
        Store(db, u"carol", 1, 257);
        Store(db, u"alice", 2, 300);
        Store(db, u"alice", 2, 999);  // of no kind
        Store(db, u"alice", 2, 257);
        Store(db, u"bob", 4, 256);
        ASSERT_EQ(db.QVDeleteFinger(u"bob", 4, true), QV_OK);
    }

    static void Store(CQVDatabase& d, const char16_t* user, uint16_t finger, uint16_t type) {
        const Bytes data(100 + type, uint8_t(finger));
        ASSERT_EQ(d.QVStoreTemplate(user, finger, type, data.data(), uint32_t(data.size()), true), QV_OK);
    }

    PlainImageFile file;
    CQVDatabase db{&file};
};

TEST_F(Enumerator, ListsTheKindsOfTheMaskInTheOrderTheyWereAdded) {
    struct Case {
        uint32_t mask;
        const char* listed;
    } cases[] = {
        {0, ""},
        {QV_DB_KIND_VASK_SMALL, "carol/3/256"},
        {QV_DB_KIND_VASK_FULL, "carol/1/257 alice/2/257"},
        {QV_DB_KIND_VASK_SMALL | QV_DB_KIND_VASK_FULL, "carol/3/256 carol/1/257 alice/2/257"},
        {QV_DB_KIND_M2, "carol/3/267"},
        {QV_DB_KIND_COMBO, "alice/2/300"},
        {0xF, "carol/3/267 carol/3/256 carol/1/257 alice/2/300 alice/2/257"},
        {~0xFu, ""},
    };
    for (const Case& c : cases) {
        CQVDBEnumerator e(&db);
        const uint32_t count = e.QVEnumerateAll(c.mask);
        EXPECT_EQ(Listed(e, count), c.listed) << c.mask;
        EXPECT_EQ(e.QVHoldsLock(), count > 0) << c.mask;
    }
}

TEST_F(Enumerator, ListsOneUserByIdAndNoneForAnIdNobodyHas) {
    const std::u16string tooLong(24, u'a');
    struct Case {
        const char16_t* user;
        const char* listed;
    } cases[] = {
        {u"alice", "alice/2/300 alice/2/257"},
        {u"carol", "carol/3/267 carol/3/256 carol/1/257"},
        {u"Alice", ""},  // ids compare exactly
        {u"bob", ""},    // no fingers left
        {u"nobody", ""},
        {u"", ""},
        {tooLong.c_str(), ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        CQVDBEnumerator e(&db);
        const uint32_t count = e.QVEnumerateUser(c.user, 0xF);
        EXPECT_EQ(Listed(e, count), c.listed) << (c.user ? Narrow(c.user) : "null");
    }
}

TEST_F(Enumerator, OutOfRangeAndMissingOutputsGiveNothing) {
    CQVDBEnumerator e(&db);
    ASSERT_EQ(e.QVEnumerateAll(QV_DB_KIND_COMBO), 1u);
    char16_t user[kQVUserIdChars];
    uint16_t finger = 0;
    uint32_t index = 0;
    EXPECT_EQ(e.QVGetTemplateType(1), 0);
    EXPECT_EQ(e.QVGetTemplateData(1, nullptr, nullptr), nullptr);
    EXPECT_NE(e.QVGetTemplateData(0, nullptr, nullptr), nullptr);
    EXPECT_EQ(e.QVGetUserAndFinger(1, user, &finger), 0);
    EXPECT_EQ(e.QVGetUserAndFinger(0, nullptr, &finger), 0);
    EXPECT_EQ(e.QVGetUserAndFinger(0, user, nullptr), 0);
    // The main database has no caller indexes.
    EXPECT_EQ(e.QVGetVerifyIndex(0, &index, &finger), 0);

    CQVDatabase closed;
    CQVDBEnumerator unusable(&closed), none(nullptr);
    EXPECT_EQ(unusable.QVEnumerateAll(0xF), 0u);
    EXPECT_EQ(none.QVEnumerateUser(u"alice", 0xF), 0u);
}

TEST_F(Enumerator, KeepsTheDatabaseLockedFromAListingThatFoundSomethingToItsEnd) {
    {
        CQVDBEnumerator e(&db);
        EXPECT_EQ(e.QVEnumerateUser(u"nobody", 0xF), 0u);
        EXPECT_TRUE(LockIsFree()) << "nothing listed: unlocked at once";
        ASSERT_EQ(e.QVEnumerateAll(0xF), 5u);
        EXPECT_TRUE(e.QVHoldsLock());
        // A listing that finds nothing after one that did lets go as well.
        EXPECT_EQ(e.QVEnumerateAll(0), 0u);
        EXPECT_FALSE(e.QVHoldsLock());
        EXPECT_TRUE(LockIsFree());
        ASSERT_EQ(e.QVEnumerateAll(0xF), 5u);
    }
    EXPECT_TRUE(LockIsFree()) << "released when the enumerator goes";
    // Every database operation of this thread still balances its own lock.
    EXPECT_EQ(db.QVGetUserCount(), 3u);
    EXPECT_TRUE(LockIsFree());
}

TEST_F(Enumerator, ListsTheHeapThatIsCurrentNotTheOneLastSeen) {
    CQVDatabase other(&file);
    ASSERT_EQ(other.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    ASSERT_EQ(other.QVEnsureRoom(200000, true, nullptr), QV_OK);  // a new heap generation
    Store(other, u"dave", 5, 256);
    ASSERT_NE(other.QVGeneration(), db.QVGeneration());
    CQVDBEnumerator e(&db);
    const uint32_t count = e.QVEnumerateAll(QV_DB_KIND_VASK_SMALL);
    EXPECT_EQ(Listed(e, count), "carol/3/256 dave/5/256");
}

TEST(VerifyEnumerator, DecodesTheCallersIndexFromTheMadeUpUserId) {
    CQVDatabase verify;
    ASSERT_EQ(verify.QVOpenOrCreate(nullptr, QV_DB_ACCESS_MEMORY, 200000, nullptr, 0), QV_OK);
    const uint32_t indexes[] = {0, 7, 254, 299, 70000};
    const Bytes data(348, 1);
    for (uint32_t index : indexes) {
        char16_t id[kQVUserIdChars];
        QVMakeVerifyUserId(index, id);
        ASSERT_EQ(verify.QVStoreTemplate(id, 0, 256, data.data(), uint32_t(data.size()), false), QV_OK) << index;
    }
    CQVDBEnumerator e(&verify);
    ASSERT_EQ(e.QVEnumerateAll(QV_DB_KIND_VASK_SMALL), std::size(indexes));
    for (uint32_t i = 0; i < std::size(indexes); ++i) {
        uint32_t index = 1234;
        uint16_t finger = 99;
        EXPECT_EQ(e.QVGetVerifyIndex(i, &index, &finger), 1);
        EXPECT_EQ(index, indexes[i]);
        EXPECT_EQ(finger, 0);
    }
    uint32_t index = 0;
    uint16_t finger = 0;
    EXPECT_EQ(e.QVGetVerifyIndex(uint32_t(std::size(indexes)), &index, &finger), 0);
    EXPECT_EQ(e.QVGetVerifyIndex(0, nullptr, &finger), 0);
}

}  // namespace
