// The plain functions over one library-wide services manager, and the
// exported class over a manager of its own. Both are thin: the stack's
// services manager does the work, this layer owns the manager's lifetime,
// refuses calls outside QVInit..QVClose and checks the records' size fields.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "core/apimsg.h"
#include "core/crc32.h"
#include "core/krypto.h"
#include "core/sensor/sensor_params.h"
#include "core/database/database.h"
#include "core/ops_records.h"
#include "core/servicesmgr.h"
#include "core/status.h"
#include "plat/version.h"
#include "stack/manager_factory.h"

#include "norvik51.h"
#include "norvik51.hpp"
#include "norvik51_challenge.h"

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
static_assert(offsetof(QVAcquireResult, imageBuffer) == 24 && sizeof(QVAcquireResult) == 32);
static_assert(sizeof(QVPDCConfirmRecord) == 80);
static_assert(sizeof(QVSensorParams) == 1304 && offsetof(QVSensorParams, friendlyName) == 6 &&
              sizeof(QVSensorParams::friendlyName) == 510 && offsetof(QVSensorParams, controlRecord) == 796);
static_assert(sizeof(QVOpenSensorRequest) == 522 && offsetof(QVOpenSensorRequest, deviceName) == 12);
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
              Same(QV_LIB_MSG_PDC_CONFIRM, QV_API_MSG_PDC_CONFIRM) && Same(QV_LIB_ACCESS_SHARED, QV_ACCESS_SHARED) &&
              Same(QV_LIB_ACCESS_EXCLUSIVE, QV_ACCESS_EXCLUSIVE) && Same(QV_LIB_COMM_USB, QV_COMM_USB_DRIVER) &&
              Same(QV_LIB_COMM_SERIAL, QV_COMM_SERIAL) && Same(QV_LIB_MODE_FIXED_TEMPLATES, QV_MODE_FIXED_TEMPLATES) &&
              Same(QV_LIB_MODE_ADAPTIVE_TEMPLATES, QV_MODE_ADAPTIVE_TEMPLATES));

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

// Init and close are serialised against each other; every other call takes
// its turn on the manager's client lock, which the manager lets go while it
// waits for a callback thread that may be calling in.
std::mutex g_lifetime;
std::atomic<CQVServicesMgr*> g_manager{nullptr};

// `call` on `manager`, in its turn.
template <typename Call>
auto InTurn(CQVServicesMgr& manager, Call call) {
    std::lock_guard turn(manager.QVClientLock());
    return call(manager);
}

// `call` on the library-wide manager in its turn, or `idle` outside
// QVInit..QVClose.
template <typename Call, typename Result = std::invoke_result_t<Call, CQVServicesMgr&>>
Result WithManager(Call call, Result idle) {
    CQVServicesMgr* manager = g_manager.load();
    return manager ? InTurn(*manager, call) : idle;
}

