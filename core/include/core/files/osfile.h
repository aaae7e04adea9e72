#pragma once
// The file and directory operations the stack needs (database files,
// data-collection files, capture files), by wide Windows-form paths that the
// platform's path mapper turns into paths of this machine. One object holds at
// most one open file. Results are 1 for success and 0 for failure unless said
// otherwise. Not thread-safe: an object belongs to one thread at a time.
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Origins of QVSeek.
enum : int32_t { QV_SEEK_SET = 0, QV_SEEK_CUR = 1, QV_SEEK_END = 2 };

// Buffer sizes, in characters with the NUL, of the path parts that
// QVSplitPath writes and QVMakePath reads and writes.
inline constexpr uint32_t QV_MAX_PATH = 260;
inline constexpr uint32_t QV_MAX_DRIVE = 3;
inline constexpr uint32_t QV_MAX_DIR = 256;
inline constexpr uint32_t QV_MAX_FNAME = 256;
inline constexpr uint32_t QV_MAX_EXT = 256;

// Drive types of QVGetDriveType.
enum : uint32_t {
    QV_DRIVE_UNKNOWN = 0,
    QV_DRIVE_NO_ROOT_DIR = 1,
    QV_DRIVE_REMOVABLE = 2,
    QV_DRIVE_FIXED = 3,
    QV_DRIVE_REMOTE = 4,
    QV_DRIVE_CDROM = 5,
    QV_DRIVE_RAMDISK = 6,
};

class CQVOSFile {
public:
    CQVOSFile();
    virtual ~CQVOSFile();  // closes an open file
    CQVOSFile(const CQVOSFile&) = delete;
    CQVOSFile& operator=(const CQVOSFile&) = delete;

    // Binary, for writing (created or truncated) when `write` is set, else for
    // reading. A file still open is closed first. On failure the current path
    // becomes empty.
    virtual int32_t QVOpen(const char16_t* path, int32_t write);
    // 0 when no file is open or the close fails.
    virtual int32_t QVClose();
    // Element counts; 0 without an open file.
    virtual std::size_t QVWrite(const void* buffer, std::size_t elementSize, std::size_t count);
    virtual std::size_t QVRead(void* buffer, std::size_t elementSize, std::size_t count);
    virtual int32_t QVSeek(int64_t offset, int32_t origin);
    virtual int32_t QVRewind();
    // 1 when a file or directory exists at the path.
    virtual int32_t QVFileExists(const char16_t* path);
    // One atomic rename: with `replace`, an existing file at the new path is
    // replaced without ever leaving neither file; without it the move fails.
    virtual int32_t QVMoveFile(const char16_t* newPath, const char16_t* oldPath, int32_t replace);
    virtual int32_t QVDeleteFile(const char16_t* path);
    // Creates every missing directory of the path. A drive ("C:"), a share
    // ("\\server\share") or the root "/" is taken to exist; in a relative
    // path every component is created when missing.
    virtual int32_t QVCreateDirectoryPath(const char16_t* path);
    virtual int32_t QVCreateDirectoryPath(const char* path);
    virtual int32_t QVIsDirectory(const char16_t* path);
    // Splits as the C run time does: drive "X:", directory with its trailing
    // separator, name, extension with its dot. Each output may be NULL and
    // must otherwise hold the QV_MAX_* size of its part. A part that does not
    // fit fails the call with every output empty.
    virtual int32_t QVSplitPath(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* name,
                                char16_t* ext);
    // Joins parts into `out` (QV_MAX_PATH characters); a result that does not
    // fit fails with `out` empty.
    virtual int32_t QVMakePath(char16_t* out, const char16_t* drive, const char16_t* dir, const char16_t* name,
                               const char16_t* ext);
    // The QV_DRIVE_* type of the path's root.
    virtual uint32_t QVGetDriveType(const char16_t* path);

    // The path of the open file; empty when none is open.
    const char16_t* QVGetCurrentPath() const { return m_szPath; }

private:
    char16_t m_szPath[QV_MAX_PATH];
    std::FILE* m_pFile = nullptr;
};
