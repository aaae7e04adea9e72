#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/crc32.h"
#include "core/database/database.h"
#include "core/krypto.h"
#include "plat/path.h"
#include "test_key_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr char16_t kPath[] = u"C:\\Data\\Fingers.qvd";
constexpr uint32_t kDefaultOpenSize = 56288;  // 32 + 144 + 56112, rounded up to 16

std::string NativePath() { return plat::driveRoot() + "/c/Data/Fingers.qvd"; }

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  std::streamsize(bytes.size()));
}

uint32_t Get32(const Bytes& b, std::size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void Put32(Bytes& b, std::size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(Bytes& b, std::size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

uint32_t Crc(const Bytes& b, std::size_t length) {
    Bytes copy(b.begin(), b.begin() + std::ptrdiff_t(length));
    std::fill(copy.begin() + 16, copy.begin() + 24, 0);
    CQVCrc32 crc;
    crc.Reset();
    return crc.Update(copy.data(), int32_t(copy.size()));
}

// The key a file's header names.
void Cipher(Bytes& file, bool encipher) {
    CQVKrypto krypto;
    uint32_t id = Get32(file, 12);
    ASSERT_EQ(krypto.QVSetKey(&id), QV_OK);
    ASSERT_EQ(id, Get32(file, 12));
    uint8_t* body = file.data() + 144;
    const auto length = int32_t(file.size() - 144);
    ASSERT_EQ(encipher ? krypto.QVEncipher(body, length) : krypto.QVDecipher(body, length), QV_OK);
}

Bytes Plain(Bytes file) {
    Cipher(file, false);
    return file;
}

// A file with both CRCs made good again, as a writer that means harm would.
Bytes Sealed(Bytes plain) {
    Put32(plain, 16, 0);
    Put32(plain, 20, 0);
    const uint32_t headerCrc = Crc(plain, 144), imageCrc = Crc(plain, plain.size());
    Put32(plain, 16, headerCrc);
    Put32(plain, 20, imageCrc);
    Cipher(plain, true);
    return plain;
}

uint16_t BlockChecksum(const Bytes& b, std::size_t at) {
    uint16_t sum = 0;
    for (std::size_t i = 0; i < 10; i += 2) sum = uint16_t(sum + (b[at + i] | b[at + i + 1] << 8));
    return sum;
}

void PutBlock(Bytes& b, std::size_t at, int32_t next, int32_t size, int16_t type) {
    Put32(b, at, uint32_t(next));
    Put32(b, at + 4, uint32_t(size));
    Put16(b, at + 8, uint16_t(type));
    Put16(b, at + 10, 0);
    Put16(b, at + 10, BlockChecksum(b, at));
}

class DatabaseFile : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(plat::driveRoot() + "/c/Data");
        fs::create_directories(plat::driveRoot() + "/c/Data");
    }

    // A saved database with one user, one finger and one template.
    Bytes SavedWithOneUser() {
        CQVDatabase db;
        EXPECT_EQ(db.QVOpen(kPath, QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
        const Bytes data(348, 0x33);
        EXPECT_EQ(db.QVStoreTemplate(u"alice", 2, 256, data.data(), uint32_t(data.size()), true), QV_OK);
        return ReadFile(NativePath());
    }

    QVStatus Open(CQVDatabase& db, uint32_t extraBytes = 0) {
        return db.QVOpen(kPath, QV_DB_ACCESS_SHARED, extraBytes, nullptr, 0);
    }
};

TEST_F(DatabaseFile, AnEmptyDatabaseIsItsHeaderAndTheHeapsFirstTwoBlocks) {
    CQVDatabase db;
    ASSERT_EQ(Open(db), QV_OK);
    const Bytes file = ReadFile(NativePath());
    ASSERT_EQ(file.size(), 192u);  // 144 + control block 28 + free block header 12, rounded up to 16
    const uint32_t keyId = Get32(file, 12);

    // The image as the layout has it, CRC fields 0.
    struct Field {
        std::size_t at;
        uint32_t value;
        int width;
    } layout[] = {
        // header
        {0, 144, 4}, {4, 0x0201, 2}, {6, 0x6D6D, 2}, {8, 0, 4}, {12, keyId, 4},
        {24, kDefaultOpenSize, 4}, {28, 192, 4},
        // control block: header, then {16, total, root, free bytes}
        {144, 28, 4}, {148, 28, 4}, {152, 2, 2},
        {156, 16, 4}, {160, kDefaultOpenSize, 4}, {164, 144, 4}, {168, kDefaultOpenSize - 172, 4},
        // one free block to the heap's end
        {172, 0, 4}, {176, kDefaultOpenSize - 172, 4}, {180, 0, 2},
    };
    Bytes expected(192, 0);
    for (const Field& f : layout) {
        if (f.width == 4) Put32(expected, f.at, f.value);
        else Put16(expected, f.at, uint16_t(f.value));
    }
    Put16(expected, 154, BlockChecksum(expected, 144));
    Put16(expected, 182, BlockChecksum(expected, 172));

    Bytes plain = Plain(file);
    EXPECT_EQ(Get32(file, 16), Crc(expected, 144)) << "header CRC";
    EXPECT_EQ(Get32(file, 20), Crc(expected, 192)) << "image CRC";
    Put32(plain, 16, 0);
    Put32(plain, 20, 0);
    EXPECT_EQ(plain, expected);
    EXPECT_NE(Bytes(file.begin() + 144, file.end()), Bytes(expected.begin() + 144, expected.end()))
        << "the body is enciphered";
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 16, expected.begin())) << "the header is in clear";
    // In memory the CRC fields stay 0.
    EXPECT_EQ(db.QVHeader()->headerCrc, 0u);
    EXPECT_EQ(db.QVHeader()->imageCrc, 0u);
}

TEST_F(DatabaseFile, ADatabaseReadsBackAsItWasSaved) {
    const Bytes blob = {1, 2, 3, 4, 5};
    Bytes saved;
    {
        CQVDatabase db;
        ASSERT_EQ(Open(db), QV_OK);
        for (int i = 0; i < 5; ++i) {
            const Bytes data(300 + i, uint8_t(i));
            const std::u16string user = u"user" + std::u16string(1, char16_t(u'0' + i));
            ASSERT_EQ(db.QVStoreTemplate(user.c_str(), uint16_t(i), 256 + i % 2, data.data(), uint32_t(data.size()),
                                         true), QV_OK);
        }
        ASSERT_EQ(db.QVSetBlobData(u"user3", blob.data(), uint32_t(blob.size())), QV_OK);
        ASSERT_EQ(db.QVDeleteUser(u"user1"), QV_OK);  // a hole in the heap
        const uint32_t used = db.QVHeader()->usedLength;
        ASSERT_EQ(used, ReadFile(NativePath()).size());
        saved.assign(db.QVHeap()->LMBase(), db.QVHeap()->LMBase() + used);
    }
    CQVDatabase db;
    ASSERT_EQ(Open(db), QV_OK);
    Bytes loaded(db.QVHeap()->LMBase(), db.QVHeap()->LMBase() + saved.size());
    // A delete raises the change counter after its save.
    EXPECT_EQ(Get32(loaded, 80) + 1, Get32(saved, 80));
    Put32(loaded, 80, Get32(saved, 80));
    EXPECT_EQ(loaded, saved);
    EXPECT_EQ(db.QVGetUserCount(), 4u);
    uint8_t got[8] = {};
    uint32_t copied = 0;
    ASSERT_EQ(db.QVGetBlobData(u"user3", got, sizeof got, &copied), QV_OK);
    EXPECT_EQ(Bytes(got, got + copied), blob);
    // And it takes changes again where it left off.
    const Bytes more(500, 9);
    EXPECT_EQ(db.QVStoreTemplate(u"user9", 1, 257, more.data(), uint32_t(more.size()), true), QV_OK);
}

TEST_F(DatabaseFile, TheHeapIsTheStoredSizeOrTheSizeAskedForWhenThatIsMore) {
    constexpr uint32_t kGrown = 100000;
    {
        CQVDatabase db;
        ASSERT_EQ(Open(db, kGrown), QV_OK);
    }
    struct Case {
        uint32_t extra;
        uint32_t heap;
    } cases[] = {
        {0, kDefaultOpenSize + kGrown},
        {kGrown - 1000, kDefaultOpenSize + kGrown},
        {200001, kDefaultOpenSize + 200001 + 15},  // rounded up to 16
    };
    for (const Case& c : cases) {
        CQVDatabase db;
        ASSERT_EQ(Open(db, c.extra), QV_OK) << c.extra;
        EXPECT_EQ(db.QVHeap()->LMTotalSize(), c.heap) << c.extra;
        EXPECT_EQ(db.QVHeader()->heapSize, c.heap) << c.extra;
    }
}

TEST_F(DatabaseFile, ADamagedOrHostileFileIsRefusedWhole) {
    const Bytes good = SavedWithOneUser();
    const Bytes plain = Plain(good);
    const uint32_t used = uint32_t(good.size()), heapSize = Get32(good, 24);
    const auto header = [&](std::function<void(Bytes&)> change) {
        Bytes b = plain;
        change(b);
        return Sealed(b);
    };
    struct Case {
        const char* what;
        Bytes file;
        QVStatus expected;
    } cases[] = {
        {"version 0x0102", [&] { Bytes b = good; b[4] = 0x02; b[5] = 0x01; return b; }(), QV_DB_UNSUPPORTED_VERSION},
        {"version before the CRC", [&] { Bytes b = good; b[5] = 0x03; b[90] ^= 1; return b; }(),
         QV_DB_UNSUPPORTED_VERSION},
        {"a bit of the header", [&] { Bytes b = good; b[80] ^= 0x10; return b; }(), QV_DB_FILE_CORRUPT},
        {"a bit of the CRC", [&] { Bytes b = good; b[17] ^= 0x01; return b; }(), QV_DB_FILE_CORRUPT},
        {"a bit of the body", [&] { Bytes b = good; b[200] ^= 0x04; return b; }(), QV_DB_FILE_CORRUPT},
        {"the last body byte", [&] { Bytes b = good; b.back() ^= 0x80; return b; }(), QV_DB_FILE_CORRUPT},
        {"shorter than its used length", Bytes(good.begin(), good.end() - 16), QV_DB_SHORT_READ},
        {"a header cut short", Bytes(good.begin(), good.begin() + 143), QV_DB_SHORT_READ},
        {"empty", Bytes(), QV_DB_SHORT_READ},
        {"longer than its used length", [&] { Bytes b = good; b.resize(b.size() + 16); return b; }(),
         QV_DB_FILE_CORRUPT},
        {"header size 140", header([](Bytes& b) { Put32(b, 0, 140); }), QV_DB_FILE_CORRUPT},
        {"used length past the file", header([&](Bytes& b) { Put32(b, 28, used + 16); }), QV_DB_SHORT_READ},
        {"used length past the heap", header([&](Bytes& b) { Put32(b, 24, used - 16); }), QV_DB_FILE_CORRUPT},
        {"used length not whole blocks", header([&](Bytes& b) { Put32(b, 28, used - 8); }), QV_DB_FILE_CORRUPT},
        {"used length below the empty heap", header([](Bytes& b) { Put32(b, 28, 176); }), QV_DB_FILE_CORRUPT},
        {"used length 0", header([](Bytes& b) { Put32(b, 28, 0); }), QV_DB_FILE_CORRUPT},
        {"heap beyond any heap", header([](Bytes& b) { Put32(b, 24, 0xFFFFFFF0); }), QV_DB_FILE_CORRUPT},
        {"heap size the control block does not have", header([&](Bytes& b) { Put32(b, 24, heapSize + 16); }),
         QV_DB_FILE_CORRUPT},
        {"a block past the heap's end",
         header([&](Bytes& b) { PutBlock(b, 172, 0x7FFF0000, 0x7FFF0000, 1); }), QV_DB_FILE_CORRUPT},
        {"a block header past the image",
         header([&](Bytes& b) { PutBlock(b, 172, int32_t(used), int32_t(used), 1); }), QV_DB_FILE_CORRUPT},
        {"a chain that ends before the heap does",
         header([&](Bytes& b) { PutBlock(b, 172, 0, 64, 0); }), QV_DB_FILE_CORRUPT},
        {"a second control block", header([&](Bytes& b) { PutBlock(b, 172, 36, 36, 2); }), QV_DB_FILE_CORRUPT},
        {"a block of no known type", header([&](Bytes& b) { PutBlock(b, 172, 36, 36, 7); }), QV_DB_FILE_CORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(NativePath(), c.file);
        CQVDatabase db;
        EXPECT_EQ(Open(db), c.expected);
        EXPECT_FALSE(db.QVIsOpen());
        EXPECT_EQ(db.QVFindEntry(kPath), nullptr) << "a failed load registers nothing";
        EXPECT_EQ(ReadFile(NativePath()), c.file) << "nor touches the file";
    }
    // The same hostile lengths with the good file's own CRCs pass none of
    // the checks either, and the good file itself still loads.
    WriteFile(NativePath(), good);
    CQVDatabase db;
    EXPECT_EQ(Open(db), QV_OK);
    EXPECT_EQ(db.QVGetUserCount(), 1u);
}

TEST_F(DatabaseFile, AMissingFileIsNotFoundAndADirectoryIsNoFile) {
    CQVDatabaseFile format;
    CQVKrypto krypto;
    Bytes image;
    EXPECT_EQ(format.QVLoadFile(kPath, krypto, image), QV_DB_FILE_NOT_FOUND);
    fs::create_directories(NativePath());
    EXPECT_EQ(format.QVLoadFile(kPath, krypto, image), QV_DB_FILE_OPEN_FAILED);
    EXPECT_TRUE(image.empty());
}

// Every write past `bytes` of any file fails, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_old{};
    void (*m_signal)(int);
};

TEST_F(DatabaseFile, AFailedSaveLeavesTheOldFileAndTheRecords) {
    const Bytes before = SavedWithOneUser();
    // Room enough that the change needs no new heap: only the file can fail.
    CQVDatabase db;
    ASSERT_EQ(Open(db, 400000), QV_OK);
    const Bytes big(20000, 0x44);
    {
        FileSizeLimit limit(before.size() + 1000);
        EXPECT_EQ(db.QVStoreTemplate(u"bob", 1, 257, big.data(), uint32_t(big.size()), true), QV_DB_SHORT_WRITE);
    }
    EXPECT_EQ(ReadFile(NativePath()), before);
    EXPECT_EQ(db.QVGetUserCount(), 1u);
    EXPECT_FALSE(fs::exists(NativePath() + ".tmp")) << "nothing is left beside the file";
    // Once the disk has room the same change is saved.
    EXPECT_EQ(db.QVStoreTemplate(u"bob", 1, 257, big.data(), uint32_t(big.size()), true), QV_OK);
    CQVDatabase reader;
    EXPECT_EQ(Open(reader), QV_OK);
    EXPECT_EQ(reader.QVGetUserCount(), 2u);
}

TEST_F(DatabaseFile, ANewDatabaseIsForItsAccountAndGroupOnly) {
    const mode_t old = umask(002);
    CQVDatabase db;
    const QVStatus opened = Open(db);
    umask(old);
    ASSERT_EQ(opened, QV_OK);
    struct stat st{};
    ASSERT_EQ(stat(NativePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(DatabaseFile, SavingMakesTheFoldersOfThePath) {
    CQVDatabase db;
    ASSERT_EQ(db.QVOpen(u"C:\\Data\\New\\Deeper\\Fingers.qvd", QV_DB_ACCESS_SHARED, 0, nullptr, 0), QV_OK);
    EXPECT_EQ(fs::file_size(plat::driveRoot() + "/c/Data/New/Deeper/Fingers.qvd"), 192u);
    // A file where a folder has to be.
    WriteFile(plat::driveRoot() + "/c/Data/Blocked", Bytes(3, 0));
    CQVDatabase blocked;
    EXPECT_EQ(blocked.QVOpen(u"C:\\Data\\Blocked\\Fingers.qvd", QV_DB_ACCESS_SHARED, 0, nullptr, 0),
              QV_DB_DIRECTORY_FAILED);
    EXPECT_FALSE(blocked.QVIsOpen());
}

// A link planted where the save writes its temporary file is replaced, never
// written through; the saved file keeps the mode and group the database had.
TEST_F(DatabaseFile, ASaveWritesThroughNoLinkAndKeepsTheFilesModeAndGroup) {
    SavedWithOneUser();
    const std::string victim = plat::driveRoot() + "/c/Data/victim";
    const Bytes victimBytes{'k', 'e', 'e', 'p'};
    WriteFile(victim, victimBytes);
    fs::create_symlink(victim, NativePath() + ".tmp");
    ASSERT_EQ(chmod(NativePath().c_str(), 0640), 0);
    // Another group than this process's where this process may give one.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(NativePath().c_str(), uid_t(-1), getegid() + 1), 0);
    }
    struct stat before{};
    ASSERT_EQ(stat(NativePath().c_str(), &before), 0);

    CQVDatabase db;
    ASSERT_EQ(Open(db), QV_OK);
    const Bytes data(348, 0x55);
    ASSERT_EQ(db.QVStoreTemplate(u"bob", 1, 256, data.data(), uint32_t(data.size()), true), QV_OK);

    EXPECT_EQ(ReadFile(victim), victimBytes);
    EXPECT_FALSE(fs::exists(fs::symlink_status(NativePath() + ".tmp")));
    struct stat after{};
    ASSERT_EQ(lstat(NativePath().c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, before.st_gid);
    CQVDatabase reader;
    ASSERT_EQ(Open(reader), QV_OK);
    EXPECT_EQ(reader.QVGetUserCount(), 2u);
}

// A heap that a writer killed half-way left damaged is never saved over the
// file, and the next change goes on from the file, which holds every change
// reported done; the damage is gone with it.
TEST_F(DatabaseFile, ADamagedHeapIsNeverSavedAndTheNextChangeGoesOnFromTheFile) {
    struct Damage {
        const char* what;
        std::function<void(uint8_t*)> apply;
    };
    const Damage damages[] = {
        {"the header's first 12 bytes zeroed", [](uint8_t* heap) { std::memset(heap, 0, 12); }},
        {"the version zeroed", [](uint8_t* heap) { std::memset(heap + 4, 0, 2); }},
        {"the control block's header broken", [](uint8_t* heap) { std::memset(heap + 144, 0x5A, 12); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        SetUp();
        const Bytes before = SavedWithOneUser();
        CQVDatabase db;
        ASSERT_EQ(Open(db), QV_OK);
        damage.apply(db.QVHeap()->LMBase());
        CQVDatabaseFile file;
        CQVKrypto krypto;
        EXPECT_EQ(file.QVSaveFile(kPath, *db.QVHeap(), krypto), QV_DB_FILE_CORRUPT);
        EXPECT_EQ(ReadFile(NativePath()), before);
        EXPECT_FALSE(fs::exists(NativePath() + ".tmp"));

        const Bytes data(348, 0x66);
        EXPECT_EQ(db.QVStoreTemplate(u"bob", 1, 256, data.data(), uint32_t(data.size()), true), QV_OK);
        EXPECT_GT(db.QVGeneration(), 1u) << "the database moved to the file's image";
        CQVDatabase reader;
        ASSERT_EQ(Open(reader), QV_OK);
        QVDBUserRecordReply reply{};
        EXPECT_EQ(reader.QVGetUserRecord(u"alice", &reply), QV_OK);
        EXPECT_EQ(reader.QVGetUserRecord(u"bob", &reply), QV_OK);
    }
}

}  // namespace