// The calls that check their arguments here, once for both forms.
namespace calls {

QVStatus EndAcquireEx(CQVServicesMgr& m, QVAcquireResult* result, uint32_t reserved) {
    const QVStatus check = CheckRecord(result, reserved);
    return check != QV_OK ? check : m.QVEndAcquireImageEx(result);
}

QVStatus EndEnroll(CQVServicesMgr& m, QVEnrollResult* result, uint32_t reserved) {
    const QVStatus check = CheckRecord(result, reserved);
    return check != QV_OK ? check : m.QVEndEnroll(result);
}

QVStatus EndIdentify(CQVServicesMgr& m, QVIdentifyResult* result, uint32_t reserved) {
    const QVStatus check = CheckRecord(result, reserved);
    return check != QV_OK ? check : m.QVEndIdentify(result);
}

QVStatus EndValidate(CQVServicesMgr& m, QVValidateIDResult* result, uint32_t reserved) {
    const QVStatus check = CheckRecord(result, reserved);
    return check != QV_OK ? check : m.QVEndValidateID(result);
}

QVStatus EndVerify(CQVServicesMgr& m, QVVerifyResult* result, QVTemplateBuffer* updated) {
    const QVStatus check = CheckVerifyRecords(result, updated);
    return check != QV_OK ? check : m.QVEndVerify(result, updated);
}

QVStatus OpenDatabase(CQVServicesMgr& m, const char* path, uint16_t access, uint32_t size, const uint8_t* auth,
                      uint32_t authSize) {
    const QVStatus check = CheckAuth(auth, authSize);
    return check != QV_OK ? check : m.QVOpenDatabase(path, access, size, auth, authSize);
}

QVStatus IdentifyMatchTemplate(CQVServicesMgr& m, const uint8_t* matchTemplate, QVIdentifyResult* result,
                               uint32_t reserved) {
    const QVStatus check = CheckRecord(result, reserved);
    return check != QV_OK ? check : m.QVIdentifyMatchTemplate(matchTemplate, result);
}

QVStatus VerifyMatchTemplate(CQVServicesMgr& m, const uint8_t* matchTemplate, const uint8_t* const* templates,
                             uint32_t count, QVVerifyResult* result, QVTemplateBuffer* updated) {
    const QVStatus check = CheckVerifyRecords(result, updated);
    return check != QV_OK ? check : m.QVVerifyMatchTemplate(matchTemplate, templates, count, result, updated);
}

QVStatus GetOperatingMode(CQVServicesMgr& m, uint32_t* mode, uint32_t reserved) {
    return reserved != 0 ? QVStatus{QV_INVALID_PARAMETER} : m.QVGetOperatingMode(mode);
}

QVStatus SetOperatingMode(CQVServicesMgr& m, uint32_t mode, uint32_t reserved) {
    return reserved != 0 ? QVStatus{QV_INVALID_PARAMETER} : m.QVSetOperatingMode(mode);
}

QVStatus GetNextSensorName(CQVServicesMgr& m, char* name) {
    return name ? m.QVGetNextSensorName(name) : QVStatus{QV_NULL_POINTER};
}

void ReleaseMessage(CQVServicesMgr& m, QVAPIMsg* event) {
    if (event) m.QVReleaseMessage(event);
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

}  // namespace calls

// `method` of the manager, with `args`, as a call of either form makes it.
template <typename Method, typename... Args>
auto Call(Method method, Args... args) {
    if constexpr (std::is_member_function_pointer_v<Method>)
        return [=](CQVServicesMgr& m) { return (m.*method)(args...); };
    else
        return [=](CQVServicesMgr& m) { return method(m, args...); };
}

constexpr QVStatus kNotInitialised = QV_NOT_INITALIZED;

// The challenge's fields (norvik51_challenge.h).
namespace challenge {

constexpr std::size_t kKey = 36, kKeyGiven = 68, kKeyCrc = 72, kByteSum = 76;

uint32_t Word(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void PutWord(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

bool HasWords(const uint8_t* bytes, const uint32_t (&words)[6]) {
    for (int i = 0; i < 6; ++i)
        if (Word(bytes + 4 * i) != words[i]) return false;
    return true;
}

// The sum of the challenge's bytes before the byte-sum word: it and the
// bytes after it count as zero.
uint32_t ByteSum(const uint8_t* bytes) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < kByteSum; ++i) sum += bytes[i];
    return sum;
}

}  // namespace challenge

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

using M = CQVServicesMgr;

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
    const QVStatus status = InTurn(*manager, [](M& m) { return m.QVClose(); });
    if (status != QV_OK) return status;
    g_manager = nullptr;
    delete manager;
    return status;
}

QVStatus QVGetNextSensorName(char* name) { return WithManager(Call(calls::GetNextSensorName, name), kNotInitialised); }
QVStatus QVOpenSensor(const char* name, uint32_t mode) { return WithManager(Call(&M::QVOpenSensor, name, mode), kNotInitialised); }
QVStatus QVCloseSensor(void) { return WithManager(Call(&M::QVCloseSensor), kNotInitialised); }

