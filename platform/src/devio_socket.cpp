#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "devio_wire.h"
#include "plat/clock.h"
#include "plat/log.h"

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

// A device folder that the accounts of one group share: this process's
// group may use it, other accounts may not even enter it. Whoever owns it
// (its administrator) does not matter.
bool IsGroupFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_gid == getegid() && (st.st_mode & S_IRWXG) == S_IRWXG &&
           (st.st_mode & S_IRWXO) == 0;
}

bool IsGroupFolder(const std::string& dir) {
    struct stat st{};
    return stat(dir.c_str(), &st) == 0 && IsGroupFolder(st);
}

// The other end is a process of this account, or, in a folder the stack's
// group shares, a process running with that group.
bool PeerMayUse(int fd, bool groupFolder) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           (cred.uid == geteuid() || (groupFolder && cred.gid == getegid()));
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
    if (!PeerMayUse(fd, IsGroupFolder(DeviceDirectory()))) {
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
    bool groupFolder = false;  // the endpoint serves the stack's group too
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

// While the process is out of file descriptors or threads, the acceptor
// waits this long before it tries again instead of spinning on a listening
// socket that stays readable.
constexpr int kBackOffMs = 100;
// How often a blocked send looks at the clock.
constexpr int kSendPollMs = 10;

bool Wait(int fd, int wakeFd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        int r = poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        return r > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
    }
}

// Sends one reply without ever blocking for good: a peer that leaves its
// replies unread for kSendTimeoutMs (on the platform clock) is dropped, and
// a stopping server never waits for it.
bool SendReply(int fd, int wakeFd, std::span<const uint8_t> reply) {
    const uint32_t start = tickCount();
    for (;;) {
        ssize_t n = send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == ssize_t(reply.size())) return true;
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
        pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        int r = poll(p, 2, kSendPollMs);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && (p[1].revents & POLLIN)) return false;
        if (r > 0 && (p[0].revents & (POLLERR | POLLHUP))) return false;
        if (tickCount() - start >= DeviceServer::kSendTimeoutMs) return false;
    }
}

void Serve(int fd, int wakeFd, DeviceHandler& handler, std::atomic<bool>& done) {
    std::vector<uint8_t> request, reply;
    while (Wait(fd, wakeFd)) {
        ssize_t n = ReceiveMessage(fd, request, devio::kMaxRequestBytes);
        if (n <= 0) break;
        if (!devio::ServeRequest(handler, request, reply)) break;
        if (!SendReply(fd, wakeFd, reply)) break;
    }
    shutdown(fd, SHUT_RDWR);
    done = true;
}

// Joins and closes the connections whose peers have gone; returns how many
// are left.
std::size_t Reap(DeviceServer::State& s) {
    std::lock_guard guard(s.lock);
    for (auto it = s.connections.begin(); it != s.connections.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        close(it->fd);
        it = s.connections.erase(it);
    }
    return s.connections.size();
}

// Waits kBackOffMs or until the server stops; false when it stops.
bool BackOff(int wakeFd) {
    pollfd p{wakeFd, POLLIN, 0};
    int r;
    do r = poll(&p, 1, kBackOffMs);
    while (r < 0 && errno == EINTR);
    return r == 0;
}

// Serves `fd` on a thread of its own; false (the peer dropped) when no
// thread can be started.
bool AddConnection(DeviceServer::State& s, int fd, DeviceHandler& handler) {
    std::lock_guard guard(s.lock);
    auto& c = s.connections.emplace_back();
    c.fd = fd;
    try {
        c.thread = std::thread(Serve, fd, s.wakeFd, std::ref(handler), std::ref(c.done));
        return true;
    } catch (const std::system_error&) {
        s.connections.pop_back();
        close(fd);
        return false;
    }
}

void Accept(DeviceServer::State& s, const std::shared_ptr<DeviceHandler>& handler) {
    bool reportedLimit = false;
    while (Wait(s.listenFd, s.wakeFd)) {
        // Finished connections go first: their descriptors may be the very
        // ones accept() needs.
        const std::size_t live = Reap(s);
        int fd = accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (!reportedLimit)
                    log(kLogModuleServices, kLogWarning,
                        std::string("Device server: cannot accept a connection: ") + std::strerror(errno));
                reportedLimit = true;
                if (!BackOff(s.wakeFd)) return;
            }
            continue;
        }
        if (!PeerMayUse(fd, s.groupFolder) || live >= DeviceServer::kMaxConnections) {
            close(fd);  // the peer's first call reports "device not connected"
            continue;
        }
        if (!AddConnection(s, fd, *handler)) {
            if (!reportedLimit)
                log(kLogModuleServices, kLogWarning, "Device server: no thread for a new connection; refused");
            reportedLimit = true;
            if (!BackOff(s.wakeFd)) return;
            continue;
        }
        reportedLimit = false;
    }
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
    if (!S_ISDIR(st.st_mode) || (st.st_uid != geteuid() && !IsGroupFolder(st))) {
        if (why) *why = dir + " is not a directory of this user nor one its group shares";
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
    // The socket file gets the umask's mode from bind(); only this user, or
    // in a folder the stack's group shares that group, may connect, whatever
    // the umask.
    st->groupFolder = IsGroupFolder(path_.substr(0, path_.rfind('/')));
    if (chmod(path_.c_str(), st->groupFolder ? 0660 : 0600) != 0) {
        if (why) *why = path_ + ": " + std::strerror(errno);
        unlink(path_.c_str());
        return false;
    }
    if (listen(st->listenFd, 16) != 0) {
        if (why) *why = std::string("listen: ") + std::strerror(errno);
        unlink(path_.c_str());
        return false;
    }
    State* s = st.get();
    std::shared_ptr<DeviceHandler> handler = handler_;
    try {
        st->acceptor = std::thread([s, handler] { Accept(*s, handler); });
    } catch (const std::system_error& e) {
        if (why) *why = std::string("no thread for the server: ") + e.what();
        unlink(path_.c_str());
        return false;
    }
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
