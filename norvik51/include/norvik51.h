/* The sensor library libnorvik51.so: the sensor API as plain C functions
 * over one library-wide services manager.
 *
 * QVInit makes the manager and QVClose ends it; every other call before
 * QVInit or after QVClose returns QV_NOT_INITALIZED. Results are 16-bit
 * signed statuses (0 success, small positive values informational, negative
 * values failures). Records passed in begin with their byte size: a record
 * whose size field is not sizeof of its type here is refused with
 * QV_INVALID_PARAMETER.
 *
 * Events come by callback on the library's thread, or, with a NULL
 * callback, by polling QVGetNextMessage (NULL when none waits); either way
 * they go back through QVReleaseMessage. A client may call from several
 * threads, its callbacks among them: the calls on one manager take turns.
 * QVAbortTransaction does not wait for its turn, so that it ends a call that
 * waits for its transaction. */
#ifndef NORVIK51_H
#define NORVIK51_H

#include <stddef.h>
#include <stdint.h>

#if defined(NORVIK51_BUILDING)
#define NORVIK51_API __attribute__((visibility("default")))
#else
#define NORVIK51_API
#endif

/* QVLibStatus and every status the library returns. */
#include "norvik51_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Event types of QVAPIMsg.type. */
enum {
    QV_LIB_MSG_IMAGE_ITEM = 0,
    QV_LIB_MSG_FINGER_ON = 1,
    QV_LIB_MSG_FINGER_OFF = 2,
    QV_LIB_MSG_DATABASE_CHANGED = 3,
    QV_LIB_MSG_PLACE_FINGER = 4,
    QV_LIB_MSG_ACQUIRE_IMAGE_DONE = 5,
    QV_LIB_MSG_ENROLL_DONE = 6,
    QV_LIB_MSG_VALIDATE_ID_DONE = 7,
    QV_LIB_MSG_VERIFY_DONE = 8,
    QV_LIB_MSG_IDENTIFY_DONE = 9,
    QV_LIB_MSG_CORE_NOT_FOUND = 10,
    QV_LIB_MSG_LIFT_AND_REPLACE = 11,
    QV_LIB_MSG_TIMEOUT = 12,
    QV_LIB_MSG_FOCUS_LOST = 13,
    QV_LIB_MSG_FAKE_FINGER = 14,
    QV_LIB_MSG_PDC_CONFIRM = 15
};

/* Sensor access modes of QVOpenSensor; database access of QVOpenDatabase. */
enum {
    QV_LIB_ACCESS_SHARED = 1,
    QV_LIB_ACCESS_EXCLUSIVE = 2
};

/* Transports of QVOpenSensorRequest. */
enum {
    QV_LIB_COMM_USB = 0,
    QV_LIB_COMM_SERIAL = 1
};

/* Operating modes: what a match does to the template it matched. */
enum {
    QV_LIB_MODE_FIXED_TEMPLATES = 1,   /* left as it is */
    QV_LIB_MODE_ADAPTIVE_TEMPLATES = 2 /* grown by the matcher where it can (M2); the default */
};

/* The library's own build takes the records below from the stack, whose
 * definitions have the same layouts (asserted there and in the C test). */
#ifndef NORVIK51_STACK_RECORDS

/* An event; it belongs to the client until QVReleaseMessage. */
typedef struct QVAPIMsg {
    uint16_t type;
    uint16_t reserved;
    void* data;
} QVAPIMsg;

/* Called on the library's thread with the context of the begin call. */
typedef void (*QVAPICallback)(void* context, QVAPIMsg* event);

typedef struct QVImageDetail {
    uint32_t size;       /* 16 */
    uint16_t quality;
    uint16_t reserved;
    int32_t coreClass;   /* -1 no core, 0 ok, 1 too low */
    int16_t coreColumn;  /* offset from the image centre */
    int16_t coreRow;     /* offset from the centre, positive upwards */
} QVImageDetail;

/* Filled by QVEndEnroll: the caller sets size and the buffers (either may
 * be NULL): templateBuffer of the size QVBeginEnroll gave, imageBuffer of
 * QVGetImageItemSize bytes. */
typedef struct QVEnrollResult {
    uint32_t size; /* sizeof(QVEnrollResult) */
    QVImageDetail detail;
    uint8_t* templateBuffer;
    uint32_t templateLength; /* out */
    uint8_t* imageBuffer;
} QVEnrollResult;

