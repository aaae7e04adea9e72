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

}  // namespace

CreateResult createFileExclusive(const std::string& path, const uint8_t* data, std::size_t length) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(dir, ec);

    std::string temp = (dir / (target.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return CreateResult::Failed;
    // mkostemp makes 0600; the stack's group may read the keys, nobody else.
    const bool written = fchmod(fd, 0640) == 0 && WriteAll(fd, data, length) && fsync(fd) == 0;
    close(fd);
    CreateResult result = CreateResult::Failed;
    if (written) {
        if (link(temp.c_str(), path.c_str()) == 0) {
            result = CreateResult::Created;
            SyncDirectory(dir);
        } else if (errno == EEXIST) {
            result = CreateResult::AlreadyExists;
        }
    }
    unlink(temp.c_str());
    return result;
}

}  // namespace plat
