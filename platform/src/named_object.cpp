#include "plat/named_object.h"

#include <cerrno>
#include <fcntl.h>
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

}  // namespace plat
