#include "devio_wire.h"

#include <cstring>

namespace plat::devio {

std::vector<uint8_t> EncodeRequest(uint32_t sequence, uint32_t code, std::span<const uint8_t> input,
                                   std::span<const uint8_t> data, uint32_t outputCapacity) {
    RequestHeader h{kRequestMagic, kVersion, 0, sequence, code, uint32_t(input.size()),
                    uint32_t(data.size()), outputCapacity};
    std::vector<uint8_t> frame(sizeof h + input.size() + data.size());
    std::memcpy(frame.data(), &h, sizeof h);
    if (!input.empty()) std::memcpy(frame.data() + sizeof h, input.data(), input.size());
    if (!data.empty()) std::memcpy(frame.data() + sizeof h + input.size(), data.data(), data.size());
    return frame;
}

namespace {

void PutReply(std::vector<uint8_t>& reply, uint32_t sequence, uint32_t error,
              std::span<const uint8_t> payload) {
    ReplyHeader h{kReplyMagic, sequence, error, uint32_t(payload.size())};
    reply.resize(sizeof h + payload.size());
    std::memcpy(reply.data(), &h, sizeof h);
    if (!payload.empty()) std::memcpy(reply.data() + sizeof h, payload.data(), payload.size());
}

}  // namespace

bool ServeRequest(DeviceHandler& handler, std::span<const uint8_t> request, std::vector<uint8_t>& reply) {
    RequestHeader h;
    if (request.size() < sizeof h) return false;
    std::memcpy(&h, request.data(), sizeof h);
    if (h.magic != kRequestMagic || h.version != kVersion) return false;
    if (h.inputBytes > kMaxIoControlBytes || h.dataBytes > kMaxIoControlBytes ||
        h.outputCapacity > kMaxIoControlBytes)
        return false;
    if (request.size() != sizeof h + std::size_t(h.inputBytes) + h.dataBytes) return false;

    const IoMethod method = IoControlMethod(h.code);
    if (method == IoMethod::Neither) {
        PutReply(reply, h.sequence, deverr::kInvalidParameter, {});
        return true;
    }
    // In-direct calls carry data and expect no bytes back; the others carry no data.
    if (method == IoMethod::InDirect ? h.outputCapacity != 0 : h.dataBytes != 0) return false;

    std::span<const uint8_t> input = request.subspan(sizeof h, h.inputBytes);
    std::span<const uint8_t> data = request.subspan(sizeof h + h.inputBytes, h.dataBytes);
    std::vector<uint8_t> output;
    uint32_t error = handler.OnIoControl(h.code, input, data, h.outputCapacity, output);
    if (error == deverr::kSuccess && output.size() > h.outputCapacity) error = deverr::kInsufficientBuffer;
    if (error != deverr::kSuccess) output.clear();
    PutReply(reply, h.sequence, error, output);
    return true;
}

bool DecodeReply(std::span<const uint8_t> reply, uint32_t sequence, uint32_t code,
                 uint32_t outputCapacity, uint32_t& error, std::span<const uint8_t>& payload) {
    ReplyHeader h;
    if (reply.size() < sizeof h) return false;
    std::memcpy(&h, reply.data(), sizeof h);
    if (h.magic != kReplyMagic || h.sequence != sequence) return false;
    if (reply.size() - sizeof h != h.bytesReturned) return false;
    if (h.bytesReturned > outputCapacity) return false;
    if (IoControlMethod(code) == IoMethod::InDirect && h.bytesReturned != 0) return false;
    if (h.error != deverr::kSuccess && h.bytesReturned != 0) return false;
    error = h.error;
    payload = reply.subspan(sizeof h);
    return true;
}

}  // namespace plat::devio
