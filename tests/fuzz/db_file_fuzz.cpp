// A database file as the loader finds it on the disk, under the fixed test
// key file. Byte 0 picks the form of the rest: bit 0 set, the file's bytes as
// they stand; clear, a plain heap image that is sealed first (both CRCs made
// good and the body enciphered, as a writer that has the key would), so that
// the input reaches the checks behind the CRCs. A file that is refused gives
// no image and is left as it was; one that loads opens as a database whose
// every record can be walked (or is refused for its authentication record,
// with nothing registered), and which saves to a file that loads again to
// the same users and templates.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/database/database.h"
#include "core/database/db_enumerator.h"
#include "core/krypto.h"
#include "fuzz_support.h"
#include "plat/path.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr char16_t kPath[] = u"C:\\Fuzz\\Fingers.qvd";

std::string NativePath() { return plat::driveRoot() + "/c/Fuzz/Fingers.qvd"; }

Bytes ReadBack() {
    std::ifstream in(NativePath(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t Crc(const Bytes& b, std::size_t length) {
    CQVCrc32 crc;
    crc.Reset();
    return crc.Update(b.data(), int32_t(length));
}

// Seals a plain image; false when its body is no whole number of blocks.
bool Seal(Bytes& image) {
    if (image.size() < kQVDatabaseHeaderSize || (image.size() - kQVDatabaseHeaderSize) % 16 != 0) return false;
    std::memset(image.data() + 16, 0, 8);
    const uint32_t headerCrc = Crc(image, kQVDatabaseHeaderSize), imageCrc = Crc(image, image.size());
    std::memcpy(image.data() + 16, &headerCrc, 4);
    std::memcpy(image.data() + 20, &imageCrc, 4);
    uint32_t keyId;
    std::memcpy(&keyId, image.data() + 12, 4);
    CQVKrypto krypto;
    if (krypto.QVSetKey(&keyId) != QV_OK) return false;
    std::memcpy(image.data() + 12, &keyId, 4);
    FUZZ_CHECK(krypto.QVEncipher(image.data() + kQVDatabaseHeaderSize,
                                 int32_t(image.size() - kQVDatabaseHeaderSize)) == QV_OK);
    return true;
}

// Every user with the templates of each finger, as the enumerator lists them.
std::string Contents(CQVDatabase& db) {
    std::string out = std::to_string(db.QVGetUserCount()) + ":";
    CQVDBEnumerator all(&db);
    const uint32_t count = all.QVEnumerateAll(0xF);
    for (uint32_t i = 0; i < count; ++i) {
        char16_t user[kQVUserIdChars];
        uint16_t finger = 0, type = 0;
        uint32_t length = 0;
        FUZZ_CHECK(all.QVGetUserAndFinger(i, user, &finger) == 1);
        const uint8_t* data = all.QVGetTemplateData(i, &type, &length);
        FUZZ_CHECK(data != nullptr);
        out += std::string(reinterpret_cast<const char*>(user), sizeof user) + std::to_string(finger) + "/" +
               std::to_string(type) + "/" + std::string(reinterpret_cast<const char*>(data), length);
    }
    if (QVDBUserList* list = db.QVGetUserList()) {
        for (uint32_t i = 0; i < list->count; ++i) {
            uint32_t blob = 0;
            FUZZ_CHECK(db.QVGetBlobDataSize(QVUserListId(list, i), &blob) == QV_OK);
            out += "b" + std::to_string(blob);
        }
        std::free(list);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    // The context table lives on between inputs, as it does while any
    // process of the stack runs.
    static CQVDBContext table;
    Bytes file(data + 1, data + size);
    if (!(data[0] & 1) && !Seal(file)) return 0;
    std::filesystem::create_directories(plat::driveRoot() + "/c/Fuzz");
    std::ofstream(NativePath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    // The loader refuses before any heap is made, so a refused file costs
    // no database.
    CQVDatabaseFile format;
    CQVKrypto krypto;
    Bytes image;
    const QVStatus loaded = format.QVLoadFile(kPath, krypto, image);
    FUZZ_CHECK(ReadBack() == file);
    if (loaded != QV_OK) {
        FUZZ_CHECK(loaded == QV_DB_SHORT_READ || loaded == QV_DB_UNSUPPORTED_VERSION || loaded == QV_DB_FILE_CORRUPT);
        FUZZ_CHECK(image.empty());
        return 0;
    }
    FUZZ_CHECK(image.size() == file.size());

    CQVDatabase db;
    const QVStatus opened = db.QVOpen(kPath, QV_DB_ACCESS_EXCLUSIVE, 0, nullptr, 0);
    if (opened != QV_OK) {
        FUZZ_CHECK(opened == QV_DB_AUTH_MISMATCH);
        FUZZ_CHECK(!db.QVIsOpen() && db.QVFindEntry(kPath) == nullptr);
        return 0;
    }
    FUZZ_CHECK(db.QVHeap()->LMTotalSize() >= file.size());
    const std::string before = Contents(db);
    FUZZ_CHECK(db.QVSaveFile() == QV_OK);
    db.QVClose();
    CQVDatabase again;
    FUZZ_CHECK(again.QVOpen(kPath, QV_DB_ACCESS_EXCLUSIVE, 0, nullptr, 0) == QV_OK);
    FUZZ_CHECK(Contents(again) == before);
    return 0;
}
