// The plain functions over one library-wide services manager, and the
// exported class over a manager of its own. Both are thin: the stack's
// services manager does the work, this layer owns the manager's lifetime,
// refuses calls outside QVInit..QVClose and checks the records' size fields.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "core/apimsg.h"
#include "core/database/database.h"
#include "core/ops_records.h"
#include "core/servicesmgr.h"
#include "core/status.h"
#include "plat/version.h"
#include "stack/manager_factory.h"

#include "norvik51.h"
#include "norvik51.hpp"

// The C header's records are these, with the same layouts.
static_assert(sizeof(QVAPIMsg) == 2 * sizeof(void*) && offsetof(QVAPIMsg, data) == sizeof(void*));
static_assert(sizeof(QVImageDetail) == 16 && offsetof(QVImageDetail, coreClass) == 8 &&
              offsetof(QVImageDetail, coreRow) == 14);
static_assert(offsetof(QVEnrollResult, detail) == 4 && offsetof(QVEnrollResult, templateBuffer) == 24 &&
              offsetof(QVEnrollResult, templateLength) == 32 && offsetof(QVEnrollResult, imageBuffer) == 40 &&
              sizeof(QVEnrollResult) == 48);
static_assert(sizeof(QVMatchDetail) == 16 && offsetof(QVTemplateBuffer, buffer) == 8 &&
              offsetof(QVTemplateBuffer, bytesWritten) == 20 && offsetof(QVTemplateBuffer, quality) == 24 &&
              sizeof(QVTemplateBuffer) == 32);
static_assert(offsetof(QVVerifyResult, match) == 20 && offsetof(QVVerifyResult, imageBuffer) == 40 &&
              offsetof(QVVerifyResult, matchIndex) == 48 && offsetof(QVVerifyResult, updatedTemplate) == 56 &&
              sizeof(QVVerifyResult) == 88);
static_assert(offsetof(QVIdentifyResult, imageBuffer) == 40 && offsetof(QVIdentifyResult, finger) == 48 &&
              offsetof(QVIdentifyResult, userId) == 50 && sizeof(QVIdentifyResult::userId) == 24 &&
              sizeof(QVIdentifyResult) == 80);
static_assert(offsetof(QVValidateIDResult, finger) == 36 && offsetof(QVValidateIDResult, imageBuffer) == 40 &&
              sizeof(QVValidateIDResult) == 48);
