#pragma once
// Records that clients hand to the services manager or get back from it.
// Records with a fixed size in the published API are byte-exact; records
// that carry pointers follow the native pointer size and are sized with
// sizeof.
#include <cstddef>
#include <cstdint>

#include "core/imageitem/image_item.h"

enum : uint32_t {
    QV_COMM_USB_DRIVER = 0,
    QV_COMM_SERIAL = 1,
};

enum : uint32_t {
    QV_ACCESS_SHARED = 1,
    QV_ACCESS_EXCLUSIVE = 2,
    QV_ACCESS_UNRESTRICTED = 3,
};

// An image item in its export form.
inline constexpr std::size_t kQVExportedItemBytes = 18090;

inline constexpr std::size_t kQVDeviceNameChars = 255;  // 254 characters and the NUL

// Open-by-type request. The fields as described (three words and a device
// name of 254 characters plus NUL) take 522 bytes; the stated total of 520
// would cut the name to 253 characters, so the fields win. Packed to
// 2 bytes: 522 is no multiple of 4.
#pragma pack(push, 2)
struct QVOpenSensorRequest {
    uint32_t commType;     // QV_COMM_*
    uint32_t baudRate;
    uint32_t accessMode;   // QV_ACCESS_*; forced to exclusive by QVOpenSpecifiedSensor
    char16_t deviceName[kQVDeviceNameChars];  // in: a serial port, or empty; out: the device opened
};
#pragma pack(pop)
static_assert(sizeof(QVOpenSensorRequest) == 522);
static_assert(offsetof(QVOpenSensorRequest, deviceName) == 12);

inline constexpr std::size_t kQVFTPFieldChars = 260;

// Upload request (request 7): nine wide fields of 260 characters.
struct QVFTPRequest {
    uint32_t uploadWanted;  // 0 builds the combined file without uploading it
    char16_t buildDirectory[kQVFTPFieldChars];
    char16_t server[kQVFTPFieldChars];
    char16_t localFile[kQVFTPFieldChars];
    char16_t remoteFile[kQVFTPFieldChars];
    char16_t remoteDirectory[kQVFTPFieldChars];
    char16_t userName[kQVFTPFieldChars];
    char16_t password[kQVFTPFieldChars];
    char16_t proxy[kQVFTPFieldChars];
    char16_t proxyBypass[kQVFTPFieldChars];
};
static_assert(sizeof(QVFTPRequest) == 4684);
static_assert(offsetof(QVFTPRequest, server) == 524);
static_assert(offsetof(QVFTPRequest, proxyBypass) == 4164);

inline constexpr std::size_t kQVPDCDirectoryBytes = 260;

// Data-collection settings sent to both managers (each frees its record).
struct QVPDCParams {
    uint32_t confirm;  // the confirm setting of the sensor's parameters
    uint32_t level;    // 0 writes nothing
    char directory[kQVPDCDirectoryBytes];  // 8-bit, NUL-terminated
};
static_assert(sizeof(QVPDCParams) == 268);

// Request 4126 carries this record, with a copy of the client's exported
// item: nothing of the caller's crosses the wait for the reply, which may
// run out. The operations manager writes the item's deciphered pixels
// (rows x columns bytes) into `pixels` and sends the record back as the data
// of reply 10293 with the copy's status, or replies without data when it has
// no record; the receiver of the reply frees the record.
struct QVCopyPixelsRecord {
    uint8_t exportedItem[kQVExportedItemBytes];
    uint8_t pixels[kQVImageMaxPixels];
};

// Image detail of an end reply; the record's own length in `size`.
struct QVImageDetail {
    uint32_t size;  // 16
    uint16_t quality;
    uint16_t reserved;
    int32_t coreClass;   // -1 no core, 0 ok, 1 too low
    int16_t coreColumn;  // offset from the image centre
    int16_t coreRow;     // offset from the centre, positive upwards
};
static_assert(sizeof(QVImageDetail) == 16);

// Data of the acquire end reply (10262). The receiver frees `exportedItem`
// and then the record.
struct QVAcquireImageReply {
    QVImageDetail detail;
    uint8_t* exportedItem;    // the item in export form, or null
    uint32_t exportedLength;  // 18090
};
