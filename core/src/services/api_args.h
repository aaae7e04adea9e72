#pragma once
// What the client calls read from their arguments before a request goes out.
#include <cstdint>

#include "core/ops_records.h"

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

}  // namespace svc