static_assert(sizeof(QVMatchParams) == 12);
static_assert(sizeof(QVUserInfo) == 52 && offsetof(QVUserInfo, userId) == 28 && sizeof(QVUserList) == 8);
constexpr bool Same(int a, int b) { return a == b; }
// Every status of the public header is the stack's own number.
static_assert(Same(QV_LIB_OK, QV_OK) &&
              Same(QV_LIB_MATCH, QV_MATCH) &&
              Same(QV_LIB_TIMEOUT, QV_TIMEOUT) &&
              Same(QV_LIB_NO_MATCH, QV_NO_MATCH) &&
              Same(QV_LIB_NO_IMAGE, QV_NO_IMAGE) &&
              Same(QV_LIB_USER_CANCELED, QV_USER_CANCELED) &&
              Same(QV_LIB_USER_ALREADY_ENROLLED, QV_USER_ALREADY_ENROLLED) &&
              Same(QV_LIB_MAX_USER_FINGERS_ENROLLED, QV_MAX_USER_FINGERS_ENROLLED) &&
              Same(QV_LIB_BAD_IMAGE, QV_BAD_IMAGE) &&
              Same(QV_LIB_DB_USER_NOT_FOUND, QV_DB_USER_NOT_FOUND) &&
              Same(QV_LIB_SENSOR_ACCESS_DENIED, QV_SENSOR_ACCESS_DENIED) &&
              Same(QV_LIB_END_OF_LIST, QV_END_OF_LIST) &&
              Same(QV_LIB_CORE_NOT_FOUND, QV_CORE_NOT_FOUND) &&
              Same(QV_LIB_DB_FINGER_NOT_FOUND, QV_DB_FINGER_NOT_FOUND) &&
              Same(QV_LIB_FTP_XFER_STARTED, QV_FTP_XFER_STARTED) &&
              Same(QV_LIB_FTP_XFER_COMPLETE, QV_FTP_XFER_COMPLETE) &&
              Same(QV_LIB_FTP_NO_XFER, QV_FTP_NO_XFER) &&
              Same(QV_LIB_DB_FINGER_ALREADY_ENROLLED, QV_DB_FINGER_ALREADY_ENROLLED) &&
              Same(QV_LIB_ITEM_NOT_IMPORTABLE, QV_ITEM_NOT_IMPORTABLE) &&
              Same(QV_LIB_BAD_ITEM_TYPE, QV_BAD_ITEM_TYPE) &&
              Same(QV_LIB_INPUT_STALLED, QV_INPUT_STALLED) &&
              Same(QV_LIB_FTP_FAILED, QV_FTP_FAILED) &&
              Same(QV_LIB_FTP_CONNECT_FAILED, QV_FTP_CONNECT_FAILED) &&
              Same(QV_LIB_REGISTRY_ENTRY_NOT_FOUND, QV_REGISTRY_ENTRY_NOT_FOUND) &&
              Same(QV_LIB_NEW_CHIP_TYPE, QV_NEW_CHIP_TYPE) &&
              Same(QV_LIB_INVALID_PARAMETER, QV_INVALID_PARAMETER) &&
              Same(QV_LIB_DEVICE_NOT_FOUND, QV_DEVICE_NOT_FOUND) &&
              Same(QV_LIB_DB_UNSUPPORTED_VERSION, QV_DB_UNSUPPORTED_VERSION) &&
              Same(QV_LIB_DATABASE_NOT_OPEN, QV_DATABASE_NOT_OPEN) &&
              Same(QV_LIB_DB_ACCESS_DENIED, QV_DB_ACCESS_DENIED) &&
              Same(QV_LIB_INVALID_HEAP_BLOCK, QV_INVALID_HEAP_BLOCK) &&
              Same(QV_LIB_NULL_POINTER, QV_NULL_POINTER) &&
              Same(QV_LIB_NOT_SUPPORTED, QV_NOT_SUPPORTED) &&
              Same(QV_LIB_NOT_AVAILABLE, QV_NOT_AVAILABLE) &&
              Same(QV_LIB_SHARED_MEMORY_FAILED, QV_SHARED_MEMORY_FAILED) &&
              Same(QV_LIB_COMM_ERROR, QV_COMM_ERROR) &&
              Same(QV_LIB_NOT_INITALIZED, QV_NOT_INITALIZED) &&
              Same(QV_LIB_OUT_OF_MEMORY, QV_OUT_OF_MEMORY) &&
              Same(QV_LIB_INITALIZE_FAILED, QV_INITALIZE_FAILED) &&
              Same(QV_LIB_FUNCTION_FAILED, QV_FUNCTION_FAILED) &&
              Same(QV_LIB_DB_OTHER_DRIVE, QV_DB_OTHER_DRIVE) &&
              Same(QV_LIB_DB_REMOTE_DRIVE, QV_DB_REMOTE_DRIVE) &&
              Same(QV_LIB_WRONG_CIPHER_MODE, QV_WRONG_CIPHER_MODE) &&
              Same(QV_LIB_BUFFER_TOO_SMALL, QV_BUFFER_TOO_SMALL) &&
              Same(QV_LIB_DB_NO_DATABASE_OPEN, QV_DB_NO_DATABASE_OPEN) &&
              Same(QV_LIB_DB_REFRESH_FAILED, QV_DB_REFRESH_FAILED) &&
              Same(QV_LIB_DB_TABLE_FULL, QV_DB_TABLE_FULL) &&
              Same(QV_LIB_RECORD_CORRUPT, QV_RECORD_CORRUPT) &&
              Same(QV_LIB_RECORD_UNKNOWN_FORMAT, QV_RECORD_UNKNOWN_FORMAT) &&
              Same(QV_LIB_DB_INVALID_PATH, QV_DB_INVALID_PATH) &&
              Same(QV_LIB_DB_INVALID_USER_ID, QV_DB_INVALID_USER_ID) &&
              Same(QV_LIB_DB_DIRECTORY_FAILED, QV_DB_DIRECTORY_FAILED) &&
              Same(QV_LIB_DB_INVALID_ACCESS_MODE, QV_DB_INVALID_ACCESS_MODE) &&
              Same(QV_LIB_DB_AUTH_MISMATCH, QV_DB_AUTH_MISMATCH) &&
              Same(QV_LIB_KRYPTO_FAILED, QV_KRYPTO_FAILED) &&
              Same(QV_LIB_DECIPHER_FAILED, QV_DECIPHER_FAILED) &&
              Same(QV_LIB_DB_SHORT_READ, QV_DB_SHORT_READ) &&
              Same(QV_LIB_DB_SHORT_WRITE, QV_DB_SHORT_WRITE) &&
              Same(QV_LIB_DB_FILE_CORRUPT, QV_DB_FILE_CORRUPT) &&
              Same(QV_LIB_DB_FILE_NOT_FOUND, QV_DB_FILE_NOT_FOUND) &&
              Same(QV_LIB_DB_ALREADY_OPEN, QV_DB_ALREADY_OPEN) &&
              Same(QV_LIB_DB_FILE_OPEN_FAILED, QV_DB_FILE_OPEN_FAILED));
