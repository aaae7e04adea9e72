#include "plat/winver.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace plat {
namespace {

bool parseNumber(std::string_view text, uint32_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

WindowsVersion emulatedWindowsVersion() {
    constexpr WindowsVersion kDefault{true, 5, 1};
    const char* env = std::getenv("NORVIK_WINVER");
    if (!env) return kDefault;
    const std::string_view text(env);
    const auto dot = text.find('.');
    WindowsVersion v{true, 0, 0};
    if (dot == std::string_view::npos || !parseNumber(text.substr(0, dot), v.major) ||
        !parseNumber(text.substr(dot + 1), v.minor))
        return kDefault;
    return v;
}

}  // namespace plat
