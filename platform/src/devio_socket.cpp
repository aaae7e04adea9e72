#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "devio_wire.h"

namespace plat {
namespace {

// A reply later than this means the server is hung; the handle gives up.
constexpr int kReplyTimeoutMs = 2000;

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsOwnUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == geteuid();
}

// Receives one whole message of at most `limit` bytes; a longer one is an error.
ssize_t ReceiveMessage(int fd, std::vector<uint8_t>& buf, std::size_t limit) {
    buf.resize(limit + 1);
    ssize_t n;
    do n = recv(fd, buf.data(), buf.size(), MSG_TRUNC);
    while (n < 0 && errno == EINTR);
    if (n > 0 && std::size_t(n) > limit) return -2;
    buf.resize(n > 0 ? std::size_t(n) : 0);
    return n;
}

class SocketChannel final : public DeviceChannel {
public:
    explicit SocketChannel(int fd) : fd_(fd) {}
    ~SocketChannel() override { close(fd_); }

    uint32_t Transact(std::span<const uint8_t> request, std::vector<uint8_t>& reply) override {
        ssize_t sent;
        do sent = send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        if (sent != ssize_t(request.size())) return deverr::kDeviceNotConnected;
        pollfd p{fd_, POLLIN, 0};
        int r;
        do r = poll(&p, 1, kReplyTimeoutMs);
        while (r < 0 && errno == EINTR);
        if (r == 0) return deverr::kSemTimeout;
        if (r < 0) return deverr::kDeviceNotConnected;
        ssize_t n = ReceiveMessage(fd_, reply, devio::kMaxReplyBytes);
        if (n == -2) return deverr::kInvalidData;
        if (n <= 0) return deverr::kDeviceNotConnected;
        return deverr::kSuccess;
    }

private:
    int fd_;
};

}  // namespace

namespace devio {

std::unique_ptr<DeviceChannel> OpenSocketChannel(const std::string& name, uint32_t* error) {
    sockaddr_un addr;
    if (!MakeAddress(DeviceDirectory() + "/" + name, addr)) {
        *error = deverr::kFileNotFound;
        return nullptr;
    }
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = deverr::kGenFailure;
        return nullptr;
    }
    int r;
    do r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (r < 0 && errno == EINTR);
    if (r != 0) {
        *error = errno == EACCES || errno == EPERM ? deverr::kAccessDenied : deverr::kFileNotFound;
        close(fd);
        return nullptr;
    }
    if (!PeerIsOwnUser(fd)) {
        *error = deverr::kAccessDenied;
        close(fd);
        return nullptr;
    }
    return std::make_unique<SocketChannel>(fd);
}

}  // namespace devio

struct DeviceServer::State {
    int listenFd = -1;
    int wakeFd = -1;
    std::thread acceptor;
    std::mutex lock;
    struct Connection {
        int fd;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Connection> connections;

    ~State() {
        if (listenFd >= 0) close(listenFd);
        if (wakeFd >= 0) close(wakeFd);
    }
};

namespace {

bool Wait(int fd, int wakeFd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        int r = poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        return r > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
    }
}

void Serve(int fd, int wakeFd, DeviceHandler& handler, std::atomic<bool>& done) {
    std::vector<uint8_t> request, reply;
    while (Wait(fd, wakeFd)) {
        ssize_t n = ReceiveMessage(fd, request, devio::kMaxRequestBytes);
        if (n <= 0) break;
        if (!devio::ServeRequest(handler, request, reply)) break;
        if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != ssize_t(reply.size())) break;
    }
    shutdown(fd, SHUT_RDWR);
    done = true;
}

bool PrepareDirectory(const std::string& dir, std::string* why) {
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0) {
        // Create missing parents with the same private mode.
        for (std::size_t i = 1; i <= dir.size(); ++i) {
            if (i != dir.size() && dir[i] != '/') continue;
            std::string part = dir.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                if (why) *why = "cannot create " + part + ": " + std::strerror(errno);
                return false;
            }
        }
        if (stat(dir.c_str(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        if (why) *why = dir + " is not a directory of this user";
        return false;
    }
    return true;
}

}  // namespace

DeviceServer::DeviceServer(std::u16string_view deviceName, std::shared_ptr<DeviceHandler> handler)
    : handler_(std::move(handler)) {
    const std::string name = DeviceEndpointName(deviceName);
    if (!name.empty()) path_ = DeviceDirectory() + "/" + name;
}

DeviceServer::~DeviceServer() { Stop(); }

bool DeviceServer::running() const { return state_ != nullptr; }

bool DeviceServer::Start(std::string* why) {
    if (state_) return true;
    sockaddr_un addr;
    if (path_.empty() || !handler_ || !MakeAddress(path_, addr)) {
        if (why) *why = "not a usable device name";
        return false;
    }
    if (!PrepareDirectory(path_.substr(0, path_.rfind('/')), why)) return false;

    auto st = std::make_unique<State>();
    st->listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    st->wakeFd = eventfd(0, EFD_CLOEXEC);
    if (st->listenFd < 0 || st->wakeFd < 0) {
        if (why) *why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (bind(st->listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // A leftover endpoint of a server that died refuses connections: replace it.
        int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        bool live = probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) close(probe);
        struct stat lst{};
        if (live || lstat(path_.c_str(), &lst) != 0 || !S_ISSOCK(lst.st_mode) || unlink(path_.c_str()) != 0 ||
            bind(st->listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            if (why) *why = path_ + (live ? " is served by another process" : " cannot be created");
            return false;
        }
    }
    if (listen(st->listenFd, 16) != 0) {
        if (why) *why = std::string("listen: ") + std::strerror(errno);
        unlink(path_.c_str());
        return false;
    }
    State* s = st.get();
    std::shared_ptr<DeviceHandler> handler = handler_;
    st->acceptor = std::thread([s, handler] {
        while (Wait(s->listenFd, s->wakeFd)) {
            int fd = accept4(s->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (!PeerIsOwnUser(fd)) {
                close(fd);
                continue;
            }
            std::lock_guard guard(s->lock);
            for (auto it = s->connections.begin(); it != s->connections.end();) {
                if (!it->done) { ++it; continue; }
                it->thread.join();
                close(it->fd);
                it = s->connections.erase(it);
            }
            auto& c = s->connections.emplace_back();
            c.fd = fd;
            c.thread = std::thread(Serve, fd, s->wakeFd, std::ref(*handler), std::ref(c.done));
        }
    });
    state_ = std::move(st);
    return true;
}

void DeviceServer::Stop() {
    if (!state_) return;
    // Remove the endpoint first, so no new peer connects while we wind down.
    unlink(path_.c_str());
    const uint64_t one = 1;
    // One write cannot overflow the eventfd counter, so it cannot fail.
    [[maybe_unused]] ssize_t woke = write(state_->wakeFd, &one, sizeof one);
    state_->acceptor.join();
    for (auto& c : state_->connections) {
        c.thread.join();
        close(c.fd);
    }
    state_.reset();
}

}  // namespace plat
