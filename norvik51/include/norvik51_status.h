/* Names and texts of the library's statuses, for programs and tools that
 * tell a person what happened: one table, read by a status's number.
 *
 *   printf("%s (%d): %s\n", QVLibStatusName(s), s, QVLibStatusText(s));
 *
 * Header only: nothing here is exported by libnorvik51.so, and a program of
 * the stack itself may include it alone. */
#ifndef NORVIK51_STATUS_H
#define NORVIK51_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t QVLibStatus;

/* Every status the library returns: 0 success, small positive values
 * results, negative values failures. The table below names each one and
 * says what it means. */
enum {
    QV_LIB_OK = 0,
    QV_LIB_MATCH = 1,
    QV_LIB_TIMEOUT = 2,
    QV_LIB_NO_MATCH = 3,
    QV_LIB_NO_IMAGE = 4,
    QV_LIB_USER_CANCELED = 5,
    QV_LIB_USER_ALREADY_ENROLLED = 6,
    QV_LIB_MAX_USER_FINGERS_ENROLLED = 7,
    QV_LIB_BAD_IMAGE = 9,
    QV_LIB_DB_USER_NOT_FOUND = 11,
    QV_LIB_SENSOR_ACCESS_DENIED = 12,
    QV_LIB_END_OF_LIST = 18,
    QV_LIB_CORE_NOT_FOUND = 19,
    QV_LIB_DB_FINGER_NOT_FOUND = 20,
    QV_LIB_FTP_XFER_STARTED = 22,
    QV_LIB_FTP_XFER_COMPLETE = 23,
    QV_LIB_FTP_NO_XFER = 24,
    QV_LIB_DB_FINGER_ALREADY_ENROLLED = 25,

    QV_LIB_ITEM_NOT_IMPORTABLE = -95,
    QV_LIB_BAD_ITEM_TYPE = -96,
    QV_LIB_INPUT_STALLED = -97,
    QV_LIB_FTP_FAILED = -98,
    QV_LIB_FTP_CONNECT_FAILED = -99,
    QV_LIB_REGISTRY_ENTRY_NOT_FOUND = -100,
    QV_LIB_NEW_CHIP_TYPE = -101,
    QV_LIB_INVALID_PARAMETER = -102,
    QV_LIB_DEVICE_NOT_FOUND = -103,
    QV_LIB_DB_UNSUPPORTED_VERSION = -105,
    QV_LIB_DATABASE_NOT_OPEN = -106,
    QV_LIB_DB_ACCESS_DENIED = -107,
    QV_LIB_INVALID_HEAP_BLOCK = -110,
    QV_LIB_NULL_POINTER = -114,
    QV_LIB_NOT_SUPPORTED = -116,
    QV_LIB_NOT_AVAILABLE = -117,
    QV_LIB_SHARED_MEMORY_FAILED = -122,
    QV_LIB_COMM_ERROR = -123,
    QV_LIB_NOT_INITALIZED = -124,
    QV_LIB_OUT_OF_MEMORY = -125,
    QV_LIB_INITALIZE_FAILED = -126,
    QV_LIB_FUNCTION_FAILED = -127,
    QV_LIB_DB_OTHER_DRIVE = -234,
    QV_LIB_DB_REMOTE_DRIVE = -235,
    QV_LIB_WRONG_CIPHER_MODE = -236,
    QV_LIB_BUFFER_TOO_SMALL = -237,
    QV_LIB_DB_NO_DATABASE_OPEN = -238,
    QV_LIB_DB_REFRESH_FAILED = -239,
    QV_LIB_DB_TABLE_FULL = -240,
    QV_LIB_RECORD_CORRUPT = -242,
    QV_LIB_RECORD_UNKNOWN_FORMAT = -243,
    QV_LIB_DB_INVALID_PATH = -244,
    QV_LIB_DB_INVALID_USER_ID = -245,
    QV_LIB_DB_DIRECTORY_FAILED = -246,
    QV_LIB_DB_INVALID_ACCESS_MODE = -247,
    QV_LIB_DB_AUTH_MISMATCH = -248,
    QV_LIB_KRYPTO_FAILED = -249,
    QV_LIB_DECIPHER_FAILED = -250,
    QV_LIB_DB_SHORT_READ = -251,
    QV_LIB_DB_SHORT_WRITE = -252,
    QV_LIB_DB_FILE_CORRUPT = -253,
    QV_LIB_DB_FILE_NOT_FOUND = -254,
    QV_LIB_DB_ALREADY_OPEN = -255,
    QV_LIB_DB_FILE_OPEN_FAILED = -256
};


typedef struct QVLibStatusEntry {
    int status;
    const char* name;
    const char* text;
} QVLibStatusEntry;

