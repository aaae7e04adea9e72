#pragma once
// The request and reply frames of one device-I/O control call, shared by the
// client (DeviceHandle) and the serving side (in-process and socket).
// Little-endian; a request is the header, the input bytes, then the data
// bytes of an in-direct call; a reply is the header and the returned bytes.
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "plat/devio.h"

namespace plat {

// One way of carrying frames to a device.
class DeviceChannel {
public:
    virtual ~DeviceChannel() = default;
    // Sends `request` and receives its reply; returns kSuccess or a transport
    // error (kDeviceNotConnected, kSemTimeout, kInvalidData).
    virtual uint32_t Transact(std::span<const uint8_t> request, std::vector<uint8_t>& reply) = 0;
};

}  // namespace plat

namespace plat::devio {

static_assert(std::endian::native == std::endian::little, "frames are copied as little-endian records");

inline constexpr uint32_t kRequestMagic = 0x4F49564Eu;  // "NVIO"
inline constexpr uint32_t kReplyMagic = 0x5249564Eu;    // "NVIR"
inline constexpr uint16_t kVersion = 1;

#pragma pack(push, 1)
struct RequestHeader {
    uint32_t magic;
    uint16_t version;
    uint16_t reserved;
    uint32_t sequence;
    uint32_t code;
    uint32_t inputBytes;
    uint32_t dataBytes;       // in-direct calls only
    uint32_t outputCapacity;  // 0 for in-direct calls
};
struct ReplyHeader {
    uint32_t magic;
    uint32_t sequence;
    uint32_t error;
    uint32_t bytesReturned;
};
#pragma pack(pop)
static_assert(sizeof(RequestHeader) == 28);
static_assert(sizeof(ReplyHeader) == 16);

inline constexpr std::size_t kMaxRequestBytes = sizeof(RequestHeader) + 2 * std::size_t(kMaxIoControlBytes);
inline constexpr std::size_t kMaxReplyBytes = sizeof(ReplyHeader) + kMaxIoControlBytes;

std::vector<uint8_t> EncodeRequest(uint32_t sequence, uint32_t code, std::span<const uint8_t> input,
                                   std::span<const uint8_t> data, uint32_t outputCapacity);

// Serves one request; false when the request is malformed (the connection
// is then dropped, since nothing in it can be trusted any more).
bool ServeRequest(DeviceHandler& handler, std::span<const uint8_t> request, std::vector<uint8_t>& reply);

// Checks a reply against the request it answers. On success `error` is the
// device's answer and `payload` the returned bytes; false when the reply
// breaks the protocol.
bool DecodeReply(std::span<const uint8_t> reply, uint32_t sequence, uint32_t code,
                 uint32_t outputCapacity, uint32_t& error, std::span<const uint8_t>& payload);

std::unique_ptr<DeviceChannel> OpenInProcessChannel(const std::string& name, bool* found);
std::unique_ptr<DeviceChannel> OpenSocketChannel(const std::string& name, uint32_t* error);

}  // namespace plat::devio

