#pragma once
// The sensor library's class: one object per sensor a C++ client uses,
// independent of the plain functions' library-wide manager. QVCreate
// starts it, QVClose ends it; the destructor ends everything, also when
// QVClose was never called. The object's layout is its own: clients make
// it with new or on the stack, never by size. The members do what the
// plain functions of the same names do (norvik51.h), on this object's
// manager, and take turns on it as those do.
#include <memory>

#include "norvik51.h"

namespace norvik51 {

class NORVIK51_API CQVServicesMgr {
public:
    CQVServicesMgr();
    ~CQVServicesMgr();
    CQVServicesMgr(const CQVServicesMgr&) = delete;
    CQVServicesMgr& operator=(const CQVServicesMgr&) = delete;

    QVLibStatus QVCreate();
    QVLibStatus QVClose();

    QVLibStatus QVGetNextSensorName(char* name);
    QVLibStatus QVOpenSensor(const char* name, uint32_t mode);
    // Opens the sensor the request names (exclusive); the device opened
    // comes back in request->deviceName.
    QVLibStatus QVOpenSpecifiedSensor(QVOpenSensorRequest* request);
    // Stores the open sensor's name and rotation in its registry record; NULL
    // deletes the record.
    QVLibStatus QVStoreSensorParams(const QVSensorParams* params);
    QVLibStatus QVCloseSensor();

    QVLibStatus QVBeginAcquireImage(QVAPICallback callback, void* context, uint32_t value, void* data);
    QVLibStatus QVEndAcquireImage(uint8_t* buffer);
    QVLibStatus QVEndAcquireImageEx(QVAcquireResult* result, uint32_t reserved);
    uint32_t QVGetImageItemSize();
    QVLibStatus QVGetImageXYSizes(const void* image, int16_t* height, int16_t* width);
    QVLibStatus QVCopyImagePixels(uint8_t* destination, const void* image);

    QVLibStatus QVBeginEnroll(QVAPICallback callback, void* context, const char* userId, uint16_t finger,
                              uint16_t touchLimit, uint32_t* templateSize);
    QVLibStatus QVEndEnroll(QVEnrollResult* result, uint32_t reserved);

    QVLibStatus QVBeginIdentify(QVAPICallback callback, void* context);
    QVLibStatus QVEndIdentify(QVIdentifyResult* result, uint32_t reserved);
    QVLibStatus QVBeginValidateID(QVAPICallback callback, void* context, const char* userId);
    QVLibStatus QVEndValidateID(QVValidateIDResult* result, uint32_t reserved);
    QVLibStatus QVBeginVerify(QVAPICallback callback, void* context, const uint8_t* const* templates,
                              uint32_t count);
    QVLibStatus QVEndVerify(QVVerifyResult* result, QVTemplateBuffer* updated);

    QVLibStatus QVGetVersionInfo(uint32_t* chipRevision, uint32_t* libraryMS, uint32_t* libraryLS,
                                 uint32_t* platformMS, uint32_t* platformLS);
    void QVAbortTransaction();
    QVLibStatus QVGetFingerState(uint32_t* state);
    QVLibStatus QVSetLEDState(uint32_t pattern);
    QVLibStatus QVSetSpoofLevel(uint16_t level);
    QVLibStatus QVGetOperatingMode(uint32_t* mode, uint32_t reserved);
    QVLibStatus QVSetOperatingMode(uint32_t mode, uint32_t reserved);
    QVLibStatus QVSetAsyncNotificationCallback(QVAPICallback handler, void* context);
    uint8_t* QVGetImagePixelPointer(void* image);
    static QVLibStatus QVScaleImageBy2(const uint8_t* source, int16_t height, int16_t width, uint8_t* destination);
    static QVLibStatus QVScaleImageBy1_5(const uint8_t* source, int16_t height, int16_t width,
                                         uint8_t* destination);
    QVAPIMsg* QVGetNextMessage();
    void QVReleaseMessage(QVAPIMsg* event);

    QVLibStatus QVOpenDatabase(const char* path, uint16_t access, uint32_t size, const uint8_t* auth,
                               uint32_t authSize);
    QVLibStatus QVCloseDatabase();
    uint32_t QVGetDatabaseSize(uint32_t users, uint32_t blobBytesPerUser, uint32_t fingersPerUser,
                               uint32_t authBytes);
    QVUserList* QVGetListOfAllUsers();
    void QVReleaseUserList(QVUserList* list);
    QVLibStatus QVDeleteUser(const char* userId);
    QVLibStatus QVDeleteAllUsers();
    QVLibStatus QVDeleteFinger(const char* userId, uint16_t finger);
    QVLibStatus QVGetUserInfo(const char* userId, QVUserInfo* info);
    QVLibStatus QVGetSizeOfBlobData(const char* userId, uint32_t* size);
    QVLibStatus QVGetBlobData(const char* userId, uint8_t* buffer, uint32_t bufferSize, uint32_t* size);
    QVLibStatus QVSetBlobData(const char* userId, const uint8_t* data, uint32_t length);
    QVLibStatus QVGetSizeOfExportTemplate(const char* userId, uint16_t finger, uint32_t* size);
    QVLibStatus QVExportTemplate(const char* userId, uint16_t finger, uint8_t* buffer, uint32_t bufferSize,
                                 uint32_t* written);
    QVLibStatus QVImportTemplate(const char* userId, uint16_t finger, const uint8_t* record, uint32_t overwrite);
    uint32_t QVGetReferenceTemplateSize(const uint8_t* image);
    uint32_t QVGetSmallTemplateSize(const uint8_t* image);
    QVLibStatus QVConvertToSmallTemplate(const uint8_t* reference, uint8_t* destination, uint32_t destinationSize,
                                         uint32_t* written);
    uint32_t QVGetMatchTemplateSize(const uint8_t* image);
    QVLibStatus QVBuildMatchTemplate(const uint8_t* image, uint8_t* destination, uint32_t destinationSize,
                                     uint32_t* written);
    QVLibStatus QVBuildOrUpdateReferenceTemplate(QVReferenceTemplateParams* params);
    QVLibStatus QVIdentifyMatchTemplate(const uint8_t* matchTemplate, QVIdentifyResult* result, uint32_t reserved);
    QVLibStatus QVVerifyMatchTemplate(const uint8_t* matchTemplate, const uint8_t* const* templates, uint32_t count,
                                      QVVerifyResult* result, QVTemplateBuffer* updated);
    QVLibStatus QVGetEnrollMaxTouch(const uint8_t* image, uint32_t* minimum, uint32_t* maximum);
    QVLibStatus QVSetMatchParams(const QVMatchParams* params);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace norvik51