static_assert(Same(QV_LIB_MSG_IDENTIFY_DONE, QV_API_MSG_IDENTIFY_DONE) &&
              Same(QV_LIB_MSG_PDC_CONFIRM, QV_API_MSG_PDC_CONFIRM) && Same(QV_LIB_ACCESS_SHARED, QV_ACCESS_SHARED));

namespace {

// A record passed in is refused unless its size field is its size here.
template <typename Record>
QVStatus CheckRecord(const Record* record, uint32_t reserved = 0) {
    if (reserved != 0) return QV_INVALID_PARAMETER;
    return record && record->size != sizeof(Record) ? QV_INVALID_PARAMETER : QV_OK;
}

QVStatus CheckVerifyRecords(const QVVerifyResult* result, const QVTemplateBuffer* updated) {
    const QVStatus check = CheckRecord(result);
    return check != QV_OK ? check : CheckRecord(updated);
}

QVStatus CheckAuth(const uint8_t* auth, uint32_t authSize) {
    return !auth && authSize != 0 ? QV_INVALID_PARAMETER : QV_OK;
}

// Init and close are serialised against each other; the other calls come
// from the client's thread, and QVReleaseMessage also from the library's
// callback thread, which QVClose stops before the manager goes.
std::mutex g_lifetime;
std::atomic<CQVServicesMgr*> g_manager{nullptr};

// Runs `call` on the library-wide manager, or answers `idle` outside
// QVInit..QVClose.
template <typename Call, typename Result = std::invoke_result_t<Call, CQVServicesMgr&>>
Result WithManager(Call call, Result idle) {
    CQVServicesMgr* manager = g_manager.load();
    return manager ? call(*manager) : idle;
}

// The versions of the library and of the platform layer, and the chip's.
QVStatus VersionInfo(CQVServicesMgr& manager, uint32_t* chipRevision, uint32_t* libraryMS, uint32_t* libraryLS,
                     uint32_t* platformMS, uint32_t* platformLS) {
    const auto pack = [](uint32_t high, uint32_t low) { return high << 16 | (low & 0xFFFF); };
    if (libraryMS) *libraryMS = pack(NORVIK_VERSION_MAJOR, NORVIK_VERSION_MINOR);
    if (libraryLS) *libraryLS = pack(NORVIK_VERSION_PATCH, NORVIK_VERSION_TWEAK);
    const plat::LayerVersion layer = plat::layerVersion();
    if (platformMS) *platformMS = pack(layer.major, layer.minor);
    if (platformLS) *platformLS = pack(layer.patch, layer.build);
    uint32_t chip = 0;
    const QVStatus status = chipRevision ? manager.QVGetChipType(&chip) : QVStatus{QV_OK};
    if (chipRevision) *chipRevision = chip;
    return status;
}

// A grey image scaled by up / down for display: each destination pixel is
// the source pixel at (row * down) / up, (column * down) / up.
QVStatus Scale(const uint8_t* source, int16_t height, int16_t width, uint8_t* destination, int up, int down) {
    if (!source || !destination) return QV_NULL_POINTER;
    if (height < 1 || width < 1) return QV_INVALID_PARAMETER;
    const int rows = height * up / down, columns = width * up / down;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* from = source + std::size_t(y * down / up) * width;
        uint8_t* to = destination + std::size_t(y) * columns;
        for (int x = 0; x < columns; ++x) to[x] = from[x * down / up];
    }
    return QV_OK;
}

}  // namespace

