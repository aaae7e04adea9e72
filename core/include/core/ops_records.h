#pragma once
// Records of the operations manager: what its transactions share, the reply
// records of its end replies, and the result records that the client's End
// calls fill from them.
//
// Records that carry no pointer are byte-exact (little-endian, fixed sizes
// asserted). Records with pointers never leave the process and follow the
// native pointer size: their `size` field holds sizeof, and the comments give
// the byte offsets of a 32-bit build, where the published sizes hold.
#include <cstddef>
#include <cstdint>

#include "core/api_records.h"
#include "core/matcher/match_params.h"

// Core classes of QVImageDetail::coreClass.
enum : int32_t {
    QV_NO_CORE = -1,
    QV_CORE_OK = 0,
    QV_CORE_TOO_LOW = 1,
};

// Image quality as a matcher adapter reports it.
struct QVImageQuality {
    uint16_t content;
    uint16_t quality;
};
static_assert(sizeof(QVImageQuality) == 4);

struct QVMatchDetail {
    uint32_t size;     // 16
    uint32_t matched;  // 1 once a frame reached the threshold; a later spoof verdict leaves it
    uint16_t far;      // of the last score
    uint16_t frr;      // of the last score
    uint16_t bestScore;
    uint16_t reserved;
};
static_assert(sizeof(QVMatchDetail) == 16);

// A caller's buffer for a template.
struct QVTemplateBuffer {
    uint32_t size;  // sizeof(QVTemplateBuffer); 20 in 32-bit builds
    uint8_t* buffer;
    uint32_t bufferSize;
    uint32_t bytesWritten;  // out
    uint16_t quality;       // out
};

// Reply records of the end replies (the acquire reply, QVAcquireImageReply,
// is in api_records.h). The operations manager allocates them from the C
// heap; the receiver frees the buffers they point to and then the record.
struct QVEnrollReply {
    QVImageDetail detail;  // of the enrolled view
    uint8_t* envelopedTemplate;
    uint32_t templateLength;
    uint8_t* exportedImage;
    uint32_t imageLength;
};

struct QVVerifyReply {
    QVImageDetail detail;  // of the best frame
    QVMatchDetail match;
    uint8_t* exportedImage;
    uint32_t imageLength;
    uint32_t matchIndex;  // of the caller's template; 0 without a match
    uint32_t reserved;    // left unset by the manager
    uint8_t* updatedTemplate;  // enveloped, or null
    uint32_t updatedBufferSize;
    uint32_t updatedBytesWritten;
    uint16_t updatedQuality;
};

inline constexpr std::size_t kQVUserIdChars = 24;

struct QVIdentifyReply {
    QVImageDetail detail;
    QVMatchDetail match;
    uint16_t finger;  // 0 without a match
    uint8_t* exportedImage;
    uint32_t imageLength;
    char16_t userId[kQVUserIdChars];  // empty without a match
};

struct QVValidateIDReply {
    QVImageDetail detail;
    QVMatchDetail match;
    uint16_t finger;
    uint8_t* exportedImage;
    uint32_t imageLength;
};

// Client result records. Each begins with its own size; the buffers are the
// caller's. 32-bit offsets and sizes in the comments.
struct QVAcquireResult {        // 24 bytes
    uint32_t size;
    QVImageDetail detail;       // 4
    uint8_t* imageBuffer;       // 20
};

struct QVEnrollResult {         // 32 bytes
    uint32_t size;
    QVImageDetail detail;       // 4
    uint8_t* templateBuffer;    // 20, sized by the acknowledgement of the begin request
    uint32_t templateLength;    // 24
    uint8_t* imageBuffer;       // 28
};

struct QVVerifyResult {         // 68 bytes
    uint32_t size;
    QVImageDetail detail;       // 4
    QVMatchDetail match;        // 20
    uint8_t* imageBuffer;       // 36
    uint32_t matchIndex;        // 40
    uint32_t reserved;          // 44
    QVTemplateBuffer updatedTemplate;  // 48
};

struct QVIdentifyResult {       // 68 bytes
    uint32_t size;
    QVImageDetail detail;       // 4
    QVMatchDetail match;        // 20
    uint8_t* imageBuffer;       // 36
    uint16_t finger;            // 40
    char userId[kQVUserIdChars];  // 42, 8-bit
};

