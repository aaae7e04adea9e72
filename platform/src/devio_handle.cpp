#include <cstring>
#include <mutex>

#include "devio_wire.h"

namespace plat {

DeviceHandle::DeviceHandle(std::unique_ptr<DeviceChannel> channel) : channel_(std::move(channel)) {}
DeviceHandle::~DeviceHandle() = default;

std::unique_ptr<DeviceHandle> DeviceHandle::Open(std::u16string_view deviceName, uint32_t* error) {
    uint32_t dummy = 0;
    uint32_t& err = error ? *error : dummy;
    const std::string name = DeviceEndpointName(deviceName);
    if (name.empty()) {
        err = deverr::kFileNotFound;
        return nullptr;
    }
    bool found = false;
    std::unique_ptr<DeviceChannel> channel = devio::OpenInProcessChannel(name, &found);
    if (!found) channel = devio::OpenSocketChannel(name, &err);
    if (!channel) {
        if (found) err = deverr::kFileNotFound;
        return nullptr;
    }
    err = deverr::kSuccess;
    return std::unique_ptr<DeviceHandle>(new DeviceHandle(std::move(channel)));
}

bool DeviceHandle::IoControl(uint32_t code, const void* input, uint32_t inputBytes, void* output,
                             uint32_t outputBytes, uint32_t* bytesReturned) {
    if (bytesReturned) *bytesReturned = 0;
    const IoMethod method = IoControlMethod(code);
    if (method == IoMethod::Neither || inputBytes > kMaxIoControlBytes || outputBytes > kMaxIoControlBytes ||
        (inputBytes && !input) || (outputBytes && !output)) {
        lastError_ = deverr::kInvalidParameter;
        return false;
    }
    if (!channel_) {
        lastError_ = deverr::kDeviceNotConnected;
        return false;
    }
    const std::span<const uint8_t> in(static_cast<const uint8_t*>(input), inputBytes);
    std::span<const uint8_t> data;
    uint32_t capacity = outputBytes;
    if (method == IoMethod::InDirect) {
        data = {static_cast<const uint8_t*>(output), outputBytes};
        capacity = 0;
    }
    const uint32_t sequence = nextSequence_++;
    std::vector<uint8_t> reply;
    uint32_t err = channel_->Transact(devio::EncodeRequest(sequence, code, in, data, capacity), reply);
    std::span<const uint8_t> payload;
    if (err == deverr::kSuccess && !devio::DecodeReply(reply, sequence, code, capacity, err, payload))
        err = deverr::kInvalidData;
    if (err == deverr::kDeviceNotConnected || err == deverr::kSemTimeout || err == deverr::kInvalidData) {
        // The stream can no longer be trusted to pair replies with requests.
        channel_.reset();
    }
    lastError_ = err;
    if (err != deverr::kSuccess) return false;
    if (!payload.empty()) std::memcpy(output, payload.data(), payload.size());
    if (bytesReturned) *bytesReturned = uint32_t(payload.size());
    return true;
}

}  // namespace plat
