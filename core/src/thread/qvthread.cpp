#include "core/thread/qvthread.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>

#include "plat/clock.h"
#include "plat/named_mutex.h"
#include "plat/named_object.h"
#include "plat/text.h"
#include "plat/thread.h"
#include "plat/winver.h"

struct QVObject {
    virtual ~QVObject() = default;
};

namespace {

struct QVThreadObject final : QVObject {
    std::unique_ptr<plat::Thread> thread;
};

struct QVMutexObject final : QVObject {
    std::unique_ptr<plat::NamedMutex> mutex;
};

constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr uint32_t kStartPollMs = 10;

plat::NamedMutex* mutexOf(QVHANDLE handle) {
    auto* object = dynamic_cast<QVMutexObject*>(handle);
    return object ? object->mutex.get() : nullptr;
}

}  // namespace

int32_t QVThreadPriorityFromScale(uint16_t scale) {
    if (scale >= 91) return plat::kPriorityTimeCritical;
    if (scale >= 81) return plat::kPriorityHighest;
    if (scale >= 61) return plat::kPriorityAboveNormal;
    if (scale >= 41) return plat::kPriorityNormal;
    if (scale >= 21) return plat::kPriorityBelowNormal;
    return plat::kPriorityLowest;
}

int32_t QVStartThread(QVThreadProc proc, QVThreadCtl* ctl, void* param, uint16_t priority) {
    if (!proc || !ctl) return 0;
    ctl->threadId.store(0);
    // Latched by the thread as it returns: a thread may run to its end state
    // before the starter first looks, and has started all the same. Shared,
    // so that neither side outlives it.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto thread = plat::Thread::start([proc, ctl, param, returned] {
        ctl->threadId.store(plat::currentThreadId());
        proc(param);
        returned->store(true);
    });
    if (!thread) {
        ctl->handle = nullptr;
        return 0;
    }
    ctl->threadId.store(thread->id());
    auto* object = new QVThreadObject;
    object->thread = std::move(thread);
    ctl->handle = object;

    while (ctl->state.load() < QV_THREAD_RUNNING && !returned->load()) plat::sleepMs(kStartPollMs);
    if (returned->load()) return 1;

    // Most accounts may not raise a thread's priority. The thread runs and
    // no caller would stop it, so a refusal (reported by the platform)
    // leaves it at normal priority and still counts as started.
    object->thread->setPriority(QVThreadPriorityFromScale(priority));
    return 1;
}

void QVSleep(uint32_t milliseconds) { plat::sleepMs(milliseconds); }

uint32_t QVGetCurrentThreadId() { return plat::currentThreadId(); }

bool QVBuildObjectName(const char* name, char* full, std::size_t fullBytes) {
    if (!full || fullBytes == 0) return false;
    full[0] = '\0';
    if (!name) return false;
    const auto v = plat::emulatedWindowsVersion();
    const std::string_view prefix = plat::useGlobalPrefix(v.isNT, v.major, v.minor) ? kGlobalPrefix : "";
    const std::size_t length = prefix.size() + std::strlen(name);
    if (length + 1 > fullBytes || length + 1 > QV_MAX_OBJECT_NAME) return false;
    std::memcpy(full, prefix.data(), prefix.size());
    std::memcpy(full + prefix.size(), name, length - prefix.size() + 1);
    return true;
}

QVStatus QVCreateNamedMutex(const char* name, QVHANDLE* handle) {
    if (!handle) return QV_FUNCTION_FAILED;
    *handle = nullptr;
    char full[QV_MAX_OBJECT_NAME];
    if (!QVBuildObjectName(name, full, sizeof full)) return QV_FUNCTION_FAILED;
    bool created = false;
    auto mutex = plat::NamedMutex::createOrOpen(full, plat::Security::Default, created);
    if (!mutex) return QV_FUNCTION_FAILED;
    auto* object = new QVMutexObject;
    object->mutex = std::move(mutex);
    *handle = object;
    return created ? QV_MUTEX_CREATED : QV_MUTEX_EXISTED;
}

QVStatus QVCreateNamedMutexW(const char16_t* name, QVHANDLE* handle) {
    if (!handle) return QV_FUNCTION_FAILED;
    *handle = nullptr;
    if (!name) return QV_FUNCTION_FAILED;
    char narrow[QV_MAX_OBJECT_NAME];
    // A name cut to fit would open some other object: refuse it instead.
    if (plat::wideToNarrow(narrow, sizeof narrow, {name, plat::wideLength(name, SIZE_MAX)}).truncated)
        return QV_FUNCTION_FAILED;
    return QVCreateNamedMutex(narrow, handle);
}

uint32_t QVWaitForMutex(QVHANDLE handle) {
    plat::NamedMutex* mutex = mutexOf(handle);
    if (!mutex) return QV_WAIT_FAILED;
    switch (mutex->wait()) {
        case plat::NamedMutex::Wait::Acquired: return QV_WAIT_OBJECT_0;
        case plat::NamedMutex::Wait::Abandoned: return QV_WAIT_ABANDONED;
        case plat::NamedMutex::Wait::Failed: break;
    }
    return QV_WAIT_FAILED;
}

int32_t QVReleaseMutex(QVHANDLE handle) {
    plat::NamedMutex* mutex = mutexOf(handle);
    return mutex && mutex->release() ? 1 : 0;
}

int32_t QVCloseHandle(QVHANDLE handle) {
    if (!handle) return 0;
    delete handle;
    return 1;
}

bool QVSetStackWideSecurity(const char* fullName) { return fullName && plat::setStackWideAccess(fullName); }
