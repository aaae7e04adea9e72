#pragma once
// The Windows version the stack believes it runs on. Several rules of the
// stack depend on it (the "Global\" prefix of kernel object names); this
// platform reports the version given by NORVIK_WINVER ("major.minor"),
// NT 5.1 when it is unset or unreadable.
#include <cstdint>

namespace plat {

struct WindowsVersion {
    bool isNT;
    uint32_t major;
    uint32_t minor;
};

WindowsVersion emulatedWindowsVersion();

// Kernel object names get the "Global\" prefix on NT when the major version
// is 5 or more and the minor version is 1 or more, each compared on its own
// (so NT 6.0 has no prefix while 5.1 and 6.1 do).
constexpr bool useGlobalPrefix(bool isNT, uint32_t major, uint32_t minor) {
    return isNT && major >= 5 && minor >= 1;
}

}  // namespace plat
