#pragma once
// Records of the requests the operations manager serves in idle mode, as the
// API hands them over (in-process: native pointers, sized with sizeof), and
// the reply records it builds. Unless a record says it is freed by the
// manager, it and every buffer it points at are the caller's, and the
// caller waits for the reply before it touches them again.
//
// Every buffer the manager reads comes with its length and every buffer it
// fills with its capacity: a length that the record does not hold is
// refused, and a reply that does not fit its buffer is refused with
// QV_BUFFER_TOO_SMALL, the buffer left as it was.
#include <cstddef>
#include <cstdint>

#include "core/api_records.h"
#include "core/ops_records.h"
#include "core/status.h"

inline constexpr std::size_t kQVDatabasePathChars = 260;

// API_OPS_OPEN_DATABASE, freed by the manager: this header, then the
// authLength bytes of authentication data (never traced). The parameter
// gives the record's length in bytes.
struct QVOpenDatabaseRecord {
    char16_t path[kQVDatabasePathChars];  // NUL-terminated
    uint16_t accessMode;                  // 1 shared, 2 exclusive
    uint32_t extraHeapBytes;
    uint32_t authLength;
};
static_assert(sizeof(QVOpenDatabaseRecord) == 532 && offsetof(QVOpenDatabaseRecord, accessMode) == 520 &&
              offsetof(QVOpenDatabaseRecord, authLength) == 528);

// API_OPS_GET_DATABASE_SIZE: the size of a database planned for these.
struct QVDatabaseSizeRequest {
    uint32_t users;
    uint32_t blobBytesPerUser;
    uint32_t fingersPerUser;
    uint32_t authBytes;
};

// API_OPS_GET_BLOB_DATA (buffer filled, the parameter its capacity) and
// API_OPS_SET_BLOB_DATA (data read, the parameter its length; 0 deletes),
// freed by the manager.
struct QVBlobDataRecord {
    char16_t userId[kQVUserIdChars];
    uint8_t* buffer;
};

// API_OPS_BUILD_MATCH_TEMPLATE, API_OPS_BUILD_REFERENCE_TEMPLATE and
// API_OPS_GET_SMALL_REFERENCE_TEMPLATE: the source (an exported image item
// of kQVExportedItemBytes, or an enveloped reference template of
// sourceLength bytes) and the buffer the enveloped template goes into. The
// reply's parameter gives the bytes written.
struct QVTemplateRequest {
    const uint8_t* source;
    uint32_t sourceLength;
    uint8_t* destination;
    uint32_t destinationSize;
};

// API_OPS_UPDATE_TEMPLATE: one more view into the caller's reference
// template, written enveloped into `result`.
struct QVUpdateTemplateRequest {
    uint32_t size;  // sizeof
    const uint8_t* exportedItem;
    const uint8_t* previousTemplate;  // enveloped, or null for the first view
    uint32_t previousLength;
    uint32_t complete;  // out: the template is good enough to store
    QVTemplateBuffer result;
};

// API_OPS_VERIFY_MATCH_TEMPLATE: a match template against the caller's
// enveloped reference templates (at most 255).
struct QVVerifyMatchTemplateRequest {
    const uint8_t* matchTemplate;  // enveloped
    uint32_t matchTemplateLength;
    const uint8_t* const* templates;
    const uint32_t* templateLengths;
    uint32_t count;
    QVTemplateBuffer* updatedTemplate;  // or null
};

// API_OPS_IDENTIFY_MATCH_TEMPLATE: a match template against the main database.
struct QVIdentifyMatchTemplateRequest {
    const uint8_t* matchTemplate;  // enveloped
    uint32_t matchTemplateLength;
};

// The replies' data of the two (C heap; the receiver frees them).
struct QVVerifyMatchTemplateReply {
    QVImageDetail detail;  // no core; the probe's quality
    QVMatchDetail match;
    uint32_t matchIndex;  // of the caller's template; 0 without a match
};

struct QVIdentifyMatchTemplateReply {
    QVImageDetail detail;  // zero but the probe's quality
    QVMatchDetail match;
    uint16_t finger;                  // 0 without a match
    char16_t userId[kQVUserIdChars];  // empty without a match
};

// API_OPS_GET_EXPORT_SIZE, API_OPS_EXPORT_TEMPLATE and
// API_OPS_IMPORT_TEMPLATE: the templates of one finger as one envelope.
struct QVTemplateTransferRequest {
    const char16_t* userId;
    uint16_t finger;
    uint8_t* buffer;      // export: filled; import: the enveloped record read
    uint32_t bufferSize;  // export: its capacity; import: the record's length
    uint32_t* size;       // size and export: out
    uint32_t overwrite;   // import: replace a finger that exists
};
