#include "plat/tcp.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "proc_file.h"

namespace plat {

namespace {

uint32_t SocketError(int error) {
    switch (error) {
    case 0: return sockerr::kSuccess;
    case EACCES:
    case EPERM: return sockerr::kAccessDenied;
    case EINVAL: return sockerr::kInvalidArgument;
    case EMFILE:
    case ENFILE: return sockerr::kTooManySockets;
    case EAGAIN:
    case EINPROGRESS: return sockerr::kWouldBlock;
    case EADDRINUSE: return sockerr::kAddressInUse;
    case EADDRNOTAVAIL: return sockerr::kAddressNotAvailable;
    case ECONNABORTED: return sockerr::kConnectionAborted;
    case ECONNRESET:
    case EPIPE: return sockerr::kConnectionReset;
    case ENOTCONN: return sockerr::kNotConnected;
    case ESHUTDOWN: return sockerr::kShutDown;
    case ETIMEDOUT: return sockerr::kTimedOut;
    case ECONNREFUSED: return sockerr::kConnectionRefused;
    default: return sockerr::kOther;
    }
}

bool MakeAddress(const std::string& text, uint16_t port, sockaddr_in& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    return IsIPv4Address(text) && inet_pton(AF_INET, text.c_str(), &addr.sin_addr) == 1;
}

std::string AddressText(const in_addr& addr) {
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &addr, text, sizeof text) ? text : "";
}

// The local end of a stream carries small request and answer messages:
// each goes out at once rather than waiting to be merged with the next.
void SendPromptly(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

bool IsIPv4Address(const std::string& text) {
    in_addr addr{};
    return !text.empty() && text.size() <= 15 && inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

bool IsLoopbackAddress(const std::string& text) {
    in_addr addr{};
    return IsIPv4Address(text) && inet_pton(AF_INET, text.c_str(), &addr) == 1 &&
           (ntohl(addr.s_addr) >> 24) == 127;
}

std::string HostAddress() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return {};
    const std::string text = AddressText(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    freeaddrinfo(found);
    return text;
}

bool IsAccountOfThisStack(uint32_t uid) {
    if (uid == geteuid() || uid == 0) return true;
    passwd entry{}, *found = nullptr;
    std::vector<char> text(16384);
    if (getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || !found) return false;
    if (found->pw_gid == getegid()) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(std::size_t(count));
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(std::size_t(count));
    return std::find(groups.begin(), groups.end(), getegid()) != groups.end();
}

TcpSocket::TcpSocket(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}

// /proc/net/tcp lists every IPv4 socket of the machine with its two ends
// ("0100007F:1F40": the address as the 32-bit word in memory, the port) and
// its owner's uid. The other end of this connection is the socket whose own
// end is our peer and whose peer is our own end.
std::optional<uint32_t> TcpSocket::LocalPeerAccount() const {
    sockaddr_in own{}, peer{};
    socklen_t ownLength = sizeof own, peerLength = sizeof peer;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
        getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return std::nullopt;
    auto end = [](const sockaddr_in& a) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X:%04X", unsigned(a.sin_addr.s_addr), unsigned(ntohs(a.sin_port)));
        return std::string(text);
    };
    const std::string wantedLocal = end(peer), wantedRemote = end(own);
    std::string text;
    if (!detail::readProcFile("/proc/net/tcp", text)) return std::nullopt;
    std::istringstream table(text);
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        char local[32], remote[32];
        unsigned uid;
        // sl: local remote st tx:rx tr:when retransmits uid ...
        if (std::sscanf(line.c_str(), " %*u: %31s %31s %*x %*s %*s %*x %u", local, remote, &uid) == 3 &&
            wantedLocal == local && wantedRemote == remote)
            return uid;
    }
    return std::nullopt;
}

TcpSocket::~TcpSocket() { close(fd_); }

bool TcpSocket::Fail(uint32_t error) {
    lastError_ = error;
    return false;
}

std::unique_ptr<TcpSocket> TcpSocket::Connect(const std::string& address, uint16_t port, uint32_t timeoutMs,
                                              uint32_t* error) {
    auto fail = [error](uint32_t code) {
        if (error) *error = code;
        return nullptr;
    };
    sockaddr_in addr;
    if (!MakeAddress(address, port, addr)) return fail(sockerr::kInvalidArgument);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(SocketError(errno));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            const uint32_t code = SocketError(errno);
            close(fd);
            return fail(code);
        }
        pollfd p{fd, POLLOUT, 0};
        int result;
        do result = poll(&p, 1, int(timeoutMs));
        while (result < 0 && errno == EINTR);
        int pending = 0;
        socklen_t length = sizeof pending;
        if (result == 0) pending = ETIMEDOUT;
        else if (result < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
        if (pending != 0) {
            close(fd);
            return fail(SocketError(pending));
        }
    }
    SendPromptly(fd);
    if (error) *error = sockerr::kSuccess;
    return std::unique_ptr<TcpSocket>(new TcpSocket(fd, address));
}

bool TcpSocket::Send(std::span<const uint8_t> bytes, std::size_t* sent) {
    *sent = 0;
    if (bytes.empty()) return true;
    ssize_t n;
    do n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(SocketError(errno));
    *sent = std::size_t(n);
    return true;
}

bool TcpSocket::Receive(std::span<uint8_t> out, std::size_t* got) {
    *got = 0;
    if (out.empty()) return true;
    ssize_t n;
    do n = recv(fd_, out.data(), out.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n == 0) return Fail(sockerr::kConnectionReset);
    if (n < 0) return Fail(SocketError(errno));
    *got = std::size_t(n);
    return true;
}

bool TcpSocket::WaitReadable(uint32_t ms) {
    pollfd p{fd_, POLLIN, 0};
    int result;
    do result = poll(&p, 1, int(ms));
    while (result < 0 && errno == EINTR);
    return result > 0;
}

TcpListener::TcpListener(int fd, std::string address, uint16_t port)
    : fd_(fd), address_(std::move(address)), port_(port) {}

TcpListener::~TcpListener() { close(fd_); }

std::unique_ptr<TcpListener> TcpListener::Listen(const std::string& address, uint16_t port, uint32_t* error,
                                                 const char** step) {
    int fd = -1;
    auto fail = [&](const char* what, int code) {
        if (error) *error = SocketError(code);
        if (step) *step = what;
        if (fd >= 0) close(fd);
        return nullptr;
    };
    sockaddr_in addr;
    if (!MakeAddress(address, port, addr)) return fail("bind", EINVAL);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket", errno);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail("ioctlsocket", errno);
    // A server started again soon after it stopped finds its port in
    // TIME_WAIT; that must not keep it from listening.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail("bind", errno);
    if (listen(fd, 1) != 0) return fail("listen", errno);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return fail("bind", errno);
    if (error) *error = sockerr::kSuccess;
    return std::unique_ptr<TcpListener>(new TcpListener(fd, AddressText(bound.sin_addr), ntohs(bound.sin_port)));
}

std::unique_ptr<TcpSocket> TcpListener::Accept() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd;
    do fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        lastError_ = SocketError(errno);
        return nullptr;
    }
    lastError_ = sockerr::kSuccess;
    SendPromptly(fd);
    return std::unique_ptr<TcpSocket>(new TcpSocket(fd, AddressText(peer.sin_addr)));
}

}  // namespace plat
