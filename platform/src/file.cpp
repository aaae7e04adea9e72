#include "plat/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "plat/path.h"

namespace plat {
namespace {

bool mapped(std::u16string_view path, std::string& out) {
    MappedPath m;
    if (!mapPath(path, m)) return false;
    out = std::move(m.native);
    return true;
}

// File-system magic numbers (statfs f_type) of the kinds that are not fixed disks.
constexpr uint64_t kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42,
                   kFuse = 0x65735546, kCoda = 0x73757245, kAfs = 0x5346414F, kNineP = 0x01021997,
                   kIso9660 = 0x9660, kUdf = 0x15013346, kTmpfs = 0x01021994, kRamfs = 0x858458F6;

bool readsOne(const std::string& file) {
    std::ifstream in(file);
    char c = 0;
    return in.get(c) && c == '1';
}

// A partition reports removability on its parent disk.
bool removableDevice(dev_t dev) {
    std::string base = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    return readsOne(base + "/removable") || readsOne(base + "/../removable");
}

}  // namespace

std::FILE* openFile(std::u16string_view path, const char* mode, unsigned createMode) {
    std::string p;
    if (!mode || !mapped(path, p)) return nullptr;
    const std::string_view m(mode);
    const bool update = m.find('+') != std::string_view::npos;
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (m.empty() ? '?' : m[0]) {
        case 'r': flags |= update ? O_RDWR : O_RDONLY; break;
        case 'w': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: errno = EINVAL; return nullptr;
    }
    // Opened without waiting, and only when it is a plain file: a named pipe
    // or a device at the path would block the opening thread, for good when
    // nobody comes to its other end.
    const int fd = ::open(p.c_str(), flags, createMode & 0777);
    if (fd < 0) return nullptr;
    struct stat st;
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) ::close(fd);
    return file;
}

bool fileSize(std::u16string_view path, uint64_t& bytes) {
    std::string p;
    struct stat st;
    if (!mapped(path, p) || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bytes = static_cast<uint64_t>(st.st_size);
    return true;
}

std::FILE* createFreshFile(std::u16string_view path, std::u16string_view model, unsigned mode) {
    std::string p, m;
    if (!mapped(path, p)) return nullptr;
    struct stat modelStat;
    const bool withModel = mapped(model, m) && ::stat(m.c_str(), &modelStat) == 0 && S_ISREG(modelStat.st_mode);
    // Removing a link removes the link, not what it names; a name that cannot
    // be removed (a sticky folder, another account's file) fails the create.
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) return nullptr;
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          withModel ? 0600 : mode & 0777);
    if (fd < 0) return nullptr;
    if (withModel) {
        // The group first: a change of owner or group may clear set-id bits.
        if (::fchown(fd, static_cast<uid_t>(-1), modelStat.st_gid) != 0 && errno != EPERM) {
            ::close(fd);
            ::unlink(p.c_str());
            return nullptr;
        }
        ::fchmod(fd, modelStat.st_mode & 07777);
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(p.c_str());
    }
    return file;
}

bool pathExists(std::u16string_view path) {
    std::string p;
    struct stat st;
    return mapped(path, p) && ::stat(p.c_str(), &st) == 0;
}

bool isDirectory(std::u16string_view path) {
    std::string p;
    struct stat st;
    return mapped(path, p) && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirectory(std::u16string_view path) {
    std::string p;
    return mapped(path, p) && ::mkdir(p.c_str(), 0775) == 0;
}

bool deleteFile(std::u16string_view path) {
    std::string p;
    return mapped(path, p) && ::unlink(p.c_str()) == 0;
}

bool syncFile(std::FILE* file) {
    if (!file || std::fflush(file) != 0) return false;
    while (::fsync(::fileno(file)) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool syncParentDirectory(std::u16string_view path) {
    std::string p;
    if (!mapped(path, p)) return false;
    const std::size_t slash = p.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool moveFile(std::u16string_view from, std::u16string_view to, bool replace) {
    std::string src, dst;
    if (!mapped(from, src) || !mapped(to, dst)) return false;
    if (replace) return ::rename(src.c_str(), dst.c_str()) == 0;
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without no-replace renames: a hard link fails on an
    // existing target just as atomically.
    if (::link(src.c_str(), dst.c_str()) != 0) return false;
    ::unlink(src.c_str());
    return true;
}

DriveType driveTypeOf(uint64_t fsMagic, bool removable) {
    switch (fsMagic) {
        case kNfs: case kSmb: case kCifs: case kSmb2: case kFuse: case kCoda: case kAfs: case kNineP:
            return DriveType::Remote;
        case kIso9660: case kUdf:
            return DriveType::CdRom;
        case kTmpfs: case kRamfs:
            return DriveType::RamDisk;
        default:
            return removable ? DriveType::Removable : DriveType::Fixed;
    }
}

DriveType driveType(std::u16string_view root) {
    MappedPath m;
    if (!mapPath(root, m)) return DriveType::NoRootDir;
    struct stat st;
    if (::stat(m.native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DriveType::NoRootDir;
    if (m.kind == PathKind::Unc) return DriveType::Remote;
    struct statfs fs;
    if (::statfs(m.native.c_str(), &fs) != 0) return DriveType::Unknown;
    return driveTypeOf(static_cast<uint64_t>(fs.f_type), removableDevice(st.st_dev));
}

}  // namespace plat
