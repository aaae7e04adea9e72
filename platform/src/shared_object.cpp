#include "shared_object.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "object_name.h"
#include "plat/log.h"

namespace plat::detail {
namespace {

constexpr mode_t kDefaultMode = 0600;
constexpr mode_t kStackWideMode = 0660;

std::mutex g_localGuard;

// Reports made while this thread holds the guard wait until it lets go: a
// log sink may itself open named objects (the trace channel's heap), which
// would deadlock under the guard.
struct PendingReport {
    uint32_t module;
    uint32_t level;
    std::string text;
};
thread_local bool t_guardHeld = false;
thread_local bool t_reporting = false;
thread_local std::vector<PendingReport> t_pending;

// A sink that opens named objects while a report of this thread is being
// delivered, and is refused again, must not report again: that would recurse.
void deliver(const PendingReport& r) {
    if (t_reporting) return;
    t_reporting = true;
    log(r.module, r.level, r.text);
    t_reporting = false;
}

void report(uint32_t module, uint32_t level, std::string text) {
    if (t_guardHeld)
        t_pending.push_back({module, level, std::move(text)});
    else
        deliver({module, level, std::move(text)});
}

std::string displayOf(const std::string& shmName) { return "/dev/shm" + shmName; }

}  // namespace

// An existing object file is used only when no other account could have
// made it or could read or change it: ours alone (no access for group or
// others), or shared with our own group only. Anything else is refused and
// reported, since another local account could otherwise take or read the
// stack's objects by making their files first.
bool trusted(int fd, const std::string& shmName) {
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        setLastError(errno);
        return false;
    }
    const char* why = nullptr;
    if (!S_ISREG(st.st_mode))
        why = "is not a plain file";
    else if (st.st_mode & S_IRWXO)
        why = "grants other accounts access";
    else if ((st.st_mode & S_IRWXG) && st.st_gid != getegid())
        why = "is shared with another group";
    else if (st.st_uid != geteuid() && !(st.st_mode & S_IRWXG))
        why = "belongs to another account";
    if (!why) return true;
    setLastError(EACCES);
    char owner[64];
    std::snprintf(owner, sizeof owner, " (owner %u, group %u, mode %04o)", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777));
    report(kLogModuleHeap, kLogCritical,
           "Refused the existing object file " + displayOf(shmName) + ": it " + why + owner);
    return false;
}

namespace {

int lockFile(int fd, int operation) {
    int rc;
    while ((rc = flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return rc;
}

int fail(int error) {
    setLastError(error);
    return -1;
}

// No process holds the file behind `fd`: replaces it by a new, empty file of
// this process, or empties it where another account's file cannot be removed.
int startAfresh(const std::string& shmName, int fd, mode_t mode) {
    if (shm_unlink(shmName.c_str()) == 0) {
        ::close(fd);
        fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        return fd >= 0 ? fd : fail(errno);
    }
    if (ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    return fd;
}

struct OpenedFile {
    int fd;
    bool live;  // some process holds the object
};

// Opens the object's file under the guard: the live one as it is, else a
// new, empty one.
std::optional<OpenedFile> openFile(const std::string& shmName, mode_t mode) {
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return OpenedFile{fd, false};
    if (errno != EEXIST || (fd = shm_open(shmName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0)) < 0) {
        setLastError(errno);
        return std::nullopt;
    }
    if (!trusted(fd, shmName)) {
        ::close(fd);
        return std::nullopt;
    }
    if (lockFile(fd, LOCK_EX | LOCK_NB) == 0) {
        fd = startAfresh(shmName, fd, mode);
        if (fd < 0) return std::nullopt;
        return OpenedFile{fd, false};
    }
    if (errno == EWOULDBLOCK) return OpenedFile{fd, true};
    setLastError(errno);
    ::close(fd);
    return std::nullopt;
}

}  // namespace

ObjectGuard::ObjectGuard() : local_(g_localGuard) {
    t_guardHeld = true;  // reports wait for the destructor, which lets the process mutex go first
    const std::string name = guardShmName();
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kStackWideMode);
    if (fd >= 0) {
        // Against the umask, and for the other accounts of the stack's group.
        if (!applyStackWide(fd, "guard")) {
            ::close(fd);
            shm_unlink(name.c_str());
            return;
        }
    } else if (errno != EEXIST || (fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0)) < 0) {
        setLastError(errno);
        return;
    } else if (!trusted(fd, name)) {
        // Checked before the flock: a guard of a stranger may be held forever.
        ::close(fd);
        return;
    }
    if (lockFile(fd, LOCK_EX) != 0) {
        setLastError(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

ObjectGuard::~ObjectGuard() {
    if (fd_ >= 0) ::close(fd_);  // drops the flock
    local_.unlock();
    t_guardHeld = false;
    auto pending = std::move(t_pending);
    t_pending.clear();
    for (auto& r : pending) deliver(r);
}

bool applyStackWide(int fd, std::string_view displayName) {
    // A file another account of the group made (and left, when it was
    // killed) already has the access; only its owner could change it.
    struct stat st{};
    if (fstat(fd, &st) == 0 && st.st_gid == getegid() && (st.st_mode & 07777) == kStackWideMode) return true;
    if (fchown(fd, static_cast<uid_t>(-1), getegid()) == 0 && fchmod(fd, kStackWideMode) == 0) return true;
    const int error = errno;
    setLastError(error);
    std::string text = "Failed to give the object \"";
    text.append(displayName);
    text += "\" stack-wide access: ";
    text += std::strerror(error);
    report(kLogModuleHeap, kLogFatal, std::move(text));
    return false;
}

SharedObject::SharedObject(std::string shmName, int fd, std::size_t size, bool existed)
    : shmName_(std::move(shmName)), fd_(fd), size_(size), existed_(existed) {}

std::unique_ptr<SharedObject> SharedObject::open(const ObjectGuard& guard, std::string shmName,
                                                 std::string_view displayName, std::size_t size,
                                                 Security security) {
    if (!guard.held()) return nullptr;
    const mode_t mode = security == Security::StackWide ? kStackWideMode : kDefaultMode;
    const auto file = openFile(shmName, mode);
    if (!file) return nullptr;
    const int fd = file->fd;

    if (file->live) {
        struct stat st{};
        if (lockFile(fd, LOCK_SH) != 0 || fstat(fd, &st) != 0) {
            setLastError(errno);
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<SharedObject>(
            new SharedObject(std::move(shmName), fd, static_cast<std::size_t>(st.st_size), true));
    }

    // A new object: an empty file of this process (or emptied), now sized.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || lockFile(fd, LOCK_SH) != 0) {
        setLastError(errno);
        shm_unlink(shmName.c_str());
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<SharedObject> object(new SharedObject(std::move(shmName), fd, size, false));
    // The umask may have narrowed the mode given at creation.
    if (security == Security::StackWide)
        object->setStackWide(displayName);
    else
        fchmod(fd, mode);
    return object;
}

bool SharedObject::setStackWide(std::string_view displayName) { return applyStackWide(fd_, displayName); }

void SharedObject::close(const ObjectGuard& guard) {
    if (fd_ < 0) return;
    // Without the guard the object is left as it is: the next creator finds
    // it unheld and starts it afresh.
    if (guard.held() && lockFile(fd_, LOCK_EX | LOCK_NB) == 0) shm_unlink(shmName_.c_str());
    ::close(fd_);
    fd_ = -1;
}

SharedObject::~SharedObject() {
    if (fd_ < 0) return;
    ObjectGuard guard;
    close(guard);
}

}  // namespace plat::detail
