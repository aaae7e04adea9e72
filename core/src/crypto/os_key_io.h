#pragma once
// The few operating-system calls that the key file needs and the platform
// layer does not offer: fresh random bytes and an exclusive, atomic create.
#include <cstddef>
#include <cstdint>
#include <string>

namespace keyio {

// Fills `out` from the kernel's random source; false when it cannot.
bool RandomBytes(uint8_t* out, std::size_t length);

enum class CreateResult { Created, AlreadyExists, Failed };
// Writes `length` bytes to a temporary file beside `path` with mode 0640,
// flushes it and links it into place only if `path` does not exist yet, so
// that two processes creating the file at once both end up with the winner's.
CreateResult CreateFileExclusive(const std::string& path, const uint8_t* data, std::size_t length);

}  // namespace keyio