/* The entry of `status`; NULL for a number the library never returns. */
static inline const QVLibStatusEntry* QVLibStatusLookUp(int status) {
    static const QVLibStatusEntry kStatuses[] = {
        {QV_LIB_OK, "QV_LIB_OK", "done"},
        {QV_LIB_MATCH, "QV_LIB_MATCH", "the finger matches"},
        {QV_LIB_TIMEOUT, "QV_LIB_TIMEOUT", "the time limit ran out"},
        {QV_LIB_NO_MATCH, "QV_LIB_NO_MATCH", "the finger does not match"},
        {QV_LIB_NO_IMAGE, "QV_LIB_NO_IMAGE", "no image came from the sensor"},
        {QV_LIB_USER_CANCELED, "QV_LIB_USER_CANCELED", "cancelled"},
        {QV_LIB_USER_ALREADY_ENROLLED, "QV_LIB_USER_ALREADY_ENROLLED", "this finger of the user is enrolled already"},
        {QV_LIB_MAX_USER_FINGERS_ENROLLED, "QV_LIB_MAX_USER_FINGERS_ENROLLED", "the user has every finger enrolled"},
        {QV_LIB_BAD_IMAGE, "QV_LIB_BAD_IMAGE", "the image is too poor to use"},
        {QV_LIB_DB_USER_NOT_FOUND, "QV_LIB_DB_USER_NOT_FOUND", "no such user in the database"},
        {QV_LIB_SENSOR_ACCESS_DENIED, "QV_LIB_SENSOR_ACCESS_DENIED", "the sensor is in use by another client"},
        {QV_LIB_END_OF_LIST, "QV_LIB_END_OF_LIST", "no more entries"},
        {QV_LIB_CORE_NOT_FOUND, "QV_LIB_CORE_NOT_FOUND", "the finger's core is not on the sensor"},
        {QV_LIB_DB_FINGER_NOT_FOUND, "QV_LIB_DB_FINGER_NOT_FOUND", "no such finger of the user in the database"},
        {QV_LIB_FTP_XFER_STARTED, "QV_LIB_FTP_XFER_STARTED", "the upload has started"},
        {QV_LIB_FTP_XFER_COMPLETE, "QV_LIB_FTP_XFER_COMPLETE", "the upload is complete"},
        {QV_LIB_FTP_NO_XFER, "QV_LIB_FTP_NO_XFER", "no upload is running"},
        {QV_LIB_DB_FINGER_ALREADY_ENROLLED, "QV_LIB_DB_FINGER_ALREADY_ENROLLED", "this finger is enrolled already"},
        {QV_LIB_ITEM_NOT_IMPORTABLE, "QV_LIB_ITEM_NOT_IMPORTABLE", "the image item cannot be imported"},
        {QV_LIB_BAD_ITEM_TYPE, "QV_LIB_BAD_ITEM_TYPE", "not an image item of a known type"},
        {QV_LIB_INPUT_STALLED, "QV_LIB_INPUT_STALLED", "the sensor stopped sending images"},
        {QV_LIB_FTP_FAILED, "QV_LIB_FTP_FAILED", "the upload failed"},
        {QV_LIB_FTP_CONNECT_FAILED, "QV_LIB_FTP_CONNECT_FAILED", "cannot connect to the upload server"},
        {QV_LIB_REGISTRY_ENTRY_NOT_FOUND, "QV_LIB_REGISTRY_ENTRY_NOT_FOUND", "a setting is missing from the registry"},
        {QV_LIB_NEW_CHIP_TYPE, "QV_LIB_NEW_CHIP_TYPE", "the sensor's chip is of a type this stack does not know"},
        {QV_LIB_INVALID_PARAMETER, "QV_LIB_INVALID_PARAMETER", "an argument is out of range"},
        {QV_LIB_DEVICE_NOT_FOUND, "QV_LIB_DEVICE_NOT_FOUND", "no such sensor device"},
        {QV_LIB_DB_UNSUPPORTED_VERSION, "QV_LIB_DB_UNSUPPORTED_VERSION", "the database file is of a version this stack cannot read"},
        {QV_LIB_DATABASE_NOT_OPEN, "QV_LIB_DATABASE_NOT_OPEN", "no database is open (QVOpenDatabase)"},
        {QV_LIB_DB_ACCESS_DENIED, "QV_LIB_DB_ACCESS_DENIED", "the database is held by another process in another mode"},
        {QV_LIB_INVALID_HEAP_BLOCK, "QV_LIB_INVALID_HEAP_BLOCK", "a memory block is damaged"},
        {QV_LIB_NULL_POINTER, "QV_LIB_NULL_POINTER", "a needed pointer is NULL"},
        {QV_LIB_NOT_SUPPORTED, "QV_LIB_NOT_SUPPORTED", "not supported by this sensor or matcher"},
        {QV_LIB_NOT_AVAILABLE, "QV_LIB_NOT_AVAILABLE", "not available now"},
        {QV_LIB_SHARED_MEMORY_FAILED, "QV_LIB_SHARED_MEMORY_FAILED", "shared memory cannot be had"},
        {QV_LIB_COMM_ERROR, "QV_LIB_COMM_ERROR", "no sensor answers"},
        {QV_LIB_NOT_INITALIZED, "QV_LIB_NOT_INITALIZED", "the library is not initialised (QVInit)"},
        {QV_LIB_OUT_OF_MEMORY, "QV_LIB_OUT_OF_MEMORY", "out of memory"},
        {QV_LIB_INITALIZE_FAILED, "QV_LIB_INITALIZE_FAILED", "the stack could not start"},
        {QV_LIB_FUNCTION_FAILED, "QV_LIB_FUNCTION_FAILED", "the call failed"},
        {QV_LIB_DB_OTHER_DRIVE, "QV_LIB_DB_OTHER_DRIVE", "the database is on another drive"},
        {QV_LIB_DB_REMOTE_DRIVE, "QV_LIB_DB_REMOTE_DRIVE", "the database is on a network drive"},
        {QV_LIB_WRONG_CIPHER_MODE, "QV_LIB_WRONG_CIPHER_MODE", "the record is ciphered in another mode"},
        {QV_LIB_BUFFER_TOO_SMALL, "QV_LIB_BUFFER_TOO_SMALL", "the buffer is too small"},
        {QV_LIB_DB_NO_DATABASE_OPEN, "QV_LIB_DB_NO_DATABASE_OPEN", "no database is open"},
        {QV_LIB_DB_REFRESH_FAILED, "QV_LIB_DB_REFRESH_FAILED", "the database could not be read again"},
        {QV_LIB_DB_TABLE_FULL, "QV_LIB_DB_TABLE_FULL", "the database is full"},
        {QV_LIB_RECORD_CORRUPT, "QV_LIB_RECORD_CORRUPT", "the record is damaged"},
        {QV_LIB_RECORD_UNKNOWN_FORMAT, "QV_LIB_RECORD_UNKNOWN_FORMAT", "the record is of an unknown format"},
        {QV_LIB_DB_INVALID_PATH, "QV_LIB_DB_INVALID_PATH", "the database path is not valid"},
        {QV_LIB_DB_INVALID_USER_ID, "QV_LIB_DB_INVALID_USER_ID", "the user id is not valid"},
        {QV_LIB_DB_DIRECTORY_FAILED, "QV_LIB_DB_DIRECTORY_FAILED", "the database folder cannot be made"},
        {QV_LIB_DB_INVALID_ACCESS_MODE, "QV_LIB_DB_INVALID_ACCESS_MODE", "the database access mode is not valid"},
        {QV_LIB_DB_AUTH_MISMATCH, "QV_LIB_DB_AUTH_MISMATCH", "the database belongs to another authentication"},
        {QV_LIB_KRYPTO_FAILED, "QV_LIB_KRYPTO_FAILED", "ciphering failed"},
        {QV_LIB_DECIPHER_FAILED, "QV_LIB_DECIPHER_FAILED", "the record cannot be deciphered"},
        {QV_LIB_DB_SHORT_READ, "QV_LIB_DB_SHORT_READ", "the database file is shorter than it says"},
        {QV_LIB_DB_SHORT_WRITE, "QV_LIB_DB_SHORT_WRITE", "the database file could not be written in full"},
        {QV_LIB_DB_FILE_CORRUPT, "QV_LIB_DB_FILE_CORRUPT", "the database file is damaged"},
        {QV_LIB_DB_FILE_NOT_FOUND, "QV_LIB_DB_FILE_NOT_FOUND", "the database file is missing"},
        {QV_LIB_DB_ALREADY_OPEN, "QV_LIB_DB_ALREADY_OPEN", "a database is open already"},
        {QV_LIB_DB_FILE_OPEN_FAILED, "QV_LIB_DB_FILE_OPEN_FAILED", "the database file cannot be created or opened"},
    };
    for (unsigned i = 0; i < sizeof kStatuses / sizeof kStatuses[0]; i++)
        if (kStatuses[i].status == status) return &kStatuses[i];
    return (const QVLibStatusEntry*)0;
}

static inline const char* QVLibStatusName(int status) {
    const QVLibStatusEntry* entry = QVLibStatusLookUp(status);
    return entry ? entry->name : "unknown status";
}

static inline const char* QVLibStatusText(int status) {
    const QVLibStatusEntry* entry = QVLibStatusLookUp(status);
    return entry ? entry->text : "a status this library does not return";
}

/* What to check when an open found no sensor; NULL for other statuses. */
static inline const char* QVLibStatusHint(int status) {
    switch (status) {
        case QV_LIB_COMM_ERROR:
        case QV_LIB_DEVICE_NOT_FOUND:
            return "no sensor found: is a sensor attached, or norvik-sensor-emu running with the same "
                   "NORVIK_DEVICE_DIR (and NORVIK_REGISTRY_DIR)?";
        case QV_LIB_SENSOR_ACCESS_DENIED:
            return "another program holds the sensor in a mode that excludes this one";
        default:
            return (const char*)0;
    }
}

#ifdef __cplusplus
}
#endif

#endif
