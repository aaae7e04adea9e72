#include "core/trace/etrace_slot.h"

#include <cstring>

#include "etrace/owner_text.h"
#include "plat/process.h"

std::string QVETraceHeapName(int slot) { return std::string(kQVSharedEtraceHeapPrefix) + QVETraceSlotLetter(slot); }

std::string QVETraceMutexName(int slot) { return std::string(kQVSharedEtraceMutexPrefix) + QVETraceSlotLetter(slot); }

std::string QVETraceOwner(const QVETraceRoot& root) {
    const void* end = std::memchr(root.owner, 0, kQVETraceOwnerSize);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - root.owner)
                                   : kQVETraceOwnerSize;
    return std::string(root.owner, length);
}

bool QVETraceSlotIsFree(const QVETraceRoot& root) {
    if (root.owner[0] == '\0') return true;
    const auto pid = etrace::ownerProcessId(QVETraceOwner(root));
    return pid && !plat::processExists(*pid);
}