QVStatus QVBeginAcquireImage(QVAPICallback callback, void* context, uint32_t value, void* data) {
    return WithManager(Call(&M::QVBeginAcquireImage, callback, context, value, data), kNotInitialised);
}
QVStatus QVEndAcquireImage(uint8_t* buffer) { return WithManager(Call(&M::QVEndAcquireImage, buffer), kNotInitialised); }
QVStatus QVEndAcquireImageEx(QVAcquireResult* result, uint32_t reserved) {
    return WithManager(Call(calls::EndAcquireEx, result, reserved), kNotInitialised);
}
uint32_t QVGetImageItemSize(void) { return WithManager(Call(&M::QVGetImageItemSize), uint32_t{0}); }
QVStatus QVGetImageXYSizes(const void* image, int16_t* height, int16_t* width) {
    return WithManager(Call(&M::QVGetImageXYSizes, image, height, width), kNotInitialised);
}
QVStatus QVCopyImagePixels(uint8_t* destination, const void* image) {
    return WithManager(Call(&M::QVCopyImagePixels, destination, image), kNotInitialised);
}

QVStatus QVBeginEnroll(QVAPICallback callback, void* context, const char* userId, uint16_t finger,
                       uint16_t touchLimit, uint32_t* templateSize) {
    return WithManager(Call(&M::QVBeginEnroll, callback, context, userId, finger, touchLimit, templateSize),
                       kNotInitialised);
}
QVStatus QVEndEnroll(QVEnrollResult* result, uint32_t reserved) {
    return WithManager(Call(calls::EndEnroll, result, reserved), kNotInitialised);
}
QVStatus QVBeginIdentify(QVAPICallback callback, void* context) {
    return WithManager(Call(&M::QVBeginIdentify, callback, context), kNotInitialised);
}
QVStatus QVEndIdentify(QVIdentifyResult* result, uint32_t reserved) {
    return WithManager(Call(calls::EndIdentify, result, reserved), kNotInitialised);
}
QVStatus QVBeginValidateID(QVAPICallback callback, void* context, const char* userId) {
    return WithManager(Call(&M::QVBeginValidateID, callback, context, userId), kNotInitialised);
}
QVStatus QVEndValidateID(QVValidateIDResult* result, uint32_t reserved) {
    return WithManager(Call(calls::EndValidate, result, reserved), kNotInitialised);
}
QVStatus QVBeginVerify(QVAPICallback callback, void* context, const uint8_t* const* templates, uint32_t count) {
    return WithManager(Call(&M::QVBeginVerify, callback, context, templates, count), kNotInitialised);
}
QVStatus QVEndVerify(QVVerifyResult* result, QVTemplateBuffer* updated) {
    return WithManager(Call(calls::EndVerify, result, updated), kNotInitialised);
}

QVAPIMsg* QVGetNextMessage(void) { return WithManager(Call(&M::QVGetNextMessage), static_cast<QVAPIMsg*>(nullptr)); }
void QVReleaseMessage(QVAPIMsg* event) {
    if (CQVServicesMgr* manager = g_manager.load()) InTurn(*manager, Call(calls::ReleaseMessage, event));
}

