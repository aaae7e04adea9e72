// The database file: the header in clear, the rest of the heap image up to
// its used length enciphered, two CRCs. A save never touches the only copy
// of the file nor the shared heap's bytes beyond the header; a load believes
// no size the file gives before checking it.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/crc32.h"
#include "core/database/database.h"
#include "core/krypto.h"
#include "database/database_image.h"
#include "heap/blockheader.h"
#include "plat/file.h"
#include "plat/text.h"

namespace {

constexpr uint32_t kCrcFields = offsetof(QVDatabaseHeader, headerCrc);
constexpr uint32_t kCrcFieldsLength = 8;
constexpr uint32_t kControlBlock = QLHeap::kHeaderSize + QLHeap::kControlDataSize;
// The smallest heap: the header, the control block and a free block's header.
constexpr uint32_t kSmallestImage = (kQVDatabaseHeaderSize + kControlBlock + QLHeap::kHeaderSize + 15) / 16 * 16;
constexpr uint32_t kLargestHeap = 0x7FFFFFF0;
// The temporary file a save writes beside the database before it takes the
// database's name. Saves are made under the table mutex, so one name will do,
// and a save killed half-way leaves at most this one file behind.
constexpr char16_t kTemporarySuffix[] = u".tmp";

void Store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

uint32_t Crc(const uint8_t* bytes, uint32_t length) {
    CQVCrc32 crc;
    crc.Reset();
    return crc.Update(bytes, int32_t(length));
}

struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// Writes a new file at `path` and has it flushed to the disk. The file is
// made afresh, never through what stood at its name, with the mode and
// group of the database it is to replace; a new database is for this
// account and its group, as the umask allows, never for every account.
QVStatus WriteToDisk(std::u16string_view path, std::u16string_view database, const uint8_t* bytes,
                     uint32_t length) {
    File file(plat::createFreshFile(path, database, 0660));
    if (!file) return QV_DB_FILE_OPEN_FAILED;
    const bool written = std::fwrite(bytes, 1, length, file.get()) == length && plat::syncFile(file.get());
    return std::fclose(file.release()) == 0 && written ? QVStatus(QV_OK) : QVStatus(QV_DB_SHORT_WRITE);
}

// Whether the folder part of `path` exists or could be made.
bool MakeFolder(const char16_t* path) {
    CQVOSFile files;
    char16_t drive[QV_MAX_DRIVE], dir[QV_MAX_DIR], folder[QV_MAX_PATH];
    if (!files.QVSplitPath(path, drive, dir, nullptr, nullptr)) return false;
    if (dir[0] == u'\0') return true;
    return files.QVMakePath(folder, drive, dir, nullptr, nullptr) && files.QVCreateDirectoryPath(folder);
}

}  // namespace

bool QVBlocksChain(const uint8_t* image, uint32_t used, uint32_t heapSize) {
    const heapimage::ControlRecord control =
        heapimage::loadControl(image + kQVDatabaseHeaderSize + QLHeap::kHeaderSize);
    if (control.selfSize != QLHeap::kControlDataSize || control.totalSize != heapSize ||
        control.rootSize != kQVDatabaseHeaderSize)
        return false;
    for (uint64_t at = kQVDatabaseHeaderSize;;) {
        if (at + QLHeap::kHeaderSize > used) return false;
        const heapimage::BlockHeader block = heapimage::load(image + at);
        if (block.type != heapimage::kFree && block.type != heapimage::kUsed && block.type != heapimage::kControl)
            return false;
        if ((block.type == heapimage::kControl) != (at == kQVDatabaseHeaderSize)) return false;
        if (block.size <= int32_t(QLHeap::kHeaderSize) || at + uint32_t(block.size) > heapSize) return false;
        if (block.next == 0) return at + uint32_t(block.size) == heapSize;
        if (block.next != block.size) return false;
        at += uint32_t(block.next);
    }
}

bool QVIsSoundImage(const uint8_t* image, uint32_t used) {
    QVDatabaseHeader header;
    if (used < kSmallestImage) return false;
    std::memcpy(&header, image, sizeof header);
    return header.headerSize == kQVDatabaseHeaderSize && header.version == kQVDatabaseVersion &&
           header.heapSize >= used && header.heapSize <= kLargestHeap && QVBlocksChain(image, used, header.heapSize);
}

