#include "plat/named_object.h"

#include <cerrno>
#include <memory>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include "object_name.h"
#include "plat/log.h"
#include "shared_object.h"

namespace plat {

std::string namedObjectPath(ObjectKind kind, std::string_view name) {
    const auto shmName = detail::shmName(kind, name);
    return shmName ? "/dev/shm" + *shmName : std::string();
}

bool setStackWideAccess(std::string_view name) {
    bool found = false;
    bool ok = true;
    for (ObjectKind kind : {ObjectKind::Mutex, ObjectKind::Mapping}) {
        const auto shmName = detail::shmName(kind, name);
        if (!shmName) break;
        // Opening the file takes no lock, and closing it drops none of ours.
        const int fd = shm_open(shmName->c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) continue;
        found = true;
        // A file another account made is not ours to open up, even for root.
        ok = detail::trusted(fd, *shmName) && detail::applyStackWide(fd, name) && ok;
        close(fd);
    }
    if (!found) {
        setLastError(ENOENT);
        log(kLogModuleHeap, kLogFatal,
            "Failed to give the object \"" + std::string(name) + "\" stack-wide access: no such object");
    }
    return found && ok;
}

namespace {

// Removes the object file when nobody holds it; false when it stays. The
// guard is held: nobody can take a hold meanwhile, so an exclusive lock had
// at once proves that nobody holds one. A file of another account is not
// ours to remove.
bool removeIfUnheld(const std::string& shmName) {
    const int fd = shm_open(shmName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return errno == ENOENT;
    const bool unheld = detail::trusted(fd, shmName) && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (unheld) shm_unlink(shmName.c_str());
    close(fd);
    return unheld;
}

}  // namespace

bool removeUnheldObjects(std::string_view name) {
    const detail::ObjectGuard guard;
    if (!guard.held()) return false;
    bool gone = true;
    for (ObjectKind kind : {ObjectKind::Mutex, ObjectKind::Mapping}) {
        const auto shmName = detail::shmName(kind, name);
        gone = shmName && removeIfUnheld(*shmName) && gone;
    }
    return gone;
}

void removeUnheldObjectsStartingWith(std::string_view prefix) {
    std::vector<std::string> starts;
    for (ObjectKind kind : {ObjectKind::Mutex, ObjectKind::Mapping})
        if (const auto shmName = detail::shmName(kind, prefix)) starts.push_back(shmName->substr(1));
    const detail::ObjectGuard guard;
    if (!guard.held() || starts.empty()) return;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir("/dev/shm"), closedir);
    if (!folder) return;
    std::vector<std::string> found;
    while (const dirent* file = readdir(folder.get())) {
        const std::string_view name(file->d_name);
        for (const std::string& start : starts)
            if (name.substr(0, start.size()) == start) found.push_back("/" + std::string(name));
    }
    for (const std::string& shmName : found) removeIfUnheld(shmName);
}

}  // namespace plat