typedef struct QVMatchDetail {
    uint32_t size;    /* 16 */
    uint32_t matched; /* 1 once a frame matched */
    uint16_t far;
    uint16_t frr;
    uint16_t bestScore;
    uint16_t reserved;
} QVMatchDetail;

/* A caller's buffer for a template: the caller sets size, buffer and
 * bufferSize. */
typedef struct QVTemplateBuffer {
    uint32_t size; /* sizeof(QVTemplateBuffer) */
    uint8_t* buffer;
    uint32_t bufferSize;
    uint32_t bytesWritten; /* out */
    uint16_t quality;      /* out */
} QVTemplateBuffer;

/* Filled by QVEndVerify: the caller sets size and imageBuffer (NULL or
 * QVGetImageItemSize bytes). updatedTemplate receives only the bytes written
 * and the quality of the template QVEndVerify's own buffer record got. */
typedef struct QVVerifyResult {
    uint32_t size; /* sizeof(QVVerifyResult) */
    QVImageDetail detail;
    QVMatchDetail match;
    uint8_t* imageBuffer;
    uint32_t matchIndex; /* of the matching template; 0 without a match */
    uint32_t reserved;
    QVTemplateBuffer updatedTemplate;
} QVVerifyResult;

/* Filled by QVEndIdentify; the caller sets size and imageBuffer. */
typedef struct QVIdentifyResult {
    uint32_t size; /* sizeof(QVIdentifyResult) */
    QVImageDetail detail;
    QVMatchDetail match;
    uint8_t* imageBuffer;
    uint16_t finger;   /* 0 without a match */
    char userId[24];   /* 8-bit; empty without a match */
} QVIdentifyResult;

/* One user of the open database, filled by QVGetUserInfo: the caller sets
 * size. Its fingers in the order they were enrolled. */
typedef struct QVUserInfo {
    uint32_t size; /* sizeof(QVUserInfo), 52 */
    uint32_t fingerCount;
    uint16_t fingers[10];
    char userId[24]; /* 8-bit */
} QVUserInfo;

/* Every user of the open database, from QVGetListOfAllUsers: count ids of
 * 24 8-bit characters, each NUL-terminated, in the order the users were
 * added. Given back with QVReleaseUserList. */
typedef struct QVUserList {
    uint32_t length; /* bytes of the whole list: 8 + count * 24 */
    uint32_t count;
    char userIds[][24];
} QVUserList;

/* One more view into a reference template the caller holds, for
 * QVBuildOrUpdateReferenceTemplate: the caller sets size, image (an image as
 * QVEndAcquireImage gives it), previousTemplate (the template so far, or
 * NULL for the first view) and templateBuffer's size, buffer and
 * bufferSize (QVGetReferenceTemplateSize bytes). */
typedef struct QVReferenceTemplateParams {
    uint32_t size; /* sizeof(QVReferenceTemplateParams) */
    const uint8_t* image;
    const uint8_t* previousTemplate;
    uint32_t complete; /* out: the template is good enough to store */
    QVTemplateBuffer templateBuffer;
} QVReferenceTemplateParams;

/* The thresholds of the matches, for QVSetMatchParams. */
typedef struct QVMatchParams {
    uint32_t size;     /* sizeof(QVMatchParams), 12 */
    uint16_t farLimit; /* false accepts allowed, in 1/100 percent */
    uint16_t frrLimit; /* false rejects allowed, in 1/100 percent */
    uint32_t useFar;   /* 1: the threshold follows farLimit, 0: frrLimit */
} QVMatchParams;

/* Filled by QVEndAcquireImageEx; the caller sets size and imageBuffer
 * (NULL or QVGetImageItemSize bytes). */
typedef struct QVAcquireResult {
    uint32_t size; /* sizeof(QVAcquireResult) */
    QVImageDetail detail;
    uint8_t* imageBuffer;
} QVAcquireResult;

/* The data of a QV_LIB_MSG_PDC_CONFIRM event: a match the data collection
 * asks the user to confirm. The client sets confirmed (1: the user answered),
 * correct (1: the match was right) and, when it was not, the right user and
 * finger, and gives the event back with QVReleaseMessage, which hands the
 * record to the data collection. */
typedef struct QVPDCConfirmRecord {
    uint32_t matched;          /* 1 when the transaction matched */
    char matchedUserId[24];    /* 8-bit; empty without a match */
    uint16_t matchedFinger;    /* 0 without a match */
    char transactionId[14];
    uint32_t confirmed;        /* 0 as sent */
    uint32_t correct;          /* 0 as sent */
    char correctUserId[24];    /* sent as the matched one */
    uint16_t correctFinger;    /* sent as the matched one */
    uint8_t padding[2];
} QVPDCConfirmRecord;

