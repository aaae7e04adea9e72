#pragma once
// The path mapper: every file access of the stack passes its path through
// here, so that the Windows paths the stack builds and stores ("C:\Temp\PDC\",
// "\\server\share\db.qvd") name places on this machine.
//
//   "X:\rest" or "X:/rest"    -> $NORVIK_DRIVE_ROOT/x/rest
//   "\\server\share\rest"      -> $NORVIK_UNC_ROOT/server/share/rest
//   "/abs/path"                -> itself
//   "rel\path"                 -> "rel/path", relative to the working folder
//
// "\" and "/" both separate. Under a drive or UNC root, "." and ".."
// components are resolved, and a ".." that would leave the drive (or the
// share) refuses the path, so a path from outside cannot escape its root.
// A path longer than kMaxPathChars is refused, never cut. The roots default to
// folders beside the registry hives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Longest path the stack's 260-element buffers hold, without the NUL.
inline constexpr std::size_t kMaxPathChars = 259;

enum class PathKind : uint8_t { Native, Relative, Drive, Unc };

struct MappedPath {
    std::string native;  // UTF-8 path for the file system
    PathKind kind = PathKind::Native;
};

// False for an empty, over-long or escaping path and for device paths
// ("\\.\", "\\?\"), which are not files.
bool mapPath(std::u16string_view path, MappedPath& out);

std::string driveRoot();
std::string uncRoot();

}  // namespace plat
