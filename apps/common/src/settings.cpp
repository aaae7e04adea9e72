#include "apps/common/settings.h"

#include <cstring>

#include "plat/registry.h"

namespace apps {

std::optional<uint32_t> machineDword(std::u16string_view path, std::u16string_view name, uint32_t fallback) {
    plat::RegKey key;
    if (plat::RegKey::create(plat::Hive::LocalMachine, path, key) != plat::RegResult::Ok) return std::nullopt;
    plat::RegValue value;
    if (key.queryValue(name, value) == plat::RegResult::Ok && value.type == plat::RegType::Dword &&
        value.data.size() == sizeof(uint32_t)) {
        uint32_t stored = 0;
        std::memcpy(&stored, value.data.data(), sizeof stored);
        return stored;
    }
    key.setValue(name, plat::RegType::Dword, &fallback, sizeof fallback);
    return fallback;
}

}  // namespace apps
