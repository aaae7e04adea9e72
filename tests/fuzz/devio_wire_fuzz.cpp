// The device-I/O frames from the other end of a connection. Input byte 0
// picks the side: even, a request served by an echoing handler; odd, a reply
// checked against the call in the next 12 bytes (sequence, code, output
// capacity), the reply being the rest.
#include <cstring>
#include <span>
#include <vector>

#include "devio_wire.h"
#include "fuzz_support.h"

using namespace plat;
using namespace plat::devio;

namespace {

// Echoes as much of the input as the caller has room for, and remembers
// what it was handed.
class EchoHandler : public DeviceHandler {
public:
    uint32_t OnIoControl(uint32_t, std::span<const uint8_t> in, std::span<const uint8_t> data,
                         uint32_t outputCapacity, std::vector<uint8_t>& output) override {
        ++calls;
        input = in;
        inData = data;
        output.assign(in.begin(), in.begin() + std::min<size_t>(in.size(), outputCapacity));
        return deverr::kSuccess;
    }
    int calls = 0;
    std::span<const uint8_t> input, inData;
};

bool Inside(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void Serve(std::span<const uint8_t> request) {
    EchoHandler handler;
    std::vector<uint8_t> reply;
    if (!ServeRequest(handler, request, reply)) {
        FUZZ_CHECK(handler.calls == 0 && reply.empty());
        return;
    }
    RequestHeader h;
    std::memcpy(&h, request.data(), sizeof h);
    FUZZ_CHECK(handler.calls <= 1);
    if (handler.calls == 1) {
        FUZZ_CHECK(handler.input.size() == h.inputBytes && handler.inData.size() == h.dataBytes);
        FUZZ_CHECK(Inside(handler.input, request) && Inside(handler.inData, request));
    }
    // What the server answers, the client accepts.
    uint32_t error = ~0u;
    std::span<const uint8_t> payload;
    FUZZ_CHECK(DecodeReply(reply, h.sequence, h.code, h.outputCapacity, error, payload));
    if (handler.calls == 1 && error == deverr::kSuccess) {
        FUZZ_CHECK(payload.size() == std::min<size_t>(h.inputBytes, h.outputCapacity));
        FUZZ_CHECK(std::equal(payload.begin(), payload.end(), handler.input.begin()));
    }
}

void Decode(const uint8_t* call, std::span<const uint8_t> reply) {
    const uint32_t sequence = fuzz::u32(call), code = fuzz::u32(call + 4), capacity = fuzz::u32(call + 8);
    uint32_t error = 0;
    std::span<const uint8_t> payload;
    if (!DecodeReply(reply, sequence, code, capacity, error, payload)) return;
    FUZZ_CHECK(payload.size() <= capacity && Inside(payload, reply));
    FUZZ_CHECK(payload.size() + sizeof(ReplyHeader) == reply.size());
    FUZZ_CHECK(error == deverr::kSuccess || payload.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        Serve({data + 1, size - 1});
    } else if (size >= 13) {
        Decode(data + 1, {data + 13, size - 13});
    }
    return 0;
}