extern "C" {

QVStatus QVInit(void) {
    std::lock_guard guard(g_lifetime);
    if (g_manager.load()) return QV_FUNCTION_FAILED;  // one library-wide manager
    QVInstallStackManagers();
    auto manager = std::make_unique<CQVServicesMgr>();
    if (const QVStatus status = manager->QVCreate(); status != QV_OK) return status;
    g_manager = manager.release();
    return QV_OK;
}

QVStatus QVClose(void) {
    std::lock_guard guard(g_lifetime);
    CQVServicesMgr* manager = g_manager.load();
    if (!manager) return QV_NOT_INITALIZED;
    // From a callback the manager refuses: its callback thread is the caller.
    const QVStatus status = manager->QVClose();
    if (status != QV_OK) return status;
    g_manager = nullptr;
    delete manager;
    return status;
}

QVStatus QVGetNextSensorName(char* name) {
    if (!name) return QV_NULL_POINTER;
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetNextSensorName(name); }, QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVOpenSensor(const char* name, uint32_t mode) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVOpenSensor(name, mode); }, QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVCloseSensor(void) {
    return WithManager([](CQVServicesMgr& m) { return m.QVCloseSensor(); }, QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVBeginAcquireImage(QVAPICallback callback, void* context, uint32_t value, void* data) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVBeginAcquireImage(callback, context, value, data); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVEndAcquireImage(uint8_t* buffer) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVEndAcquireImage(buffer); }, QVStatus{QV_NOT_INITALIZED});
}

uint32_t QVGetImageItemSize(void) {
    return WithManager([](CQVServicesMgr& m) { return m.QVGetImageItemSize(); }, uint32_t{0});
}