QVStatus QVOpenDatabase(const char* path, uint16_t access, uint32_t size, const uint8_t* auth, uint32_t authSize) {
    return WithManager(Call(calls::OpenDatabase, path, access, size, auth, authSize), kNotInitialised);
}
QVStatus QVCloseDatabase(void) { return WithManager(Call(&M::QVCloseDatabase), kNotInitialised); }
uint32_t QVGetDatabaseSize(uint32_t users, uint32_t blobBytesPerUser, uint32_t fingersPerUser, uint32_t authBytes) {
    return WithManager(Call(&M::QVGetDatabaseSize, users, blobBytesPerUser, fingersPerUser, authBytes), uint32_t{0});
}
QVUserList* QVGetListOfAllUsers(void) {
    return WithManager(Call(&M::QVGetListOfAllUsers), static_cast<QVUserList*>(nullptr));
}
void QVReleaseUserList(QVUserList* list) { CQVServicesMgr::QVReleaseUserList(list); }
QVStatus QVDeleteUser(const char* userId) { return WithManager(Call(&M::QVDeleteUser, userId), kNotInitialised); }
QVStatus QVDeleteAllUsers(void) { return WithManager(Call(&M::QVDeleteAllUsers), kNotInitialised); }
QVStatus QVDeleteFinger(const char* userId, uint16_t finger) {
    return WithManager(Call(&M::QVDeleteFinger, userId, finger), kNotInitialised);
}
QVStatus QVGetUserInfo(const char* userId, QVUserInfo* info) {
    return WithManager(Call(&M::QVGetUserInfo, userId, info), kNotInitialised);
}
QVStatus QVGetSizeOfBlobData(const char* userId, uint32_t* size) {
    return WithManager(Call(&M::QVGetSizeOfBlobData, userId, size), kNotInitialised);
}
QVStatus QVGetBlobData(const char* userId, uint8_t* buffer, uint32_t bufferSize, uint32_t* size) {
    return WithManager(Call(&M::QVGetBlobData, userId, buffer, bufferSize, size), kNotInitialised);
}
QVStatus QVSetBlobData(const char* userId, const uint8_t* data, uint32_t length) {
    return WithManager(Call(&M::QVSetBlobData, userId, data, length), kNotInitialised);
}
QVStatus QVGetSizeOfExportTemplate(const char* userId, uint16_t finger, uint32_t* size) {
    return WithManager(Call(&M::QVGetSizeOfExportTemplate, userId, finger, size), kNotInitialised);
}
QVStatus QVExportTemplate(const char* userId, uint16_t finger, uint8_t* buffer, uint32_t bufferSize,
                          uint32_t* written) {
    return WithManager(Call(&M::QVExportTemplate, userId, finger, buffer, bufferSize, written), kNotInitialised);
}
QVStatus QVImportTemplate(const char* userId, uint16_t finger, const uint8_t* record, uint32_t overwrite) {
    return WithManager(Call(&M::QVImportTemplate, userId, finger, record, overwrite), kNotInitialised);
}

uint32_t QVGetReferenceTemplateSize(const uint8_t* image) {
    return WithManager(Call(&M::QVGetReferenceTemplateSize, image), uint32_t{0});
}
uint32_t QVGetSmallTemplateSize(const uint8_t* image) {
    return WithManager(Call(&M::QVGetSmallTemplateSize, image), uint32_t{0});
}
QVStatus QVConvertToSmallTemplate(const uint8_t* reference, uint8_t* destination, uint32_t destinationSize,
                                  uint32_t* written) {
    return WithManager(Call(&M::QVConvertToSmallTemplate, reference, destination, destinationSize, written),
                       kNotInitialised);
}
uint32_t QVGetMatchTemplateSize(const uint8_t* image) {
    return WithManager(Call(&M::QVGetMatchTemplateSize, image), uint32_t{0});
}
QVStatus QVBuildMatchTemplate(const uint8_t* image, uint8_t* destination, uint32_t destinationSize,
                              uint32_t* written) {
    return WithManager(Call(&M::QVBuildMatchTemplate, image, destination, destinationSize, written), kNotInitialised);
}
QVStatus QVBuildOrUpdateReferenceTemplate(QVReferenceTemplateParams* params) {
    return WithManager(Call(&M::QVBuildOrUpdateReferenceTemplate, params), kNotInitialised);
}
QVStatus QVIdentifyMatchTemplate(const uint8_t* matchTemplate, QVIdentifyResult* result, uint32_t reserved) {
    return WithManager(Call(calls::IdentifyMatchTemplate, matchTemplate, result, reserved), kNotInitialised);
}
QVStatus QVVerifyMatchTemplate(const uint8_t* matchTemplate, const uint8_t* const* templates, uint32_t count,
                               QVVerifyResult* result, QVTemplateBuffer* updated) {
    return WithManager(Call(calls::VerifyMatchTemplate, matchTemplate, templates, count, result, updated),
                       kNotInitialised);
}
QVStatus QVSetMatchParams(const QVMatchParams* params) {
    return WithManager(Call(&M::QVSetMatchParams, params), kNotInitialised);
}
QVStatus QVGetEnrollMaxTouch(const uint8_t* image, uint32_t* minimum, uint32_t* maximum) {
    return WithManager(Call(&M::QVGetEnrollMaxTouch, image, minimum, maximum), kNotInitialised);
}

