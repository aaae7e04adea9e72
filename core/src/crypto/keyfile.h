#pragma once
// The installation's key material: the key table, the key mask (which is also
// the reserved key id), the old-record key and the image-mark key. Nothing of
// it is built into the program. It lives in a key file, made with fresh random
// content on first use, that every component of one installation shares: the
// stack, the sensor library and the demonstration client that hands over its
// key all derive their keys from the same file through this code.
//
// Key file layout (4188 bytes, multi-byte values little-endian):
//   0     8     magic "NVKEYS01"
//   8     4     key mask
//   12    4127  key table (4096 bytes addressed by a 12-bit offset, plus the
//               31 bytes that a key read at the last offsets reaches)
//   4139  5     old-record key
//   4144  32    image-mark key
//   4176  8     reserved, zero
//   4184  4     CRC-32/MPEG-2 of bytes 0-4183
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/status.h"

inline constexpr std::size_t kQVKeyTableBytes = 4096 + 31;
inline constexpr std::size_t kQVKeyFileBytes = 4188;

struct QVKeyMaterial {
    uint32_t keyMask = 0;
    uint8_t table[kQVKeyTableBytes] = {};
    uint8_t oldRecordKey[5] = {};
    uint8_t markKey[32] = {};

    uint32_t ReservedId() const { return keyMask; }
    ~QVKeyMaterial();
};

// The default key file: under NORVIK_KEY_FILE_DIR when set, else the one
// beside the registry directory where that exists, else in it.
std::string QVDefaultKeyFilePath();
// The key file in force: NORVIK_KEY_FILE when set, else the default.
std::string QVKeyFilePath();

// Reads and checks a key file. QV_REGISTRY_ENTRY_NOT_FOUND when there is none,
// QV_INITALIZE_FAILED when it cannot be read or is damaged.
QVStatus QVReadKeyFile(const std::string& path, QVKeyMaterial& out);
// Reads the key file, or, when there is none, creates one with fresh random
// content (mode 0640, written beside the target and moved into place without
// ever replacing a file another process made first) and reads that. A damaged
// file is reported, never replaced: records enciphered under it would be lost.
QVStatus QVLoadOrCreateKeyFile(const std::string& path, QVKeyMaterial& out);

// The process-wide key material from QVKeyFilePath(), loaded on first use;
// nullptr when it cannot be had. That is reported once through the platform
// log and stays so for the life of the process: the file is not read again.
const QVKeyMaterial* QVInstallationKeys();