QVStatus QVGetImageXYSizes(const void* image, int16_t* height, int16_t* width) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetImageXYSizes(image, height, width); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVCopyImagePixels(uint8_t* destination, const void* image) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVCopyImagePixels(destination, image); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVBeginEnroll(QVAPICallback callback, void* context, const char* userId, uint16_t finger,
                       uint16_t touchLimit, uint32_t* templateSize) {
    return WithManager(
        [&](CQVServicesMgr& m) { return m.QVBeginEnroll(callback, context, userId, finger, touchLimit, templateSize); },
        QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVEndEnroll(QVEnrollResult* result, uint32_t reserved) {
    return WithManager(
        [&](CQVServicesMgr& m) {
            const QVStatus check = CheckRecord(result, reserved);
            return check != QV_OK ? check : m.QVEndEnroll(result);
        },
        QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVBeginIdentify(QVAPICallback callback, void* context) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVBeginIdentify(callback, context); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVEndIdentify(QVIdentifyResult* result, uint32_t reserved) {
    return WithManager(
        [&](CQVServicesMgr& m) {
            const QVStatus check = CheckRecord(result, reserved);
            return check != QV_OK ? check : m.QVEndIdentify(result);
        },
        QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVBeginValidateID(QVAPICallback callback, void* context, const char* userId) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVBeginValidateID(callback, context, userId); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVEndValidateID(QVValidateIDResult* result, uint32_t reserved) {
    return WithManager(
        [&](CQVServicesMgr& m) {
            const QVStatus check = CheckRecord(result, reserved);
            return check != QV_OK ? check : m.QVEndValidateID(result);
        },
        QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVBeginVerify(QVAPICallback callback, void* context, const uint8_t* const* templates, uint32_t count) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVBeginVerify(callback, context, templates, count); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVEndVerify(QVVerifyResult* result, QVTemplateBuffer* updated) {
    return WithManager(
        [&](CQVServicesMgr& m) {
            const QVStatus check = CheckVerifyRecords(result, updated);
            return check != QV_OK ? check : m.QVEndVerify(result, updated);
        },
        QVStatus{QV_NOT_INITALIZED});
}

QVAPIMsg* QVGetNextMessage(void) {
    return WithManager([](CQVServicesMgr& m) { return m.QVGetNextMessage(); }, static_cast<QVAPIMsg*>(nullptr));
}

void QVReleaseMessage(QVAPIMsg* event) {
    if (!event) return;
    CQVServicesMgr* manager = g_manager.load();
    if (manager) manager->QVReleaseMessage(event);
}

QVStatus QVOpenDatabase(const char* path, uint16_t access, uint32_t size, const uint8_t* auth, uint32_t authSize) {
    return WithManager(
        [&](CQVServicesMgr& m) {
            const QVStatus check = CheckAuth(auth, authSize);
            return check != QV_OK ? check : m.QVOpenDatabase(path, access, size, auth, authSize);
        },
        QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVCloseDatabase(void) {
    return WithManager([](CQVServicesMgr& m) { return m.QVCloseDatabase(); }, QVStatus{QV_NOT_INITALIZED});
}

uint32_t QVGetDatabaseSize(uint32_t users, uint32_t blobBytesPerUser, uint32_t fingersPerUser, uint32_t authBytes) {
    return WithManager(
        [&](CQVServicesMgr& m) { return m.QVGetDatabaseSize(users, blobBytesPerUser, fingersPerUser, authBytes); },
        uint32_t{0});
}

QVUserList* QVGetListOfAllUsers(void) {
    return WithManager([](CQVServicesMgr& m) { return m.QVGetListOfAllUsers(); }, static_cast<QVUserList*>(nullptr));
}

void QVReleaseUserList(QVUserList* list) { CQVServicesMgr::QVReleaseUserList(list); }

QVStatus QVDeleteUser(const char* userId) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVDeleteUser(userId); }, QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVDeleteAllUsers(void) {
    return WithManager([](CQVServicesMgr& m) { return m.QVDeleteAllUsers(); }, QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVDeleteFinger(const char* userId, uint16_t finger) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVDeleteFinger(userId, finger); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVGetUserInfo(const char* userId, QVUserInfo* info) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetUserInfo(userId, info); }, QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVGetSizeOfBlobData(const char* userId, uint32_t* size) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetSizeOfBlobData(userId, size); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVGetBlobData(const char* userId, uint8_t* buffer, uint32_t bufferSize, uint32_t* size) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetBlobData(userId, buffer, bufferSize, size); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVSetBlobData(const char* userId, const uint8_t* data, uint32_t length) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVSetBlobData(userId, data, length); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVGetSizeOfExportTemplate(const char* userId, uint16_t finger, uint32_t* size) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetSizeOfExportTemplate(userId, finger, size); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVExportTemplate(const char* userId, uint16_t finger, uint8_t* buffer, uint32_t bufferSize,
                          uint32_t* written) {
    return WithManager(
        [&](CQVServicesMgr& m) { return m.QVExportTemplate(userId, finger, buffer, bufferSize, written); },
        QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVImportTemplate(const char* userId, uint16_t finger, const uint8_t* record, uint32_t overwrite) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVImportTemplate(userId, finger, record, overwrite); },
                       QVStatus{QV_NOT_INITALIZED});
}

uint32_t QVGetReferenceTemplateSize(const uint8_t* image) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetReferenceTemplateSize(image); }, uint32_t{0});
}

uint32_t QVGetSmallTemplateSize(const uint8_t* image) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetSmallTemplateSize(image); }, uint32_t{0});
}

QVStatus QVConvertToSmallTemplate(const uint8_t* reference, uint8_t* destination, uint32_t destinationSize,
                                  uint32_t* written) {
    return WithManager(
        [&](CQVServicesMgr& m) { return m.QVConvertToSmallTemplate(reference, destination, destinationSize, written); },
        QVStatus{QV_NOT_INITALIZED});
}

uint32_t QVGetMatchTemplateSize(const uint8_t* image) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetMatchTemplateSize(image); }, uint32_t{0});
}

