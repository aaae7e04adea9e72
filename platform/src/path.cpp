#include "plat/path.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>
#include <sys/stat.h>

#include "plat/registry.h"
#include "plat/text.h"

namespace plat {
namespace {

// Longest file-system path (PATH_MAX less the NUL).
constexpr std::size_t kMaxNativeBytes = 4095;

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string_view> components(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSeparator(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !isSeparator(s[j])) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Appends `rest` below `anchor`, resolving "." and "..". False when a ".."
// would climb above the anchor.
bool appendConfined(std::string& anchor, std::string_view rest) {
    std::vector<std::string_view> kept;
    for (auto c : components(rest)) {
        if (c == ".") continue;
        if (c == "..") {
            if (kept.empty()) return false;
            kept.pop_back();
            continue;
        }
        kept.push_back(c);
    }
    for (auto c : kept) {
        anchor += '/';
        anchor += c;
    }
    if (!rest.empty() && isSeparator(rest.back())) anchor += '/';
    return true;
}

bool mapUnc(std::string_view s, MappedPath& out) {
    auto parts = components(s);
    if (parts.empty() || parts[0] == "." || parts[0] == "?" || parts[0] == "..") return false;
    auto end = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - s.data()) + part.size(); };
    std::string base = uncRoot() + '/' + std::string(parts[0]);
    std::size_t skip = end(parts[0]);
    if (parts.size() > 1) {
        if (parts[1] == "." || parts[1] == "..") return false;
        base += '/' + std::string(parts[1]);
        skip = end(parts[1]);
    }
    if (!appendConfined(base, s.substr(skip))) return false;
    out = {std::move(base), PathKind::Unc};
    return true;
}

// The system drive is always there on Windows: its folder is made, private
// to this account, the first time a path on it is mapped. Other drives are
// there only when someone made them (a removable drive may be missing).
void ensureSystemDrive(const std::string& folder) {
    static std::mutex lock;
    static std::string made;
    std::lock_guard guard(lock);
    if (folder == made) return;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        for (std::size_t at = folder.find('/', 1); ; at = folder.find('/', at + 1)) {
            const std::string part = folder.substr(0, at);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
            if (at == std::string::npos) break;
        }
    }
    made = folder;
}

bool mapDrive(std::string_view s, MappedPath& out) {
    char letter = s[0];
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    std::string base = driveRoot() + '/' + letter;
    if (letter == 'c') ensureSystemDrive(base);
    if (!appendConfined(base, s.substr(2))) return false;
    out = {std::move(base), PathKind::Drive};
    return true;
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string driveRoot() { return envOr("NORVIK_DRIVE_ROOT", registryDir() + "/drives"); }
std::string uncRoot() { return envOr("NORVIK_UNC_ROOT", registryDir() + "/unc"); }

bool mapPath(std::u16string_view path, MappedPath& out) {
    path = path.substr(0, path.find(u'\0'));
    if (path.empty() || path.size() > kMaxPathChars) return false;
    std::string s = toNarrow(path);
    bool ok;
    if (s.size() >= 2 && isSeparator(s[0]) && isSeparator(s[1])) {
        ok = mapUnc(s, out);
    } else if (s.size() >= 2 && isDriveLetter(s[0]) && s[1] == ':') {
        ok = mapDrive(s, out);
    } else {
        for (auto& c : s) {
            if (c == '\\') c = '/';
        }
        PathKind kind = s[0] == '/' ? PathKind::Native : PathKind::Relative;
        out = {std::move(s), kind};
        ok = true;
    }
    return ok && out.native.size() <= kMaxNativeBytes;
}

}  // namespace plat
