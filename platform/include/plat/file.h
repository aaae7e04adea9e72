#pragma once
// Files and directories by the stack's own (Windows-form, UTF-16) paths. Every
// function maps its path with mapPath() first; a path that does not map fails
// like a missing file.
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace plat {

// fopen() of the mapped path, for plain files only (anything else, a named
// pipe or a device, is refused without waiting for it); the stream is
// closed on exec. A file the open makes gets `createMode` less the umask.
std::FILE* openFile(std::u16string_view path, const char* mode, unsigned createMode = 0666);

// A new plain file at `path`, open for writing, made without following a
// link: whatever stands at the path (a file a killed writer left, or a link
// another account planted there) is removed first, never written through.
// The file gets the permission bits and group of `model` when that exists;
// until then only this account may open it. Without a model it gets `mode`
// less the umask. nullptr on failure.
std::FILE* createFreshFile(std::u16string_view path, std::u16string_view model, unsigned mode = 0666);

bool pathExists(std::u16string_view path);
// The size of an existing plain file; false when it cannot be had.
bool fileSize(std::u16string_view path, uint64_t& bytes);
bool isDirectory(std::u16string_view path);
// Creates one directory (mode 0775 less the umask); false if it exists.
bool makeDirectory(std::u16string_view path);
bool deleteFile(std::u16string_view path);

// Flushes the stream and has the system write the file's data to the disk,
// so that it survives a crash or a power cut.
bool syncFile(std::FILE* file);
// The same for the folder that holds `path`, so that the name a rename or a
// create gave a file there survives too.
bool syncParentDirectory(std::u16string_view path);

// Renames `from` to `to` in one atomic step. With `replace`, an existing file
// at `to` is replaced, and readers see the old file or the new one, never
// neither. Without it, an existing `to` makes the move fail.
bool moveFile(std::u16string_view from, std::u16string_view to, bool replace);

// Drive types numbered as Windows numbers them.
enum class DriveType : uint32_t {
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

// The drive type of the file system holding `root` (a drive root such as
// "C:\" or a share such as "\\server\share\"); NoRootDir when it does not
// exist. Shares are always Remote.
DriveType driveType(std::u16string_view root);

// The mapping behind driveType(): file-system magic number (statfs f_type)
// and the removable flag of its block device.
DriveType driveTypeOf(uint64_t fsMagic, bool removableDevice);

}  // namespace plat
