#pragma once
// Device I/O: our stand-in for opening a kernel driver's device by name and
// sending it device-I/O control codes.
//
// A device name "\\.\NAME" is served either in this process (a handler
// registered with `InProcessDevice`, used by unit tests) or by another
// process through an AF_UNIX SOCK_SEQPACKET endpoint NAME in the device
// directory (`DeviceServer`). Each open is one connection; any number of
// handles, from any number of processes, may share one device.
//
// Every control call is one request and one reply. The client trusts
// nothing it receives: the reply must carry the request's sequence number,
// its length must match its header, and it may never return more bytes
// than the caller's buffer holds. A socket endpoint must belong to the
// caller's own user, or, in a device folder that the caller's group shares
// (group-owned, group rwx, nothing for others), to a process of that group.
// A device that went away reports "device not connected" on every later call.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Error codes of device calls, with the values the stack knows from Windows.
namespace deverr {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kInvalidFunction = 1;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kInvalidData = 13;
inline constexpr uint32_t kNotReady = 21;
inline constexpr uint32_t kCrc = 23;
inline constexpr uint32_t kGenFailure = 31;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kSemTimeout = 121;
inline constexpr uint32_t kInsufficientBuffer = 122;
inline constexpr uint32_t kDeviceNotConnected = 1167;
}  // namespace deverr

// The transfer method is the low two bits of a control code. Buffered and
// out-direct calls return bytes in the output buffer; an in-direct call
// sends the output buffer's bytes to the device as data and returns none.
enum class IoMethod : uint8_t { Buffered = 0, InDirect = 1, OutDirect = 2, Neither = 3 };
constexpr IoMethod IoControlMethod(uint32_t code) { return IoMethod(code & 3u); }

// Largest input, data and output of one call.
inline constexpr uint32_t kMaxIoControlBytes = 65536;

class DeviceChannel;

class DeviceHandle {
public:
    // Opens "\\.\NAME" for reading and writing. On failure returns null and
    // sets `error`: kFileNotFound when no such device is present (or the name
    // is not a device name), kAccessDenied when the endpoint belongs to
    // another user.
    static std::unique_ptr<DeviceHandle> Open(std::u16string_view deviceName, uint32_t* error);

    ~DeviceHandle();
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // One control call; false on failure, with the reason in LastError().
    // `bytesReturned` (may be null) receives the number of output bytes
    // written, 0 on failure. Calls on one handle are serialised.
    bool IoControl(uint32_t code, const void* input, uint32_t inputBytes, void* output,
                   uint32_t outputBytes, uint32_t* bytesReturned);

    uint32_t LastError() const { return lastError_; }

private:
    explicit DeviceHandle(std::unique_ptr<DeviceChannel> channel);

    std::unique_ptr<DeviceChannel> channel_;
    uint32_t nextSequence_ = 1;
    uint32_t lastError_ = deverr::kSuccess;
};

// What serves a device. One call per request; calls may arrive from several
// threads at once (one per open handle), so an implementation locks its own
// state.
class DeviceHandler {
public:
    virtual ~DeviceHandler() = default;

    // `input` is the caller's input buffer; `data` the bytes of an in-direct
    // call (empty otherwise). Appends at most `outputCapacity` bytes to
    // `output` (more fails the call with kInsufficientBuffer) and returns
    // kSuccess or an error code.
    virtual uint32_t OnIoControl(uint32_t code, std::span<const uint8_t> input,
                                 std::span<const uint8_t> data, uint32_t outputCapacity,
                                 std::vector<uint8_t>& output) = 0;
};

// The directory of socket endpoints: NORVIK_DEVICE_DIR, else
// $XDG_RUNTIME_DIR/norvik-devices, else /tmp/norvik-devices-<uid>.
std::string DeviceDirectory();

// NAME of "\\.\NAME", or empty when the name is not a usable device name.
std::string DeviceEndpointName(std::u16string_view deviceName);

// Whether "\\.\NAME" has a socket endpoint in the device directory that
// nothing serves: what a server that died without stopping left behind. A
// device served in this process, or not through an endpoint, is never one.
bool IsUnservedEndpoint(std::u16string_view deviceName);

// Serves "\\.\NAME" inside this process while the object lives (plugged).
// Unplugging (or destruction) makes open handles report "device not
// connected" and new opens fail; no handler call is running once it returns.
class InProcessDevice {
public:
    InProcessDevice(std::u16string_view deviceName, std::shared_ptr<DeviceHandler> handler);
    ~InProcessDevice();
    InProcessDevice(const InProcessDevice&) = delete;
    InProcessDevice& operator=(const InProcessDevice&) = delete;

    // False when the name is not a device name or is already served here.
    bool Plug();
    void Unplug();
    bool plugged() const;

    struct Endpoint;

private:
    std::string name_;
    std::shared_ptr<DeviceHandler> handler_;
    std::shared_ptr<Endpoint> endpoint_;
};

// Serves "\\.\NAME" to other processes through its socket endpoint (mode
// 0600; 0660 in a device folder this process's group shares). Only peers of
// this process's own user, or of that group in such a folder, are served, at most
// kMaxConnections at once (a peer past that is closed at once); a peer that
// leaves a reply unread for kSendTimeoutMs of the platform clock is closed.
// Running out of descriptors or threads refuses peers, never ends the server.
class DeviceServer {
public:
    static constexpr std::size_t kMaxConnections = 32;
    static constexpr uint32_t kSendTimeoutMs = 2000;

    DeviceServer(std::u16string_view deviceName, std::shared_ptr<DeviceHandler> handler);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Creates the endpoint (and the device directory, mode 0700) and starts
    // serving. False with a reason when the name is bad, the endpoint is in
    // use by a live server, or the directory belongs to another user.
    bool Start(std::string* why);
    // Closes every connection and removes the endpoint (an unplug).
    void Stop();
    bool running() const;
    std::string endpointPath() const { return path_; }

    struct State;

private:
    std::string path_;
    std::shared_ptr<DeviceHandler> handler_;
    std::unique_ptr<State> state_;
};

}  // namespace plat
