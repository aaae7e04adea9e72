#pragma once
// Reads a file of /proc whole, with plain system calls: a process that ends
// while its file is read makes the read fail (ESRCH), which a stream would
// turn into an exception.
#include <cerrno>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace plat::detail {

inline bool readProcFile(const std::string& path, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buffer, std::size_t(n));
    const int error = errno;
    ::close(fd);
    errno = error;
    return n == 0;
}

}  // namespace plat::detail
