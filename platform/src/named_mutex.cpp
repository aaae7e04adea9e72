// The mutex is a process-shared, robust, recursive pthread mutex alone in
// its own small section. Each process maps that section once and shares the
// mapping among all its handles of the name: a recursive mutex then counts
// every wait of its owner, whichever handle it came through, and the robust
// list the kernel walks when a thread dies always points into a live view.
#include "plat/named_mutex.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>
#include <pthread.h>
#include <sys/mman.h>

#include "object_name.h"
#include "plat/log.h"
#include "plat/thread.h"
#include "shared_object.h"

namespace plat {

struct NamedMutex::Record {
    std::string name;
    std::unique_ptr<detail::SharedObject> object;
    pthread_mutex_t* mutex = nullptr;
    // The thread of this process that owns the mutex (0: none) and how often
    // it has taken it; both change only while the mutex is held.
    std::atomic<uint32_t> owner{0};
    uint32_t depth = 0;

    void acquired(bool abandoned);

    ~Record();
};

namespace {

struct MutexSection {
    pthread_mutex_t mutex;
};

// Live records by shared-memory name; read and changed under the guard.
std::map<std::string, std::weak_ptr<NamedMutex::Record>> g_records;
std::mutex g_keptMutex;

bool initialise(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

}  // namespace

void NamedMutex::Record::acquired(bool abandoned) {
    const uint32_t self = currentThreadId();
    // An abandoned mutex comes with a fresh count: the dead owner's waits are void.
    if (!abandoned && owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
}

NamedMutex::Record::~Record() {
    if (owner.load() != 0) {
        // A thread of this process still owns the mutex. As on Windows it stays
        // owned after its handles are closed, until that thread releases it by
        // ending, when the kernel marks it abandoned. That needs the view and
        // the hold on the object kept for the rest of the process's life.
        static auto* kept = new std::vector<std::unique_ptr<detail::SharedObject>>;
        std::lock_guard lock(g_keptMutex);
        kept->push_back(std::move(object));
        return;
    }
    munmap(mutex, sizeof(MutexSection));
}

NamedMutex::NamedMutex(std::shared_ptr<Record> record) : record_(std::move(record)) {}

NamedMutex::~NamedMutex() = default;

std::unique_ptr<NamedMutex> NamedMutex::createOrOpen(std::string_view name, Security security, bool& created) {
    created = false;
    const auto shmName = detail::shmName(ObjectKind::Mutex, name);
    if (!shmName) {
        setLastError(ENAMETOOLONG);
        return nullptr;
    }
    detail::ObjectGuard guard;
    if (!guard.held()) return nullptr;

    if (auto it = g_records.find(*shmName); it != g_records.end()) {
        if (auto live = it->second.lock()) return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(live)));
        g_records.erase(it);
    }

    auto object = detail::SharedObject::open(guard, *shmName, name, sizeof(MutexSection), security);
    if (!object) return nullptr;
    if (object->size() < sizeof(MutexSection)) {  // not a mutex this stack made
        object->close(guard);
        setLastError(EINVAL);
        return nullptr;
    }
    void* view = mmap(nullptr, sizeof(MutexSection), PROT_READ | PROT_WRITE, MAP_SHARED, object->fd(), 0);
    if (view == MAP_FAILED) {
        setLastError(errno);
        object->close(guard);
        return nullptr;
    }
    auto* mutex = &static_cast<MutexSection*>(view)->mutex;
    const bool isNew = !object->existed();
    // The creator initialises and takes the mutex before the guard opens, so
    // no other process can see it unowned. Nobody else can hold it yet, so
    // taking it never waits (and never waits under the guard).
    if (isNew && (!initialise(mutex) || pthread_mutex_trylock(mutex) != 0)) {
        setLastError(EINVAL);
        munmap(view, sizeof(MutexSection));
        object->close(guard);
        return nullptr;
    }

    auto record = std::make_shared<Record>();
    record->name = std::string(name);
    record->object = std::move(object);
    record->mutex = mutex;
    if (isNew) record->acquired(false);
    g_records[*shmName] = record;
    created = isNew;
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(record)));
}

NamedMutex::Wait NamedMutex::wait() {
    const int rc = pthread_mutex_lock(record_->mutex);
    if (rc == 0) {
        record_->acquired(false);
        return Wait::Acquired;
    }
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(record_->mutex);
        record_->acquired(true);
        log(kLogModuleHeap, kLogWarning,
            "Mutex \"" + record_->name + "\" was abandoned by its owner; taken over");
        return Wait::Abandoned;
    }
    setLastError(rc);
    return Wait::Failed;
}

bool NamedMutex::release() {
    Record& r = *record_;
    if (r.owner.load(std::memory_order_relaxed) != currentThreadId()) {
        setLastError(EPERM);
        return false;
    }
    if (--r.depth == 0) r.owner.store(0, std::memory_order_relaxed);
    const int rc = pthread_mutex_unlock(r.mutex);
    if (rc != 0) {
        setLastError(rc);
        return false;
    }
    return true;
}

bool NamedMutex::setStackWide() { return record_->object->setStackWide(record_->name); }

const std::string& NamedMutex::name() const { return record_->name; }

}  // namespace plat
