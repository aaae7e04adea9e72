#include "plat/named_mapping.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/mman.h>

#include "object_name.h"
#include "plat/log.h"
#include "shared_object.h"

namespace plat {

struct NamedMapping::Section {
    std::string name;
    std::unique_ptr<detail::SharedObject> object;
};

namespace {

struct View {
    std::size_t size;
    std::shared_ptr<NamedMapping::Section> section;  // keeps the section alive
};

std::mutex g_viewsMutex;
std::map<void*, View> g_views;

}  // namespace

NamedMapping::NamedMapping(std::shared_ptr<Section> section) : section_(std::move(section)) {}

NamedMapping::~NamedMapping() = default;

std::unique_ptr<NamedMapping> NamedMapping::createOrOpen(std::string_view name, std::size_t size,
                                                         Security security, bool& existed) {
    existed = false;
    if (size == 0) {
        setLastError(EINVAL);
        return nullptr;
    }
    const auto shmName = detail::shmName(ObjectKind::Mapping, name);
    if (!shmName) {
        setLastError(ENAMETOOLONG);
        return nullptr;
    }
    std::unique_ptr<detail::SharedObject> object;
    {
        detail::ObjectGuard guard;
        object = detail::SharedObject::open(guard, *shmName, name, size, security);
    }
    if (!object) return nullptr;
    existed = object->existed();
    auto section = std::make_shared<Section>();
    section->name = std::string(name);
    section->object = std::move(object);
    return std::unique_ptr<NamedMapping>(new NamedMapping(std::move(section)));
}

std::size_t NamedMapping::size() const { return section_->object->size(); }

void* NamedMapping::map() {
    const std::size_t length = size();
    if (length == 0) {  // an empty section left by another program
        setLastError(EINVAL);
        return nullptr;
    }
    void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, section_->object->fd(), 0);
    if (view == MAP_FAILED) {
        setLastError(errno);
        return nullptr;
    }
    std::lock_guard lock(g_viewsMutex);
    g_views.emplace(view, View{length, section_});
    return view;
}

bool NamedMapping::unmap(void* view) {
    View released;
    {
        std::lock_guard lock(g_viewsMutex);
        auto it = g_views.find(view);
        if (it == g_views.end()) return false;
        released = std::move(it->second);
        g_views.erase(it);
    }
    munmap(view, released.size);
    return true;  // `released` may now close the section, outside the lock
}

bool NamedMapping::setStackWide() { return section_->object->setStackWide(section_->name); }

}  // namespace plat