QVStatus QVGetVersionInfo(uint32_t* chipRevision, uint32_t* libraryMS, uint32_t* libraryLS, uint32_t* platformMS,
                          uint32_t* platformLS) {
    return WithManager(Call(calls::VersionInfo, chipRevision, libraryMS, libraryLS, platformMS, platformLS),
                       kNotInitialised);
}

// Out of turn: the abort ends the transaction that a call in its turn may
// be waiting for.
void QVAbortTransaction(void) {
    if (CQVServicesMgr* manager = g_manager.load()) manager->QVAbortTransaction();
}

QVStatus QVGetFingerState(uint32_t* state) { return WithManager(Call(&M::QVGetFingerState, state), kNotInitialised); }
uint8_t* QVGetImagePixelPointer(void* image) {
    return WithManager(Call(&M::QVGetImagePixelPointer, image), static_cast<uint8_t*>(nullptr));
}
QVStatus QVSetLEDState(uint32_t pattern) { return WithManager(Call(&M::QVSetLEDState, pattern), kNotInitialised); }
QVStatus QVSetSpoofLevel(uint16_t level) { return WithManager(Call(&M::QVSetSpoofLevel, level), kNotInitialised); }
QVStatus QVGetOperatingMode(uint32_t* mode, uint32_t reserved) {
    return WithManager(Call(calls::GetOperatingMode, mode, reserved), kNotInitialised);
}
QVStatus QVSetOperatingMode(uint32_t mode, uint32_t reserved) {
    return WithManager(Call(calls::SetOperatingMode, mode, reserved), kNotInitialised);
}
QVStatus QVSetAsyncNotificationCallback(QVAPICallback handler, void* context) {
    return WithManager(Call(&M::QVSetAsyncNotificationCallback, handler, context), kNotInitialised);
}

const uint8_t* QVReceiveChallenge(const uint8_t* challenge) {
    if (!challenge) return nullptr;
    std::array<uint8_t, QV_CHALLENGE_BYTES> clear;
    std::memcpy(clear.data(), challenge, clear.size());
    CQVKrypto requestKey;
    uint32_t keyId = challenge::Word(clear.data());
    if (requestKey.QVSetKey(&keyId) != QV_OK || requestKey.QVDecipher(clear.data() + 4, clear.size() - 4) != QV_OK)
        return nullptr;
    const uint8_t* key = clear.data() + challenge::kKey;
    const uint32_t sum = challenge::ByteSum(clear.data());
    CQVCrc32 crc;
    crc.Reset();
    crc.Update(key, QV_CHALLENGE_KEY_BYTES);
    uint32_t markers[6], answers[6];
    if (!QVChallengeWords(markers, answers)) return nullptr;
    if (challenge::Word(clear.data() + 4) != QV_CHALLENGE_BYTES || !challenge::HasWords(clear.data() + 8, markers) ||
        challenge::Word(clear.data() + challenge::kKeyGiven) != 1 || challenge::Word(clear.data() + challenge::kKeyCrc) != crc.Value() ||
        challenge::Word(clear.data() + challenge::kByteSum) != sum)
        return nullptr;
    if (std::all_of(key, key + QV_CHALLENGE_KEY_BYTES, [](uint8_t b) { return b == 0; }))
        QVClearOverrideKey();
    else if (QVSetOverrideKey(key) != QV_OK)
        return nullptr;

    // The answer: the byte sum in clear, then the length, the six answer
    // words and the sender's tick count, enciphered with the key it selects.
    thread_local std::array<uint8_t, QV_CHALLENGE_BYTES> answer;
    answer.fill(0);
    challenge::PutWord(answer.data(), sum);
    challenge::PutWord(answer.data() + 4, QV_CHALLENGE_BYTES);
    for (int i = 0; i < 6; ++i) challenge::PutWord(answer.data() + 8 + 4 * i, answers[i]);
    std::memcpy(answer.data() + 32, clear.data() + 32, 4);
    CQVKrypto answerKey;
    uint32_t answerId = sum;
    if (answerKey.QVSetKey(&answerId) != QV_OK || answerKey.QVEncipher(answer.data() + 4, answer.size() - 4) != QV_OK)
        return nullptr;
    return answer.data();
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
    template <typename Call>
    auto operator()(Call call) {
        return InTurn(manager, call);
    }
};

