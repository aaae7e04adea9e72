#pragma once
// Status codes of the sensor stack: 16-bit signed, 0 success, small positive
// values informational results, negative values failures.
#include <cstdint>

using QVStatus = int16_t;

enum : QVStatus {
    QV_OK = 0,
    QV_MATCH = 1,
    QV_TIMEOUT = 2,
    QV_NO_MATCH = 3,
    QV_NO_IMAGE = 4,
    QV_USER_CANCELED = 5,
    QV_USER_ALREADY_ENROLLED = 6,
    QV_MAX_USER_FINGERS_ENROLLED = 7,
    QV_BAD_IMAGE = 9,
    QV_SENSOR_ACCESS_DENIED = 12,
    QV_END_OF_LIST = 18,
    QV_CORE_NOT_FOUND = 19,
    QV_FTP_XFER_STARTED = 22,
    QV_FTP_XFER_COMPLETE = 23,
    QV_FTP_NO_XFER = 24,

    QV_BAD_ITEM_TYPE = -96,
    QV_ITEM_NOT_IMPORTABLE = -95,
    QV_INPUT_STALLED = -97,
    QV_FTP_FAILED = -98,
    QV_FTP_CONNECT_FAILED = -99,
    QV_REGISTRY_ENTRY_NOT_FOUND = -100,
    QV_NEW_CHIP_TYPE = -101,
    QV_INVALID_PARAMETER = -102,
    QV_DEVICE_NOT_FOUND = -103,
    QV_DATABASE_NOT_OPEN = -106,  // the main database is not open
    QV_INVALID_HEAP_BLOCK = -110,
    QV_NULL_POINTER = -114,
    QV_NOT_SUPPORTED = -116,
    QV_NOT_AVAILABLE = -117,
    QV_SHARED_MEMORY_FAILED = -122,
    QV_COMM_ERROR = -123,
    QV_NOT_INITALIZED = -124,
    QV_OUT_OF_MEMORY = -125,
    QV_INITALIZE_FAILED = -126,
    QV_FUNCTION_FAILED = -127,

    QV_WRONG_CIPHER_MODE = -236,
    QV_BUFFER_TOO_SMALL = -237,
    QV_RECORD_CORRUPT = -242,         // a record's CRC, or a length its header gives, is wrong
    QV_RECORD_UNKNOWN_FORMAT = -243,  // not an envelope nor an old record
    QV_KRYPTO_FAILED = -249,
    QV_DECIPHER_FAILED = -250,
};