#pragma pack(push, 1)
/* A sensor's stored parameters, for QVStoreSensorParams of the class: the
 * caller zero-fills the record and sets rotation and friendlyName (UTF-16, at
 * most 254 characters and the NUL; an empty name stores the sensor unnamed,
 * and a name beginning with a backslash is not stored). The stack keeps the
 * other fields. */
typedef struct QVSensorParams {
    uint32_t chipType;           /* 0: the sensor's own */
    uint16_t rotation;           /* degrees: 0, 90, 180 or 270 */
    uint16_t friendlyName[255];
    uint32_t enableAGCMonitor;
    uint32_t enableWorkingImages;
    uint16_t pdcLevel;
    char pdcFileDir[260];
    uint16_t padding;
    uint32_t pdcConfirm;
    uint32_t controlRecordLength; /* 0: the stack keeps the sensor's control record */
    uint8_t controlRecord[508];
} QVSensorParams;
#pragma pack(pop)

#pragma pack(push, 2)
/* Opens a sensor by its transport, for QVOpenSpecifiedSensor of the class:
 * the first USB sensor nobody has named (commType 0), or the serial sensor
 * on the port deviceName names (commType 1, at baudRate). Always exclusive. */
typedef struct QVOpenSensorRequest {
    uint32_t commType;
    uint32_t baudRate;
    uint32_t accessMode;       /* set to QV_LIB_ACCESS_EXCLUSIVE by the call */
    uint16_t deviceName[255];  /* in: a serial port, or empty; out: the device opened (UTF-16) */
} QVOpenSensorRequest;
#pragma pack(pop)

/* Filled by QVEndValidateID; the caller sets size and imageBuffer. */
typedef struct QVValidateIDResult {
    uint32_t size; /* sizeof(QVValidateIDResult) */
    QVImageDetail detail;
    QVMatchDetail match;
    uint16_t finger;
    uint8_t* imageBuffer;
} QVValidateIDResult;

#endif

NORVIK51_API QVLibStatus QVInit(void);
/* From a callback QVClose returns QV_LIB_FUNCTION_FAILED at once and the
 * library stays open: the callback thread cannot stop itself. The stack's
 * threads have 5 s to end once the sensor is closed; when one does not,
 * QVClose returns QV_LIB_TIMEOUT and the library stays open, refusing every
 * call but QVClose, which waits for that thread again. */
NORVIK51_API QVLibStatus QVClose(void);

/* The next sensor name into a buffer of 254 bytes (8-bit, at most 253 and
 * the NUL, cut between whole characters); a buffer holding "" restarts the
 * list. QV_LIB_END_OF_LIST after the last one. */
NORVIK51_API QVLibStatus QVGetNextSensorName(char* name);
/* NULL opens the first sensor; mode 1 to 3. */
NORVIK51_API QVLibStatus QVOpenSensor(const char* name, uint32_t mode);
NORVIK51_API QVLibStatus QVCloseSensor(void);

NORVIK51_API QVLibStatus QVBeginAcquireImage(QVAPICallback callback, void* context, uint32_t value, void* data);
/* Copies the acquired image item into buffer (QVGetImageItemSize bytes). */
NORVIK51_API QVLibStatus QVEndAcquireImage(uint8_t* buffer);
NORVIK51_API uint32_t QVGetImageItemSize(void);
NORVIK51_API QVLibStatus QVGetImageXYSizes(const void* image, int16_t* height, int16_t* width);
NORVIK51_API QVLibStatus QVCopyImagePixels(uint8_t* destination, const void* image);

/* Enrols finger 1 to 10; with a user id (8-bit, at most 23 bytes) the
 * template is stored in the open database. templateSize receives the size
 * of the template buffer QVEndEnroll fills.
 * An enrolment takes as many touches as the sensor's matcher needs, between
 * its least and its most (QVGetEnrollMaxTouch gives both: 3 and 3 for the
 * Vask and Combo matchers, 5 to 8 for M2), and ends as soon as its template
 * is good after the least. touchLimit 0 lets it run to the matcher's most;
 * any other value is the most touches it may take, never fewer than the
 * matcher's least. */
NORVIK51_API QVLibStatus QVBeginEnroll(QVAPICallback callback, void* context, const char* userId, uint16_t finger,
                                       uint16_t touchLimit, uint32_t* templateSize);