QVStatus QVBuildMatchTemplate(const uint8_t* image, uint8_t* destination, uint32_t destinationSize,
                              uint32_t* written) {
    return WithManager(
        [&](CQVServicesMgr& m) { return m.QVBuildMatchTemplate(image, destination, destinationSize, written); },
        QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVBuildOrUpdateReferenceTemplate(QVReferenceTemplateParams* params) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVBuildOrUpdateReferenceTemplate(params); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVIdentifyMatchTemplate(const uint8_t* matchTemplate, QVIdentifyResult* result, uint32_t reserved) {
    return WithManager(
        [&](CQVServicesMgr& m) {
            const QVStatus check = CheckRecord(result, reserved);
            return check != QV_OK ? check : m.QVIdentifyMatchTemplate(matchTemplate, result);
        },
        QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVVerifyMatchTemplate(const uint8_t* matchTemplate, const uint8_t* const* templates, uint32_t count,
                               QVVerifyResult* result, QVTemplateBuffer* updated) {
    return WithManager(
        [&](CQVServicesMgr& m) {
            const QVStatus check = CheckVerifyRecords(result, updated);
            return check != QV_OK ? check : m.QVVerifyMatchTemplate(matchTemplate, templates, count, result, updated);
        },
        QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVSetMatchParams(const QVMatchParams* params) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVSetMatchParams(params); }, QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVGetEnrollMaxTouch(const uint8_t* image, uint32_t* minimum, uint32_t* maximum) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetEnrollMaxTouch(image, minimum, maximum); },
                       QVStatus{QV_NOT_INITALIZED});
}

QVStatus QVGetVersionInfo(uint32_t* chipRevision, uint32_t* libraryMS, uint32_t* libraryLS, uint32_t* platformMS,
                          uint32_t* platformLS) {
    return WithManager(
        [&](CQVServicesMgr& m) { return VersionInfo(m, chipRevision, libraryMS, libraryLS, platformMS, platformLS); },
        QVStatus{QV_NOT_INITALIZED});
}

void QVAbortTransaction(void) {
    if (CQVServicesMgr* manager = g_manager.load()) manager->QVAbortTransaction();
}

QVStatus QVGetFingerState(uint32_t* state) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetFingerState(state); }, QVStatus{QV_NOT_INITALIZED});
}

uint8_t* QVGetImagePixelPointer(void* image) {
    return WithManager([&](CQVServicesMgr& m) { return m.QVGetImagePixelPointer(image); },
                       static_cast<uint8_t*>(nullptr));
}

QVStatus QVScaleImageBy2(const uint8_t* source, int16_t height, int16_t width, uint8_t* destination) {
    return Scale(source, height, width, destination, 2, 1);
}

QVStatus QVScaleImageBy1_5(const uint8_t* source, int16_t height, int16_t width, uint8_t* destination) {
    return Scale(source, height, width, destination, 3, 2);
}

}  // extern "C"

