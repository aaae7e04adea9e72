#pragma once
// Libraries loaded at run time. Only an absolute path is accepted, so that
// no search path can put another library in the stack's place; a library or
// symbol that is missing is the normal "not present" answer, not an error.
#include <memory>
#include <string>

namespace plat {

class DynamicLibrary {
public:
    // nullptr when `absolutePath` is relative or the library cannot be loaded.
    static std::unique_ptr<DynamicLibrary> open(const std::string& absolutePath);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // nullptr when the library has no such symbol.
    void* symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace plat
