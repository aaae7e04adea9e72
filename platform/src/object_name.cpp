#include "object_name.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace plat::detail {
namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";
// A file name in /dev/shm holds at most 255 bytes.
constexpr std::size_t kMaxFileName = 255;
constexpr std::size_t kKeptBeforeHash = 180;

bool isPlain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isPlain(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

uint64_t fnv1a(std::string_view text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string objectNamespace() {
    const char* ns = std::getenv("NORVIK_OBJECT_NAMESPACE");
    return escape(ns && *ns ? ns : "norvik");
}

std::optional<std::string> shmName(ObjectKind kind, std::string_view name) {
    if (name.size() > kMaxObjectName) return std::nullopt;
    if (name.starts_with(kGlobalPrefix)) name.remove_prefix(kGlobalPrefix.size());
    if (name.empty()) return std::nullopt;
    std::string file = objectNamespace() + '.' + static_cast<char>(kind) + '.';
    const std::string escaped = escape(name);
    if (file.size() + escaped.size() <= kMaxFileName) {
        file += escaped;
    } else {
        char hash[20];
        std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(fnv1a(escaped)));
        file += escaped.substr(0, kKeptBeforeHash);
        file += hash;
        if (file.size() > kMaxFileName) return std::nullopt;  // an absurdly long namespace
    }
    return '/' + file;
}

std::string guardShmName() { return '/' + objectNamespace() + ".guard"; }

}  // namespace plat::detail
