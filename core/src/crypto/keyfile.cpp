#include "crypto/keyfile.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <openssl/crypto.h>

#include "core/crc32.h"
#include "core/registry/registry_key.h"
#include "plat/log.h"
#include "plat/path.h"
#include "plat/registry.h"
#include "plat/secure_file.h"

namespace {

constexpr char kMagic[8] = {'N', 'V', 'K', 'E', 'Y', 'S', '0', '1'};
constexpr std::size_t kMaskAt = 8;
constexpr std::size_t kTableAt = 12;
constexpr std::size_t kOldRecordKeyAt = kTableAt + kQVKeyTableBytes;
constexpr std::size_t kMarkKeyAt = kOldRecordKeyAt + sizeof(QVKeyMaterial::oldRecordKey);
constexpr std::size_t kReservedAt = kMarkKeyAt + sizeof(QVKeyMaterial::markKey);
constexpr std::size_t kCrcAt = kReservedAt + 8;
static_assert(kCrcAt + 4 == kQVKeyFileBytes);
constexpr const char* kFileName = "norvik.keys";
// Where an installation names its key file, when not in the default place.
constexpr const char16_t* kKeyFileRegistryPath = u"Software\\Quorvanel\\Norvik";
constexpr const char16_t* kKeyFileRegistryValue = u"Key File";

uint32_t LoadLittleEndian(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void StoreLittleEndian(uint32_t v, uint8_t* p) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t FileCrc(const uint8_t* image) {
    CQVCrc32 crc;
    crc.Reset();
    return crc.Update(image, static_cast<int32_t>(kCrcAt));
}

// A file image of fresh random keys: mask, table, old-record and mark keys.
bool MakeFreshImage(uint8_t* image) {
    std::memset(image, 0, kQVKeyFileBytes);
    std::memcpy(image, kMagic, sizeof kMagic);
    if (!plat::randomBytes(image + kMaskAt, kReservedAt - kMaskAt)) return false;
    StoreLittleEndian(FileCrc(image), image + kCrcAt);
    return true;
}

const char* NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

}  // namespace

QVKeyMaterial::~QVKeyMaterial() { OPENSSL_cleanse(this, sizeof *this); }

std::string QVDefaultKeyFilePath() {
    namespace fs = std::filesystem;
    if (const char* dir = NonEmptyEnv("NORVIK_KEY_FILE_DIR")) return (fs::path(dir) / kFileName).string();
    fs::path registry = fs::path(plat::registryDir()).lexically_normal();
    if (!registry.has_filename()) registry = registry.parent_path();  // a trailing '/'
    // Installations made before keep their keys beside the registry folder;
    // new ones keep them in it, where every account that shares the folder
    // can make them (the folder above is seldom theirs to write).
    const fs::path beside = registry.parent_path() / kFileName;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(beside, ec))) return beside.string();
    return (registry / kFileName).string();
}

std::string QVKeyFilePath() {
    if (const char* path = NonEmptyEnv("NORVIK_KEY_FILE")) return path;
    // An installation may keep its keys elsewhere: HKLM names the file.
    CQVRegistryKey key(kKeyFileRegistryPath, HKEY_LOCAL_MACHINE);
    char16_t stored[plat::kMaxPathChars + 1] = {};
    plat::MappedPath mapped;
    if (key.QVQueryString(u"", kKeyFileRegistryValue, stored, plat::kMaxPathChars + 1) == QV_OK &&
        plat::mapPath(stored, mapped))
        return mapped.native;
    return QVDefaultKeyFilePath();
}

QVStatus QVReadKeyFile(const std::string& path, QVKeyMaterial& out) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return ec ? QV_INITALIZE_FAILED : QV_REGISTRY_ENTRY_NOT_FOUND;
    std::ifstream in(path, std::ios::binary);
    if (!in) return QV_INITALIZE_FAILED;
    auto image = std::make_unique<uint8_t[]>(kQVKeyFileBytes + 1);
    in.read(reinterpret_cast<char*>(image.get()), kQVKeyFileBytes + 1);
    const bool sound = in.gcount() == static_cast<std::streamsize>(kQVKeyFileBytes) &&
                       std::memcmp(image.get(), kMagic, sizeof kMagic) == 0 &&
                       LoadLittleEndian(image.get() + kCrcAt) == FileCrc(image.get());
    if (sound) {
        out.keyMask = LoadLittleEndian(image.get() + kMaskAt);
        std::memcpy(out.table, image.get() + kTableAt, sizeof out.table);
        std::memcpy(out.oldRecordKey, image.get() + kOldRecordKeyAt, sizeof out.oldRecordKey);
        std::memcpy(out.markKey, image.get() + kMarkKeyAt, sizeof out.markKey);
    }
    OPENSSL_cleanse(image.get(), kQVKeyFileBytes + 1);
    return sound ? QV_OK : QV_INITALIZE_FAILED;
}

QVStatus QVLoadOrCreateKeyFile(const std::string& path, QVKeyMaterial& out) {
    const QVStatus status = QVReadKeyFile(path, out);
    if (status != QV_REGISTRY_ENTRY_NOT_FOUND) return status;
    auto image = std::make_unique<uint8_t[]>(kQVKeyFileBytes);
    const bool made = MakeFreshImage(image.get());
    const plat::CreateResult created =
        made ? plat::createFileExclusive(path, image.get(), kQVKeyFileBytes) : plat::CreateResult::Failed;
    OPENSSL_cleanse(image.get(), kQVKeyFileBytes);
    if (created == plat::CreateResult::Failed) return QV_INITALIZE_FAILED;
    // Whoever won the race, the file now in place is the installation's.
    return QVReadKeyFile(path, out);
}

const QVKeyMaterial* QVInstallationKeys() {
    // Loaded once and kept for the life of the process (never destroyed, so
    // that objects torn down at exit can still use it); readers after the
    // first see it without taking the lock. A file that cannot be had is
    // reported once and not tried again: every image would otherwise read
    // and report it anew.
    static std::atomic<const QVKeyMaterial*> ready{nullptr};
    static std::atomic<bool> failed{false};
    static std::mutex mutex;
    if (const QVKeyMaterial* k = ready.load(std::memory_order_acquire)) return k;
    if (failed.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard lock(mutex);
    if (const QVKeyMaterial* k = ready.load(std::memory_order_relaxed)) return k;
    if (failed.load(std::memory_order_relaxed)) return nullptr;
    auto loaded = std::make_unique<QVKeyMaterial>();
    const std::string path = QVKeyFilePath();
    if (QVLoadOrCreateKeyFile(path, *loaded) != QV_OK) {
        plat::log(plat::kLogModuleServices, plat::kLogCritical,
                  "Key file " + path + " is damaged, unreadable or cannot be made: no key of the installation "
                  "can be had until the program starts again.");
        failed.store(true, std::memory_order_release);
        return nullptr;
    }
    const QVKeyMaterial* keys = loaded.release();
    ready.store(keys, std::memory_order_release);
    return keys;
}
