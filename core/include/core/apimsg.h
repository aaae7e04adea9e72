#pragma once
// The client event: handed to a client callback on the API callback thread,
// or returned by CQVServicesMgr::QVGetNextMessage, and owned by the client
// until it gives it back with CQVServicesMgr::QVReleaseMessage.
//
// In-process only: `data` is a native pointer, so the record is 16 bytes here
// (8 in 32-bit builds); clients size it with sizeof.
#include <cstddef>
#include <cstdint>

enum QVAPIMsgType : uint16_t {
    QV_API_MSG_IMAGE_ITEM = 0,          // data: the live image item, freed by the release
    QV_API_MSG_FINGER_ON = 1,
    QV_API_MSG_FINGER_OFF = 2,
    QV_API_MSG_DATABASE_CHANGED = 3,    // another process changed the database
    QV_API_MSG_PLACE_FINGER = 4,
    QV_API_MSG_ACQUIRE_IMAGE_DONE = 5,  // after a done event the client calls the matching End
    QV_API_MSG_ENROLL_DONE = 6,
    QV_API_MSG_VALIDATE_ID_DONE = 7,
    QV_API_MSG_VERIFY_DONE = 8,
    QV_API_MSG_IDENTIFY_DONE = 9,
    QV_API_MSG_CORE_NOT_FOUND = 10,
    QV_API_MSG_LIFT_AND_REPLACE = 11,
    QV_API_MSG_TIMEOUT = 12,
    QV_API_MSG_FOCUS_LOST = 13,
    QV_API_MSG_FAKE_FINGER = 14,
    QV_API_MSG_PDC_CONFIRM = 15,        // data: the 80-byte confirm record, handed back by the release
};

struct QVAPIMsg {
    uint16_t type;      // QVAPIMsgType
    uint16_t reserved;  // zero
    void* data;
};
static_assert(offsetof(QVAPIMsg, data) == sizeof(void*));

// Called on the API callback thread with the context given at the begin
// call; the event then belongs to the client. A callback must not call
// QVClose, nor a begin without callback: the callback thread cannot end
// itself (that call returns QV_FUNCTION_FAILED).
using QVAPICallback = void (*)(void* context, QVAPIMsg* event);