QVStatus CQVDatabaseFile::QVSaveFile(const char16_t* path, QLHeap& heap, CQVKrypto& krypto) {
    const std::size_t pathLength = path ? plat::wideLength(path, QV_MAX_PATH) : QV_MAX_PATH;
    if (pathLength == 0 || pathLength >= QV_MAX_PATH || heap.LMTotalSize() < kSmallestImage)
        return QV_FUNCTION_FAILED;
    if (!MakeFolder(path)) return QV_DB_DIRECTORY_FAILED;
    auto* header = reinterpret_cast<QVDatabaseHeader*>(heap.LMBase());
    uint32_t keyId = header->keyId;
    if (krypto.QVSetKey(&keyId) != QV_OK) return QV_KRYPTO_FAILED;
    header->keyId = keyId;
    const uint32_t used = heap.LMGetUsedSize();
    if (used < kSmallestImage || used % 16 != 0 || used > heap.LMTotalSize()) return QV_FUNCTION_FAILED;
    header->usedLength = used;

    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[used]);
    if (!copy) return QV_OUT_OF_MEMORY;
    uint8_t* image = copy.get();
    std::memcpy(image, heap.LMBase(), used);
    // A heap that a writer killed half-way left damaged is never saved:
    // the file keeps the last image a load takes back.
    if (!QVIsSoundImage(image, used)) return QV_DB_FILE_CORRUPT;
    std::memset(image + kCrcFields, 0, kCrcFieldsLength);
    const uint32_t headerCrc = Crc(image, kQVDatabaseHeaderSize);
    const uint32_t imageCrc = Crc(image, used);
    Store32(image + offsetof(QVDatabaseHeader, headerCrc), headerCrc);
    Store32(image + offsetof(QVDatabaseHeader, imageCrc), imageCrc);
    uint8_t* body = image + kQVDatabaseHeaderSize;
    const auto bodyLength = int32_t(used - kQVDatabaseHeaderSize);
    if (krypto.QVEncipher(body, bodyLength) != QV_OK) return QV_KRYPTO_FAILED;

    std::u16string temporary(path, pathLength);
    temporary += kTemporarySuffix;
    QVStatus status = WriteToDisk(temporary, std::u16string_view(path, pathLength), image, used);
    // The file takes the database's name only when what it holds gives the
    // image back.
    if (status == QV_OK && krypto.QVDecipher(body, bodyLength) != QV_OK) status = QV_FUNCTION_FAILED;
    std::memset(image + kCrcFields, 0, kCrcFieldsLength);
    if (status == QV_OK && Crc(image, used) != imageCrc) status = QV_FUNCTION_FAILED;
    if (status == QV_OK && !plat::moveFile(temporary, std::u16string_view(path, pathLength), true))
        status = QV_DB_FILE_OPEN_FAILED;
    if (status != QV_OK) {
        plat::deleteFile(temporary);
        return status;
    }
    // The new file is in place; a folder that cannot be flushed leaves the
    // rename to the system's own time, which is no reason to fail the save.
    plat::syncParentDirectory(std::u16string_view(path, pathLength));
    return QV_OK;
}

QVStatus CQVDatabaseFile::QVLoadFile(const char16_t* path, CQVKrypto& krypto, std::vector<uint8_t>& image) {
    image.clear();
    const std::size_t pathLength = path ? plat::wideLength(path, QV_MAX_PATH) : QV_MAX_PATH;
    if (pathLength == 0 || pathLength >= QV_MAX_PATH) return QV_DB_FILE_NOT_FOUND;
    const std::u16string_view name(path, pathLength);
    if (!plat::pathExists(name)) return QV_DB_FILE_NOT_FOUND;
    File file(plat::openFile(name, "rb"));
    if (!file) return QV_DB_FILE_OPEN_FAILED;

    uint8_t head[kQVDatabaseHeaderSize];
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) return QV_DB_SHORT_READ;
    QVDatabaseHeader header;
    std::memcpy(&header, head, sizeof header);
    if (header.version != kQVDatabaseVersion) return QV_DB_UNSUPPORTED_VERSION;
    std::memset(head + kCrcFields, 0, kCrcFieldsLength);
    if (Crc(head, sizeof head) != header.headerCrc) return QV_DB_FILE_CORRUPT;
    uint32_t keyId = header.keyId;
    if (krypto.QVSetKey(&keyId) != QV_OK) return QV_FUNCTION_FAILED;
    if (header.headerSize != kQVDatabaseHeaderSize) return QV_DB_FILE_CORRUPT;

    // The CRC only says the header is what some writer wrote: its sizes are
    // believed once they agree with each other and with the file.
    const uint32_t used = header.usedLength;
    if (used < kSmallestImage || used % 16 != 0 || header.heapSize < used || header.heapSize > kLargestHeap)
        return QV_DB_FILE_CORRUPT;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return QV_DB_SHORT_READ;
    const long fileSize = std::ftell(file.get());
    if (fileSize < 0 || std::fseek(file.get(), kQVDatabaseHeaderSize, SEEK_SET) != 0) return QV_DB_SHORT_READ;
    if (uint64_t(fileSize) < used) return QV_DB_SHORT_READ;
    if (uint64_t(fileSize) > used) return QV_DB_FILE_CORRUPT;

    try {
        image.resize(used);
    } catch (const std::bad_alloc&) {
        return QV_OUT_OF_MEMORY;
    }
    std::memcpy(image.data(), head, sizeof head);
    uint8_t* body = image.data() + kQVDatabaseHeaderSize;
    const uint32_t bodyLength = used - kQVDatabaseHeaderSize;
    QVStatus status = QV_OK;
    if (std::fread(body, 1, bodyLength, file.get()) != bodyLength)
        status = QV_DB_SHORT_READ;
    else if (krypto.QVDecipher(body, int32_t(bodyLength)) != QV_OK)
        status = QV_DECIPHER_FAILED;
    else if (Crc(image.data(), used) != header.imageCrc || !QVBlocksChain(image.data(), used, header.heapSize))
        status = QV_DB_FILE_CORRUPT;
    if (status != QV_OK) image.clear();
    return status;
}
