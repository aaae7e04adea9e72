#pragma once
// TCP over IPv4 for the remote sensor server and its clients.
//
// Every socket is non-blocking: a call that would have to wait returns
// `kWouldBlock` at once, and the caller decides how long to keep trying,
// through the platform clock (plat/clock.h), so that tests with a manual
// clock see a silent peer time out without waiting for it.
//
// Errors are the socket error numbers the stack traces (the Windows
// socket codes: 10035 would block, 10054 reset by the peer, ...).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace plat {

namespace sockerr {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kAccessDenied = 10013;
inline constexpr uint32_t kInvalidArgument = 10022;
inline constexpr uint32_t kTooManySockets = 10024;
inline constexpr uint32_t kWouldBlock = 10035;
inline constexpr uint32_t kAddressInUse = 10048;
inline constexpr uint32_t kAddressNotAvailable = 10049;
inline constexpr uint32_t kConnectionAborted = 10053;
inline constexpr uint32_t kConnectionReset = 10054;
inline constexpr uint32_t kNotConnected = 10057;
inline constexpr uint32_t kShutDown = 10058;
inline constexpr uint32_t kTimedOut = 10060;
inline constexpr uint32_t kConnectionRefused = 10061;
inline constexpr uint32_t kOther = 10000;  // anything not named above
}  // namespace sockerr

// The loopback address, the default of every listener.
inline constexpr char kLoopbackAddress[] = "127.0.0.1";

// "a.b.c.d" and nothing else: names are not resolved.
bool IsIPv4Address(const std::string& text);
bool IsLoopbackAddress(const std::string& text);
// Whether a process of account `uid` on this machine may speak for the stack
// of this process: this process's own account, the administrator, or an
// account of the group this process runs with (the stack's group where
// several accounts share one sensor).
bool IsAccountOfThisStack(uint32_t uid);
// The first IPv4 address of this host's name, for showing; empty when the
// name does not resolve.
std::string HostAddress();

class TcpSocket {
public:
    // Connects to `address`:`port`, waiting at most `timeoutMs` of real time
    // (a client of another machine's server keeps its own time). Null on
    // failure with the reason in `error`.
    static std::unique_ptr<TcpSocket> Connect(const std::string& address, uint16_t port, uint32_t timeoutMs,
                                              uint32_t* error);
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Sends what the socket takes now (`*sent`, possibly fewer bytes than
    // given). False on failure: kWouldBlock when it takes none.
    bool Send(std::span<const uint8_t> bytes, std::size_t* sent);
    // Takes what has arrived, at most `out.size()` bytes. False on failure:
    // kWouldBlock when nothing is there, kConnectionReset when the peer has
    // closed its end (a read of 0 bytes is never a success).
    bool Receive(std::span<uint8_t> out, std::size_t* got);
    // Waits up to `ms` of real time for bytes or the peer's close (clients
    // only: the server side waits through the platform clock).
    bool WaitReadable(uint32_t ms);

    const std::string& peerAddress() const { return peer_; }
    uint32_t LastError() const { return lastError_; }

    // For a peer on this machine: the account whose socket is the other end
    // of this connection, from the system's socket table. nullopt when the
    // other end is not a socket of this machine.
    std::optional<uint32_t> LocalPeerAccount() const;

private:
    friend class TcpListener;
    TcpSocket(int fd, std::string peer);
    bool Fail(uint32_t error);

    int fd_;
    std::string peer_;
    uint32_t lastError_ = 0;
};

class TcpListener {
public:
    // Listens on `address` ("0.0.0.0" for every local address) and `port`
    // (0: one the system picks) with a backlog of one. Null on failure,
    // with the reason in `error` and the step that failed in `step`
    // ("socket", "ioctlsocket", "bind", "listen").
    static std::unique_ptr<TcpListener> Listen(const std::string& address, uint16_t port, uint32_t* error,
                                               const char** step = nullptr);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // A waiting client, without waiting: null with LastError() kWouldBlock
    // when none is there.
    std::unique_ptr<TcpSocket> Accept();

    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    uint32_t LastError() const { return lastError_; }

private:
    TcpListener(int fd, std::string address, uint16_t port);

    int fd_;
    std::string address_;
    uint16_t port_;
    uint32_t lastError_ = 0;
};

}  // namespace plat
