#pragma once
// The programs' own settings, in the stack's registry (norvik-reg shows
// them), never in QSettings.
#include <cstdint>
#include <optional>
#include <string_view>

namespace apps {

// The DWORD `name` of the HKEY_LOCAL_MACHINE key `path`, opened or created
// for reading and writing. A value that is missing, or of another type or
// size, is written as `fallback` and `fallback` is the answer (also when the
// write fails); nothing when the key can be neither opened nor created.
std::optional<uint32_t> machineDword(std::u16string_view path, std::u16string_view name, uint32_t fallback);

}  // namespace apps
