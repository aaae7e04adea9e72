#pragma once
// Fresh random bytes and the exclusive, atomic creation of a small secret file
// (the installation's key file).
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Fills `out` from the kernel's random source; false when it cannot.
bool randomBytes(uint8_t* out, std::size_t length);

enum class CreateResult { Created, AlreadyExists, Failed };

// Writes `length` bytes to a temporary file beside `path` with mode 0640,
// flushes it and links it into place only if `path` does not exist yet, so
// that two processes creating the file at once both end up with the winner's
// and neither replaces a file the other already uses. The temporary has no
// name (where the file system allows), so a process killed meanwhile leaves
// nothing behind.
CreateResult createFileExclusive(const std::string& path, const uint8_t* data, std::size_t length);

}  // namespace plat
