#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "plat/devio.h"
#include "plat/text.h"

namespace plat {

std::string DeviceDirectory() {
    if (const char* d = std::getenv("NORVIK_DEVICE_DIR"); d && *d) return d;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/norvik-devices";
    return "/tmp/norvik-devices-" + std::to_string(getuid());
}

std::string DeviceEndpointName(std::u16string_view deviceName) {
    constexpr std::u16string_view prefix = u"\\\\.\\";
    if (deviceName.size() <= prefix.size() || deviceName.substr(0, prefix.size()) != prefix) return {};
    const std::u16string_view rest = deviceName.substr(prefix.size());
    // The name becomes one file name in the device directory: printable
    // ASCII, no separators, no dot files, short enough for a socket path.
    if (rest.size() > 96 || rest.front() == u'.') return {};
    for (char16_t ch : rest)
        if (ch <= 0x20 || ch >= 0x7F || ch == u'/' || ch == u'\\') return {};
    return toNarrow(rest);
}

bool IsUnservedEndpoint(std::u16string_view deviceName) {
    const std::string endpoint = DeviceEndpointName(deviceName);
    if (endpoint.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_socket(std::filesystem::path(DeviceDirectory()) / endpoint, ec)) return false;
    uint32_t error = 0;
    return !DeviceHandle::Open(deviceName, &error) && error == deverr::kFileNotFound;
}

}  // namespace plat