namespace norvik51 {

struct CQVServicesMgr::Impl {
    Impl() { QVInstallStackManagers(); }
    ::CQVServicesMgr manager;
};

CQVServicesMgr::CQVServicesMgr() : m_impl(std::make_unique<Impl>()) {}
CQVServicesMgr::~CQVServicesMgr() = default;  // the stack's manager closes itself

QVLibStatus CQVServicesMgr::QVCreate() { return m_impl->manager.QVCreate(); }
QVLibStatus CQVServicesMgr::QVClose() { return m_impl->manager.QVClose(); }
QVLibStatus CQVServicesMgr::QVGetNextSensorName(char* name) {
    return name ? m_impl->manager.QVGetNextSensorName(name) : QVStatus{QV_NULL_POINTER};
}
QVLibStatus CQVServicesMgr::QVOpenSensor(const char* name, uint32_t mode) {
    return m_impl->manager.QVOpenSensor(name, mode);
}
QVLibStatus CQVServicesMgr::QVCloseSensor() { return m_impl->manager.QVCloseSensor(); }
QVLibStatus CQVServicesMgr::QVBeginAcquireImage(QVAPICallback callback, void* context, uint32_t value, void* data) {
    return m_impl->manager.QVBeginAcquireImage(callback, context, value, data);
}
QVLibStatus CQVServicesMgr::QVEndAcquireImage(uint8_t* buffer) { return m_impl->manager.QVEndAcquireImage(buffer); }
uint32_t CQVServicesMgr::QVGetImageItemSize() { return m_impl->manager.QVGetImageItemSize(); }
QVLibStatus CQVServicesMgr::QVGetImageXYSizes(const void* image, int16_t* height, int16_t* width) {
    return m_impl->manager.QVGetImageXYSizes(image, height, width);
}
QVLibStatus CQVServicesMgr::QVCopyImagePixels(uint8_t* destination, const void* image) {
    return m_impl->manager.QVCopyImagePixels(destination, image);
}
QVLibStatus CQVServicesMgr::QVBeginEnroll(QVAPICallback callback, void* context, const char* userId, uint16_t finger,
                                          uint16_t touchLimit, uint32_t* templateSize) {
    return m_impl->manager.QVBeginEnroll(callback, context, userId, finger, touchLimit, templateSize);
}
QVLibStatus CQVServicesMgr::QVEndEnroll(QVEnrollResult* result, uint32_t reserved) {
    const QVStatus check = CheckRecord(result, reserved);
    return check != QV_OK ? check : m_impl->manager.QVEndEnroll(result);
}
QVLibStatus CQVServicesMgr::QVBeginIdentify(QVAPICallback callback, void* context) {
    return m_impl->manager.QVBeginIdentify(callback, context);
}
QVLibStatus CQVServicesMgr::QVEndIdentify(QVIdentifyResult* result, uint32_t reserved) {
    const QVStatus check = CheckRecord(result, reserved);
    return check != QV_OK ? check : m_impl->manager.QVEndIdentify(result);
}
QVLibStatus CQVServicesMgr::QVBeginValidateID(QVAPICallback callback, void* context, const char* userId) {
    return m_impl->manager.QVBeginValidateID(callback, context, userId);
}
QVLibStatus CQVServicesMgr::QVEndValidateID(QVValidateIDResult* result, uint32_t reserved) {
    const QVStatus check = CheckRecord(result, reserved);
    return check != QV_OK ? check : m_impl->manager.QVEndValidateID(result);
}
QVLibStatus CQVServicesMgr::QVBeginVerify(QVAPICallback callback, void* context, const uint8_t* const* templates,
                                          uint32_t count) {
    return m_impl->manager.QVBeginVerify(callback, context, templates, count);
}
QVLibStatus CQVServicesMgr::QVEndVerify(QVVerifyResult* result, QVTemplateBuffer* updated) {
    const QVStatus check = CheckVerifyRecords(result, updated);
    return check != QV_OK ? check : m_impl->manager.QVEndVerify(result, updated);
}
QVAPIMsg* CQVServicesMgr::QVGetNextMessage() { return m_impl->manager.QVGetNextMessage(); }
void CQVServicesMgr::QVReleaseMessage(QVAPIMsg* event) {
    if (event) m_impl->manager.QVReleaseMessage(event);
}
QVLibStatus CQVServicesMgr::QVOpenDatabase(const char* path, uint16_t access, uint32_t size, const uint8_t* auth,
                                           uint32_t authSize) {
    const QVStatus check = CheckAuth(auth, authSize);
    return check != QV_OK ? check : m_impl->manager.QVOpenDatabase(path, access, size, auth, authSize);
}
QVLibStatus CQVServicesMgr::QVCloseDatabase() { return m_impl->manager.QVCloseDatabase(); }
void CQVServicesMgr::QVAbortTransaction() { m_impl->manager.QVAbortTransaction(); }
QVLibStatus CQVServicesMgr::QVGetVersionInfo(uint32_t* chipRevision, uint32_t* libraryMS, uint32_t* libraryLS,
                                             uint32_t* platformMS, uint32_t* platformLS) {
    return VersionInfo(m_impl->manager, chipRevision, libraryMS, libraryLS, platformMS, platformLS);
}
QVLibStatus CQVServicesMgr::QVGetFingerState(uint32_t* state) { return m_impl->manager.QVGetFingerState(state); }
uint8_t* CQVServicesMgr::QVGetImagePixelPointer(void* image) { return m_impl->manager.QVGetImagePixelPointer(image); }
QVLibStatus CQVServicesMgr::QVScaleImageBy2(const uint8_t* source, int16_t height, int16_t width,
                                            uint8_t* destination) {
    return ::QVScaleImageBy2(source, height, width, destination);
}
QVLibStatus CQVServicesMgr::QVScaleImageBy1_5(const uint8_t* source, int16_t height, int16_t width,
                                              uint8_t* destination) {
    return ::QVScaleImageBy1_5(source, height, width, destination);
}
uint32_t CQVServicesMgr::QVGetDatabaseSize(uint32_t users, uint32_t blobBytesPerUser, uint32_t fingersPerUser,
                                           uint32_t authBytes) {
    return m_impl->manager.QVGetDatabaseSize(users, blobBytesPerUser, fingersPerUser, authBytes);
}
QVUserList* CQVServicesMgr::QVGetListOfAllUsers() { return m_impl->manager.QVGetListOfAllUsers(); }
void CQVServicesMgr::QVReleaseUserList(QVUserList* list) { ::CQVServicesMgr::QVReleaseUserList(list); }
QVLibStatus CQVServicesMgr::QVDeleteUser(const char* userId) { return m_impl->manager.QVDeleteUser(userId); }
QVLibStatus CQVServicesMgr::QVDeleteAllUsers() { return m_impl->manager.QVDeleteAllUsers(); }
QVLibStatus CQVServicesMgr::QVDeleteFinger(const char* userId, uint16_t finger) {
    return m_impl->manager.QVDeleteFinger(userId, finger);
}
QVLibStatus CQVServicesMgr::QVGetUserInfo(const char* userId, QVUserInfo* info) {
    return m_impl->manager.QVGetUserInfo(userId, info);
}
QVLibStatus CQVServicesMgr::QVGetSizeOfBlobData(const char* userId, uint32_t* size) {
    return m_impl->manager.QVGetSizeOfBlobData(userId, size);
}
QVLibStatus CQVServicesMgr::QVGetBlobData(const char* userId, uint8_t* buffer, uint32_t bufferSize,
                                          uint32_t* size) {
    return m_impl->manager.QVGetBlobData(userId, buffer, bufferSize, size);
}
QVLibStatus CQVServicesMgr::QVSetBlobData(const char* userId, const uint8_t* data, uint32_t length) {
    return m_impl->manager.QVSetBlobData(userId, data, length);
}
QVLibStatus CQVServicesMgr::QVGetSizeOfExportTemplate(const char* userId, uint16_t finger, uint32_t* size) {
    return m_impl->manager.QVGetSizeOfExportTemplate(userId, finger, size);
}
QVLibStatus CQVServicesMgr::QVExportTemplate(const char* userId, uint16_t finger, uint8_t* buffer,
                                             uint32_t bufferSize, uint32_t* written) {
    return m_impl->manager.QVExportTemplate(userId, finger, buffer, bufferSize, written);
}
QVLibStatus CQVServicesMgr::QVImportTemplate(const char* userId, uint16_t finger, const uint8_t* record,
                                             uint32_t overwrite) {
    return m_impl->manager.QVImportTemplate(userId, finger, record, overwrite);
}
uint32_t CQVServicesMgr::QVGetReferenceTemplateSize(const uint8_t* image) {
    return m_impl->manager.QVGetReferenceTemplateSize(image);
}
uint32_t CQVServicesMgr::QVGetSmallTemplateSize(const uint8_t* image) {
    return m_impl->manager.QVGetSmallTemplateSize(image);
}
QVLibStatus CQVServicesMgr::QVConvertToSmallTemplate(const uint8_t* reference, uint8_t* destination,
                                                     uint32_t destinationSize, uint32_t* written) {
    return m_impl->manager.QVConvertToSmallTemplate(reference, destination, destinationSize, written);
}
uint32_t CQVServicesMgr::QVGetMatchTemplateSize(const uint8_t* image) {
    return m_impl->manager.QVGetMatchTemplateSize(image);
}
QVLibStatus CQVServicesMgr::QVBuildMatchTemplate(const uint8_t* image, uint8_t* destination,
                                                 uint32_t destinationSize, uint32_t* written) {
    return m_impl->manager.QVBuildMatchTemplate(image, destination, destinationSize, written);
}
QVLibStatus CQVServicesMgr::QVBuildOrUpdateReferenceTemplate(QVReferenceTemplateParams* params) {
    return m_impl->manager.QVBuildOrUpdateReferenceTemplate(params);
}
QVLibStatus CQVServicesMgr::QVIdentifyMatchTemplate(const uint8_t* matchTemplate, QVIdentifyResult* result,
                                                    uint32_t reserved) {
    const QVStatus check = CheckRecord(result, reserved);
    return check != QV_OK ? check : m_impl->manager.QVIdentifyMatchTemplate(matchTemplate, result);
}
QVLibStatus CQVServicesMgr::QVVerifyMatchTemplate(const uint8_t* matchTemplate, const uint8_t* const* templates,
                                                  uint32_t count, QVVerifyResult* result, QVTemplateBuffer* updated) {
    const QVStatus check = CheckVerifyRecords(result, updated);
    return check != QV_OK ? check
                          : m_impl->manager.QVVerifyMatchTemplate(matchTemplate, templates, count, result, updated);
}
QVLibStatus CQVServicesMgr::QVSetMatchParams(const QVMatchParams* params) {
    return m_impl->manager.QVSetMatchParams(params);
}
QVLibStatus CQVServicesMgr::QVGetEnrollMaxTouch(const uint8_t* image, uint32_t* minimum, uint32_t* maximum) {
    return m_impl->manager.QVGetEnrollMaxTouch(image, minimum, maximum);
}

}  // namespace norvik51
