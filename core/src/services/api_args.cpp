#include "api_args.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/envelope/record_envelope.h"
#include "core/queue/msgqueue.h"
#include "plat/text.h"

namespace svc {

bool QVWideUserId(const char* userId, char16_t (&wide)[kQVUserIdChars]) {
    std::memset(wide, 0, sizeof wide);
    if (!userId) return false;
    const std::size_t bytes = strnlen(userId, kQVUserIdChars);
    const std::string_view id(userId, bytes);
    const bool fits = bytes < kQVUserIdChars && !plat::narrowToWide(wide, kQVUserIdChars, id).truncated;
    if (fits && plat::toNarrow(wide) == id) return true;
    std::memset(wide, 0, sizeof wide);
    return false;
}

char16_t* QVUserIdRecord(const char* userId) {
    char16_t wide[kQVUserIdChars];
    if (!QVWideUserId(userId, wide)) return nullptr;
    auto* record = static_cast<char16_t*>(std::malloc(sizeof(wide)));
    if (record) std::memcpy(record, wide, sizeof(wide));
    return record;
}

void QVNarrowUserId(const char16_t* wide, char (&narrow)[kQVUserIdChars]) {
    std::memset(narrow, 0, sizeof narrow);
    plat::wideToNarrow(narrow, sizeof narrow, std::u16string_view(wide, plat::wideLength(wide, kQVUserIdChars)));
}

uint32_t QVEnvelopeLength(const uint8_t* record) {
    uint16_t magic = 0;
    uint32_t total = 0;
    std::memcpy(&magic, record, sizeof magic);
    std::memcpy(&total, record + 4, sizeof total);
    const bool sound = magic == kQVEnvelopeMagic && total >= kQVEnvelopeHeaderSize && total <= kQVEnvelopeMaxSize;
    return sound ? total : 0;
}

uint32_t QVEnvelopeRoom(uint32_t bufferSize) { return std::min(bufferSize, kQVEnvelopeMaxSize); }

QVStatus QVReplyStatus(const QVThreadMsg* reply) {
    return reply ? reply->status : static_cast<QVStatus>(QV_FUNCTION_FAILED);
}

bool QVAnswered(const QVThreadMsg* reply) { return reply && !CQVMsgQueue::QVIsTimeOutRecord(reply); }

}  // namespace svc