using N = CQVServicesMgr;

N::CQVServicesMgr() : m_impl(std::make_unique<Impl>()) {}
N::~CQVServicesMgr() = default;  // the stack's manager closes itself

QVLibStatus N::QVCreate() { return m_impl->manager.QVCreate(); }
QVLibStatus N::QVClose() { return (*m_impl)(Call(&M::QVClose)); }
QVLibStatus N::QVGetNextSensorName(char* name) { return (*m_impl)(Call(calls::GetNextSensorName, name)); }
QVLibStatus N::QVOpenSensor(const char* name, uint32_t mode) { return (*m_impl)(Call(&M::QVOpenSensor, name, mode)); }
QVLibStatus N::QVOpenSpecifiedSensor(QVOpenSensorRequest* request) {
    return (*m_impl)(Call(&M::QVOpenSpecifiedSensor, request));
}
QVLibStatus N::QVStoreSensorParams(const QVSensorParams* params) {
    return (*m_impl)(Call(&M::QVStoreSensorParams, params));
}
QVLibStatus N::QVCloseSensor() { return (*m_impl)(Call(&M::QVCloseSensor)); }
QVLibStatus N::QVBeginAcquireImage(QVAPICallback callback, void* context, uint32_t value, void* data) {
    return (*m_impl)(Call(&M::QVBeginAcquireImage, callback, context, value, data));
}
QVLibStatus N::QVEndAcquireImage(uint8_t* buffer) { return (*m_impl)(Call(&M::QVEndAcquireImage, buffer)); }
QVLibStatus N::QVEndAcquireImageEx(QVAcquireResult* result, uint32_t reserved) {
    return (*m_impl)(Call(calls::EndAcquireEx, result, reserved));
}
uint32_t N::QVGetImageItemSize() { return (*m_impl)(Call(&M::QVGetImageItemSize)); }
QVLibStatus N::QVGetImageXYSizes(const void* image, int16_t* height, int16_t* width) {
    return (*m_impl)(Call(&M::QVGetImageXYSizes, image, height, width));
}
QVLibStatus N::QVCopyImagePixels(uint8_t* destination, const void* image) {
    return (*m_impl)(Call(&M::QVCopyImagePixels, destination, image));
}
QVLibStatus N::QVBeginEnroll(QVAPICallback callback, void* context, const char* userId, uint16_t finger,
                             uint16_t touchLimit, uint32_t* templateSize) {
    return (*m_impl)(Call(&M::QVBeginEnroll, callback, context, userId, finger, touchLimit, templateSize));
}
QVLibStatus N::QVEndEnroll(QVEnrollResult* result, uint32_t reserved) {
    return (*m_impl)(Call(calls::EndEnroll, result, reserved));
}
QVLibStatus N::QVBeginIdentify(QVAPICallback callback, void* context) {
    return (*m_impl)(Call(&M::QVBeginIdentify, callback, context));
}
QVLibStatus N::QVEndIdentify(QVIdentifyResult* result, uint32_t reserved) {
    return (*m_impl)(Call(calls::EndIdentify, result, reserved));
}
QVLibStatus N::QVBeginValidateID(QVAPICallback callback, void* context, const char* userId) {
    return (*m_impl)(Call(&M::QVBeginValidateID, callback, context, userId));
}
QVLibStatus N::QVEndValidateID(QVValidateIDResult* result, uint32_t reserved) {
    return (*m_impl)(Call(calls::EndValidate, result, reserved));
}
QVLibStatus N::QVBeginVerify(QVAPICallback callback, void* context, const uint8_t* const* templates,
                             uint32_t count) {
    return (*m_impl)(Call(&M::QVBeginVerify, callback, context, templates, count));
}
QVLibStatus N::QVEndVerify(QVVerifyResult* result, QVTemplateBuffer* updated) {
    return (*m_impl)(Call(calls::EndVerify, result, updated));
}
QVAPIMsg* N::QVGetNextMessage() { return (*m_impl)(Call(&M::QVGetNextMessage)); }
void N::QVReleaseMessage(QVAPIMsg* event) { (*m_impl)(Call(calls::ReleaseMessage, event)); }
QVLibStatus N::QVOpenDatabase(const char* path, uint16_t access, uint32_t size, const uint8_t* auth,
                              uint32_t authSize) {
    return (*m_impl)(Call(calls::OpenDatabase, path, access, size, auth, authSize));
}
QVLibStatus N::QVCloseDatabase() { return (*m_impl)(Call(&M::QVCloseDatabase)); }
void N::QVAbortTransaction() { m_impl->manager.QVAbortTransaction(); }  // out of turn, as the plain one
QVLibStatus N::QVGetVersionInfo(uint32_t* chipRevision, uint32_t* libraryMS, uint32_t* libraryLS,
                                uint32_t* platformMS, uint32_t* platformLS) {
    return (*m_impl)(Call(calls::VersionInfo, chipRevision, libraryMS, libraryLS, platformMS, platformLS));
}
QVLibStatus N::QVGetFingerState(uint32_t* state) { return (*m_impl)(Call(&M::QVGetFingerState, state)); }
uint8_t* N::QVGetImagePixelPointer(void* image) { return (*m_impl)(Call(&M::QVGetImagePixelPointer, image)); }
QVLibStatus N::QVSetLEDState(uint32_t pattern) { return (*m_impl)(Call(&M::QVSetLEDState, pattern)); }
QVLibStatus N::QVSetSpoofLevel(uint16_t level) { return (*m_impl)(Call(&M::QVSetSpoofLevel, level)); }
QVLibStatus N::QVGetOperatingMode(uint32_t* mode, uint32_t reserved) {
    return (*m_impl)(Call(calls::GetOperatingMode, mode, reserved));
}
QVLibStatus N::QVSetOperatingMode(uint32_t mode, uint32_t reserved) {
    return (*m_impl)(Call(calls::SetOperatingMode, mode, reserved));
}
QVLibStatus N::QVSetAsyncNotificationCallback(QVAPICallback handler, void* context) {
    return (*m_impl)(Call(&M::QVSetAsyncNotificationCallback, handler, context));
}
QVLibStatus N::QVScaleImageBy2(const uint8_t* source, int16_t height, int16_t width, uint8_t* destination) {
    return ::QVScaleImageBy2(source, height, width, destination);
}
QVLibStatus N::QVScaleImageBy1_5(const uint8_t* source, int16_t height, int16_t width, uint8_t* destination) {
    return ::QVScaleImageBy1_5(source, height, width, destination);
}
uint32_t N::QVGetDatabaseSize(uint32_t users, uint32_t blobBytesPerUser, uint32_t fingersPerUser,
                              uint32_t authBytes) {
    return (*m_impl)(Call(&M::QVGetDatabaseSize, users, blobBytesPerUser, fingersPerUser, authBytes));
}
QVUserList* N::QVGetListOfAllUsers() { return (*m_impl)(Call(&M::QVGetListOfAllUsers)); }
void N::QVReleaseUserList(QVUserList* list) { ::CQVServicesMgr::QVReleaseUserList(list); }
QVLibStatus N::QVDeleteUser(const char* userId) { return (*m_impl)(Call(&M::QVDeleteUser, userId)); }
QVLibStatus N::QVDeleteAllUsers() { return (*m_impl)(Call(&M::QVDeleteAllUsers)); }
QVLibStatus N::QVDeleteFinger(const char* userId, uint16_t finger) {
    return (*m_impl)(Call(&M::QVDeleteFinger, userId, finger));
}
QVLibStatus N::QVGetUserInfo(const char* userId, QVUserInfo* info) {
    return (*m_impl)(Call(&M::QVGetUserInfo, userId, info));
}
QVLibStatus N::QVGetSizeOfBlobData(const char* userId, uint32_t* size) {
    return (*m_impl)(Call(&M::QVGetSizeOfBlobData, userId, size));
}
QVLibStatus N::QVGetBlobData(const char* userId, uint8_t* buffer, uint32_t bufferSize, uint32_t* size) {
    return (*m_impl)(Call(&M::QVGetBlobData, userId, buffer, bufferSize, size));
}
QVLibStatus N::QVSetBlobData(const char* userId, const uint8_t* data, uint32_t length) {
    return (*m_impl)(Call(&M::QVSetBlobData, userId, data, length));
}
QVLibStatus N::QVGetSizeOfExportTemplate(const char* userId, uint16_t finger, uint32_t* size) {
    return (*m_impl)(Call(&M::QVGetSizeOfExportTemplate, userId, finger, size));
}
QVLibStatus N::QVExportTemplate(const char* userId, uint16_t finger, uint8_t* buffer, uint32_t bufferSize,
                                uint32_t* written) {
    return (*m_impl)(Call(&M::QVExportTemplate, userId, finger, buffer, bufferSize, written));
}
QVLibStatus N::QVImportTemplate(const char* userId, uint16_t finger, const uint8_t* record, uint32_t overwrite) {
    return (*m_impl)(Call(&M::QVImportTemplate, userId, finger, record, overwrite));
}
uint32_t N::QVGetReferenceTemplateSize(const uint8_t* image) {
    return (*m_impl)(Call(&M::QVGetReferenceTemplateSize, image));
}
uint32_t N::QVGetSmallTemplateSize(const uint8_t* image) { return (*m_impl)(Call(&M::QVGetSmallTemplateSize, image)); }
QVLibStatus N::QVConvertToSmallTemplate(const uint8_t* reference, uint8_t* destination, uint32_t destinationSize,
                                        uint32_t* written) {
    return (*m_impl)(Call(&M::QVConvertToSmallTemplate, reference, destination, destinationSize, written));
}
uint32_t N::QVGetMatchTemplateSize(const uint8_t* image) { return (*m_impl)(Call(&M::QVGetMatchTemplateSize, image)); }
QVLibStatus N::QVBuildMatchTemplate(const uint8_t* image, uint8_t* destination, uint32_t destinationSize,
                                    uint32_t* written) {
    return (*m_impl)(Call(&M::QVBuildMatchTemplate, image, destination, destinationSize, written));
}
QVLibStatus N::QVBuildOrUpdateReferenceTemplate(QVReferenceTemplateParams* params) {
    return (*m_impl)(Call(&M::QVBuildOrUpdateReferenceTemplate, params));
}
QVLibStatus N::QVIdentifyMatchTemplate(const uint8_t* matchTemplate, QVIdentifyResult* result, uint32_t reserved) {
    return (*m_impl)(Call(calls::IdentifyMatchTemplate, matchTemplate, result, reserved));
}
QVLibStatus N::QVVerifyMatchTemplate(const uint8_t* matchTemplate, const uint8_t* const* templates, uint32_t count,
                                     QVVerifyResult* result, QVTemplateBuffer* updated) {
    return (*m_impl)(Call(calls::VerifyMatchTemplate, matchTemplate, templates, count, result, updated));
}
QVLibStatus N::QVSetMatchParams(const QVMatchParams* params) { return (*m_impl)(Call(&M::QVSetMatchParams, params)); }
QVLibStatus N::QVGetEnrollMaxTouch(const uint8_t* image, uint32_t* minimum, uint32_t* maximum) {
    return (*m_impl)(Call(&M::QVGetEnrollMaxTouch, image, minimum, maximum));
}

}  // namespace norvik51