/* result may be NULL; reserved must be 0. */
NORVIK51_API QVLibStatus QVEndEnroll(QVEnrollResult* result, uint32_t reserved);

/* The match transactions end with QV_LIB_MATCH or QV_LIB_NO_MATCH.
 * Identify looks for the finger among every user of the open database. */
NORVIK51_API QVLibStatus QVBeginIdentify(QVAPICallback callback, void* context);
/* result may be NULL; reserved must be 0. */
NORVIK51_API QVLibStatus QVEndIdentify(QVIdentifyResult* result, uint32_t reserved);
/* Matches the finger against the fingers of userId (8-bit, at most 23
 * bytes) in the open database. */
NORVIK51_API QVLibStatus QVBeginValidateID(QVAPICallback callback, void* context, const char* userId);
/* result may be NULL; reserved must be 0. */
NORVIK51_API QVLibStatus QVEndValidateID(QVValidateIDResult* result, uint32_t reserved);
/* Matches the finger against count templates as QVEndEnroll gives them;
 * the library copies them, so they may go once the call returns. */
NORVIK51_API QVLibStatus QVBeginVerify(QVAPICallback callback, void* context, const uint8_t* const* templates,
                                       uint32_t count);
/* result may be NULL; updated (or NULL) receives the template the matcher
 * grew on a match when its buffer holds it; a buffer too small gets
 * nothing, and as bytesWritten the size the template takes (more than
 * bufferSize). Without a grown template bytesWritten is 0. */
NORVIK51_API QVLibStatus QVEndVerify(QVVerifyResult* result, QVTemplateBuffer* updated);

/* The versions, each out value may be NULL:
 * - chipRevision: the open sensor's chip type and revision (0xAC01.... for
 *   the Plessor chips, 0xAD01.... Halvex, 0xAF01.... Corvane, 0xAF02....
 *   Dellmar) once its register set has been applied, 0 before that and
 *   without a sensor;
 * - libraryMS, libraryLS: this library's version a.b.c.d as a << 16 | b
 *   and c << 16 | d;
 * - platformMS, platformLS: the same of the platform layer it runs on
 *   (libnorvik-platform.so, which stands in for the sensor driver).
 * QV_LIB_FUNCTION_FAILED when the sensor's answer did not come in time. */
NORVIK51_API QVLibStatus QVGetVersionInfo(uint32_t* chipRevision, uint32_t* libraryMS, uint32_t* libraryLS,
                                          uint32_t* platformMS, uint32_t* platformLS);
/* Ends the transaction under way and drops its waiting events; an End
 * call after it returns QV_LIB_FUNCTION_FAILED (no transaction runs), and
 * the next Begin is taken. Does nothing when none runs. */
NORVIK51_API void QVAbortTransaction(void);
/* *state = 1 while a finger is on the open sensor, as its last finger
 * notice said, 0 otherwise. */
NORVIK51_API QVLibStatus QVGetFingerState(uint32_t* state);
/* The pixels of an image event's item (height x width, top row first), or
 * NULL when they can be had only by QVCopyImagePixels (a ciphered item). */
NORVIK51_API uint8_t* QVGetImagePixelPointer(void* image);

/* Image scaling for display, of a height x width grey image (top row
 * first) into destination:
 * - QVScaleImageBy2: 2 * height rows of 2 * width pixels, each pixel
 *   doubled both ways;
 * - QVScaleImageBy1_5: (3 * height) / 2 rows of (3 * width) / 2 pixels
 *   (truncated), each the source pixel at (2 * row) / 3, (2 * column) / 3:
 *   of every two source pixels the first is shown twice.
 * QV_LIB_NULL_POINTER without a buffer, QV_LIB_INVALID_PARAMETER for a
 * height or width below 1. */
NORVIK51_API QVLibStatus QVScaleImageBy2(const uint8_t* source, int16_t height, int16_t width, uint8_t* destination);
NORVIK51_API QVLibStatus QVScaleImageBy1_5(const uint8_t* source, int16_t height, int16_t width,
                                           uint8_t* destination);

/* The end of an acquisition as QVEndAcquireImage, with the accepted
 * frame's detail; result may be NULL, reserved must be 0. */
NORVIK51_API QVLibStatus QVEndAcquireImageEx(QVAcquireResult* result, uint32_t reserved);
/* The sensor's LED pattern, 4 bits (0 all off). The sensor takes it only
 * from the program that holds its focus (a program alone at the sensor
 * holds it; of several, the one whose transaction runs): otherwise, and
 * without an open sensor, the call returns QV_LIB_FUNCTION_FAILED and
 * nothing changes. */
