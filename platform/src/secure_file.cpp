#include "plat/secure_file.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

bool randomBytes(uint8_t* out, std::size_t length) {
    while (length > 0) {
        const ssize_t got = getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

namespace {

bool WriteAll(int fd, const uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void SyncDirectory(const std::filesystem::path& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// An unnamed file in the target's folder, so that a process killed before it
// links the file into place leaves nothing behind; where the file system has
// no unnamed files, a named temporary as before.
struct Temporary {
    int fd = -1;
    std::string name;  // empty for an unnamed file
};

Temporary MakeTemporary(const std::filesystem::path& dir, const std::filesystem::path& target, mode_t mode) {
    Temporary t;
    t.fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (t.fd >= 0) return t;
    t.name = (dir / (target.filename().string() + ".XXXXXX")).string();
    t.fd = mkostemp(t.name.data(), O_CLOEXEC);
    return t;
}

bool LinkIntoPlace(const Temporary& t, const std::string& path) {
    if (!t.name.empty()) return link(t.name.c_str(), path.c_str()) == 0;
    const std::string self = "/proc/self/fd/" + std::to_string(t.fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

CreateResult createFileExclusive(const std::string& path, const uint8_t* data, std::size_t length) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(dir, ec);

    // The stack's group may read the keys, nobody else.
    constexpr mode_t kMode = 0640;
    const Temporary temp = MakeTemporary(dir, target, kMode);
    if (temp.fd < 0) return CreateResult::Failed;
    const bool written = fchmod(temp.fd, kMode) == 0 && WriteAll(temp.fd, data, length) && fsync(temp.fd) == 0;
    CreateResult result = CreateResult::Failed;
    if (written) {
        if (LinkIntoPlace(temp, path)) {
            result = CreateResult::Created;
            SyncDirectory(dir);
        } else if (errno == EEXIST) {
            result = CreateResult::AlreadyExists;
        }
    }
    close(temp.fd);
    if (!temp.name.empty()) unlink(temp.name.c_str());
    return result;
}

}  // namespace plat
