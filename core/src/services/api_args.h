#pragma once
// What the client calls read from their arguments before a request goes
// out, the blocks the requests travel in, and what they read of a reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ops_records.h"
#include "core/status.h"

struct QVThreadMsg;

namespace svc {

// A user id (8-bit, at most 23 bytes) as the operations manager reads it:
// kQVUserIdChars wide characters. False when the id does not convert there
// and back unchanged (too long, or not UTF-8); `wide` is then all zeros.
bool QVWideUserId(const char* userId, char16_t (&wide)[kQVUserIdChars]);

// The same in a record of its own (std::malloc), or null.
char16_t* QVUserIdRecord(const char* userId);

// A wide user id as the client reads it: 8-bit, NUL-filled.
void QVNarrowUserId(const char16_t* wide, char (&narrow)[kQVUserIdChars]);

// The length of the envelope at `record` from its header, or 0 when the
// bytes there do not start an envelope of a sound length.
uint32_t QVEnvelopeLength(const uint8_t* record);

// The room a request gives the manager for an envelope going into a
// caller's buffer of `bufferSize` bytes: no envelope is longer than
// kQVEnvelopeMaxSize.
uint32_t QVEnvelopeRoom(uint32_t bufferSize);

// A request block: a `T` with `extra` bytes after it, zero-filled (C heap),
// or null.
template <typename T>
T* QVNewBlock(std::size_t extra = 0) {
    return static_cast<T*>(std::calloc(1, sizeof(T) + extra));
}

// The reply's status; QV_FUNCTION_FAILED without a reply.
QVStatus QVReplyStatus(const QVThreadMsg* reply);

// Whether the manager answered: a reply that is not the record a wait that
// ran out gives.
bool QVAnswered(const QVThreadMsg* reply);

}  // namespace svc