NORVIK51_API QVLibStatus QVSetLEDState(uint32_t pattern);
/* 0 checks nothing; any other level checks each accepted frame for a foil
 * over the sensor where the sensor's chip can tell (Plessor and Dellmar): a
 * frame found behind a foil ends an acquisition with QV_LIB_BAD_IMAGE, and a
 * match, also one it matched, with QV_LIB_NO_MATCH. */
NORVIK51_API QVLibStatus QVSetSpoofLevel(uint16_t level);
/* The operating mode (QV_LIB_MODE_*) of every later match of this manager;
 * reserved must be 0. */
NORVIK51_API QVLibStatus QVGetOperatingMode(uint32_t* mode, uint32_t reserved);
NORVIK51_API QVLibStatus QVSetOperatingMode(uint32_t mode, uint32_t reserved);
/* Finger on and off of the open sensor (QV_LIB_MSG_FINGER_ON, _OFF) and
 * changes of the open database by another program
 * (QV_LIB_MSG_DATABASE_CHANGED), at any time, transactions or not: each
 * comes to handler on a thread of the library's own, which gives it back
 * with QVReleaseMessage. A NULL handler ends them; the same handler again
 * only changes the context. From the handler itself the call, and QVClose,
 * return QV_LIB_FUNCTION_FAILED. */
NORVIK51_API QVLibStatus QVSetAsyncNotificationCallback(QVAPICallback handler, void* context);
/* The template-key hand-over: challenge is QV_CHALLENGE_BYTES as
 * norvik51_challenge.h lays them out. The answer (QV_CHALLENGE_BYTES, valid
 * until the calling thread's next call) or NULL when the challenge is not
 * one; an accepted challenge sets the key the library enciphers image items
 * with (an all-zero key clears it). */
NORVIK51_API const uint8_t* QVReceiveChallenge(const uint8_t* challenge);

NORVIK51_API QVAPIMsg* QVGetNextMessage(void);
/* NULL does nothing. */
NORVIK51_API void QVReleaseMessage(QVAPIMsg* event);

/* access 1 shared or 2 exclusive; size more heap bytes than the default;
 * auth may be NULL (then authSize is 0). */
NORVIK51_API QVLibStatus QVOpenDatabase(const char* path, uint16_t access, uint32_t size, const uint8_t* auth,
                                        uint32_t authSize);
NORVIK51_API QVLibStatus QVCloseDatabase(void);

/* The open database's users, fingers, BLOBs and templates. User ids are
 * 8-bit, at most 23 bytes (a longer one is refused with
 * QV_LIB_DB_INVALID_USER_ID, never cut); fingers 1 to 10. A buffer is
 * filled only when it holds the whole answer: a smaller one gets
 * QV_LIB_BUFFER_TOO_SMALL and is left as it was. Without an open database
 * the calls return QV_LIB_DATABASE_NOT_OPEN; an unknown user gives
 * QV_LIB_DB_USER_NOT_FOUND, a finger the user does not have
 * QV_LIB_DB_FINGER_NOT_FOUND. */

/* The size to give QVOpenDatabase for a database of users users with
 * fingersPerUser fingers and blobBytesPerUser BLOB bytes each, and authBytes
 * bytes of authentication data; 0 when it cannot be had. */
NORVIK51_API uint32_t QVGetDatabaseSize(uint32_t users, uint32_t blobBytesPerUser, uint32_t fingersPerUser,
                                        uint32_t authBytes);
/* NULL when no database is open. */
NORVIK51_API QVUserList* QVGetListOfAllUsers(void);
/* NULL does nothing. */
NORVIK51_API void QVReleaseUserList(QVUserList* list);
NORVIK51_API QVLibStatus QVDeleteUser(const char* userId);
NORVIK51_API QVLibStatus QVDeleteAllUsers(void);
/* Deleting a user's last finger leaves the user, with no fingers. */
NORVIK51_API QVLibStatus QVDeleteFinger(const char* userId, uint16_t finger);
NORVIK51_API QVLibStatus QVGetUserInfo(const char* userId, QVUserInfo* info);
/* 0 bytes when the user has no BLOB. */
NORVIK51_API QVLibStatus QVGetSizeOfBlobData(const char* userId, uint32_t* size);
/* Copies the user's BLOB into buffer; size (may be NULL) receives its
 * length, also when the buffer is too small. */