struct QVValidateIDResult {     // 44 bytes
    uint32_t size;
    QVImageDetail detail;       // 4
    QVMatchDetail match;        // 20
    uint16_t finger;            // 36
    uint8_t* imageBuffer;       // 40
};

// One user of the open database (QVGetUserInfo): its fingers in the order
// they were enrolled, ten at most, and its id.
struct QVUserInfo {             // 52 bytes
    uint32_t size;              // sizeof(QVUserInfo)
    uint32_t fingerCount;       // 4
    uint16_t fingers[10];       // 8
    char userId[kQVUserIdChars];  // 28, 8-bit
};
static_assert(sizeof(QVUserInfo) == 52 && offsetof(QVUserInfo, userId) == 28);

// Every user of the open database (QVGetListOfAllUsers): this head, then
// `count` ids of 24 8-bit characters, each NUL-terminated, in the order the
// users were added. Given back with QVReleaseUserList.
struct QVUserList {
    uint32_t length;            // bytes of the whole list: 8 + count * 24
    uint32_t count;
    char userIds[][kQVUserIdChars];
};
static_assert(sizeof(QVUserList) == 8);

// One more view into a reference template the caller holds
// (QVBuildOrUpdateReferenceTemplate): the caller sets size, the exported
// image, the template so far (enveloped; null for the first view) and the
// buffer the new template goes into.
struct QVReferenceTemplateParams {  // 36 bytes
    uint32_t size;                  // sizeof(QVReferenceTemplateParams)
    const uint8_t* image;           // 4, kQVExportedItemBytes
    const uint8_t* previousTemplate;  // 8
    uint32_t complete;              // 12, out: the template is good enough to store
    QVTemplateBuffer templateBuffer;  // 16
};

// The pointers sit where the clients look for them in a 32-bit build.
static_assert(sizeof(void*) != 4 || (sizeof(QVReferenceTemplateParams) == 36 &&
                                     offsetof(QVReferenceTemplateParams, templateBuffer) == 16));
static_assert(sizeof(void*) != 4 || (sizeof(QVAcquireResult) == 24 && offsetof(QVAcquireResult, imageBuffer) == 20));
static_assert(sizeof(void*) != 4 || (sizeof(QVEnrollResult) == 32 && offsetof(QVEnrollResult, templateBuffer) == 20 &&
                                     offsetof(QVEnrollResult, imageBuffer) == 28));
static_assert(sizeof(void*) != 4 || (sizeof(QVVerifyResult) == 68 && offsetof(QVVerifyResult, imageBuffer) == 36 &&
                                     offsetof(QVVerifyResult, matchIndex) == 40));
static_assert(sizeof(void*) != 4 || (sizeof(QVIdentifyResult) == 68 && offsetof(QVIdentifyResult, imageBuffer) == 36 &&
                                     offsetof(QVIdentifyResult, finger) == 40 && offsetof(QVIdentifyResult, userId) == 42));
static_assert(sizeof(void*) != 4 || (sizeof(QVValidateIDResult) == 44 && offsetof(QVValidateIDResult, finger) == 36 &&
                                     offsetof(QVValidateIDResult, imageBuffer) == 40));

inline constexpr std::size_t kQVTransactionIdBytes = 14;

// Data-collection confirm record: out with OPS_API_PDC_CONFIRM (6156), back
// with API_OPS_PDC_CONFIRM_RESULTS_READY (4132), both in the record's
// parameter. Built and freed by the data-collection object.
struct QVPDCConfirmRecord {
    uint32_t matched;                        // 1 or 0
    char matchedUserId[kQVUserIdChars];      // empty without a match
    uint16_t matchedFinger;                  // 0 without a match
    char transactionId[kQVTransactionIdBytes];
    uint32_t confirmed;                      // 0 as sent; the client sets it
    uint32_t correct;                        // 0 as sent; the client sets it
    char correctUserId[kQVUserIdChars];      // sent as the matched one
    uint16_t correctFinger;                  // sent as the matched one
    uint8_t padding[2];
};
static_assert(sizeof(QVPDCConfirmRecord) == 80);
static_assert(offsetof(QVPDCConfirmRecord, transactionId) == 30);
static_assert(offsetof(QVPDCConfirmRecord, confirmed) == 44);
static_assert(offsetof(QVPDCConfirmRecord, correctUserId) == 52);
static_assert(offsetof(QVPDCConfirmRecord, correctFinger) == 76);
