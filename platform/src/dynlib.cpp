#include "plat/dynlib.h"

#include <dlfcn.h>

namespace plat {

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath.front() != '/') return nullptr;
    void* handle = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace plat