NORVIK51_API QVLibStatus QVGetBlobData(const char* userId, uint8_t* buffer, uint32_t bufferSize, uint32_t* size);
/* Replaces the user's BLOB; length 0 deletes it. */
NORVIK51_API QVLibStatus QVSetBlobData(const char* userId, const uint8_t* data, uint32_t length);
/* The templates of one finger as one enveloped record, as QVImportTemplate
 * reads it: its size, and the record itself (written, may be NULL,
 * receives its length). */
NORVIK51_API QVLibStatus QVGetSizeOfExportTemplate(const char* userId, uint16_t finger, uint32_t* size);
NORVIK51_API QVLibStatus QVExportTemplate(const char* userId, uint16_t finger, uint8_t* buffer, uint32_t bufferSize,
                                          uint32_t* written);
/* Stores an exported record as the user's finger (the user is added when
 * new). The record's header gives its length; a record that is not one is
 * refused with QV_LIB_RECORD_UNKNOWN_FORMAT. When the user already has the
 * finger: with overwrite 0, QV_LIB_DB_FINGER_ALREADY_ENROLLED and nothing
 * changes; otherwise the finger is replaced. */
NORVIK51_API QVLibStatus QVImportTemplate(const char* userId, uint16_t finger, const uint8_t* record,
                                          uint32_t overwrite);

/* Templates the client holds. An image is one as QVEndAcquireImage gives it
 * (QVGetImageItemSize bytes); a template is one as QVEndEnroll or these
 * calls give it, its header giving its length (anything else is refused
 * with QV_LIB_RECORD_UNKNOWN_FORMAT). A destination is filled only when it
 * holds the whole template (else QV_LIB_BUFFER_TOO_SMALL); written (may be
 * NULL) receives the template's length. The sizes are 0 when they cannot
 * be had; a size query may go without an image (NULL). */

/* The size of a reference template of the sensor's matcher. */
NORVIK51_API uint32_t QVGetReferenceTemplateSize(const uint8_t* image);
/* The size of the small form of the image's matcher's reference template;
 * without an image, of the largest reference template. */
NORVIK51_API uint32_t QVGetSmallTemplateSize(const uint8_t* image);
/* The small form of a reference template. */
NORVIK51_API QVLibStatus QVConvertToSmallTemplate(const uint8_t* reference, uint8_t* destination,
                                                  uint32_t destinationSize, uint32_t* written);
/* The size of the image's match template (without an image, of the Vask
 * matcher's). */
NORVIK51_API uint32_t QVGetMatchTemplateSize(const uint8_t* image);
NORVIK51_API QVLibStatus QVBuildMatchTemplate(const uint8_t* image, uint8_t* destination, uint32_t destinationSize,
                                              uint32_t* written);
/* Builds the reference template from the first image, or adds one more
 * image to the template so far; complete says when it is good enough. */
NORVIK51_API QVLibStatus QVBuildOrUpdateReferenceTemplate(QVReferenceTemplateParams* params);
/* QV_LIB_MATCH or QV_LIB_NO_MATCH against every user of the open database;
 * result (its imageBuffer unused) may be NULL; reserved must be 0. */
NORVIK51_API QVLibStatus QVIdentifyMatchTemplate(const uint8_t* matchTemplate, QVIdentifyResult* result,
                                                 uint32_t reserved);
/* QV_LIB_MATCH or QV_LIB_NO_MATCH against count (1 to 255) reference
 * templates; result (may be NULL) gives the matching one's index (from 0;
 * 0 also without a match), and updated (may be NULL) receives the template
 * the matcher grew on a match, as for QVEndVerify. */
NORVIK51_API QVLibStatus QVVerifyMatchTemplate(const uint8_t* matchTemplate, const uint8_t* const* templates,
                                               uint32_t count, QVVerifyResult* result, QVTemplateBuffer* updated);
/* The thresholds of every later match (of this library's manager): the
 * installation's default is farLimit 100 (1 percent) with useFar 1. */
NORVIK51_API QVLibStatus QVSetMatchParams(const QVMatchParams* params);
/* The fewest and the most touches an enrolment takes with the image's
 * matcher; without an image, with the sensor's, which is known once the
 * open sensor has given an image (QV_LIB_FUNCTION_FAILED before). */
NORVIK51_API QVLibStatus QVGetEnrollMaxTouch(const uint8_t* image, uint32_t* minimum, uint32_t* maximum);

#ifdef __cplusplus
}
#endif

#endif
