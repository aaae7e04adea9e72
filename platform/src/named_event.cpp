#include "plat/named_event.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include "object_name.h"
#include "plat/log.h"
#include "shared_object.h"

namespace plat {

struct NamedEvent::Impl {
    std::unique_ptr<detail::SharedObject> object;
};

NamedEvent::NamedEvent(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NamedEvent::~NamedEvent() = default;

std::unique_ptr<NamedEvent> NamedEvent::createOrOpen(std::string_view name, bool& existed) {
    existed = false;
    const auto shmName = detail::shmName(ObjectKind::Event, name);
    if (!shmName) {
        setLastError(ENAMETOOLONG);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    {
        detail::ObjectGuard guard;
        impl->object = detail::SharedObject::open(guard, *shmName, name, 0, Security::Default);
    }
    if (!impl->object) return nullptr;
    existed = impl->object->existed();
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(impl)));
}

bool namedEventExists(std::string_view name) {
    const auto shmName = detail::shmName(ObjectKind::Event, name);
    if (!shmName) return false;
    detail::ObjectGuard guard;
    const int fd = shm_open(shmName->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return false;
    if (!detail::trusted(fd, *shmName)) {
        close(fd);
        return false;
    }
    // A file nobody holds is what a dead holder left behind.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

}  // namespace plat
