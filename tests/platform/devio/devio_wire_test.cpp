// The frame checks of both ends against malformed and hostile frames.
#include <gtest/gtest.h>

#include <cstring>

#include "devio_wire.h"

using namespace plat;
using namespace plat::devio;

namespace {

std::vector<uint8_t> Reply(uint32_t magic, uint32_t seq, uint32_t error, uint32_t declared,
                           std::size_t actual) {
    ReplyHeader h{magic, seq, error, declared};
    std::vector<uint8_t> r(sizeof h + actual, 0xAB);
    std::memcpy(r.data(), &h, sizeof h);
    return r;
}

TEST(DevioWire, ClientRejectsRepliesThatBreakTheProtocol) {
    constexpr uint32_t kBuffered = 0x222088, kInDirect = 0x222091;
    struct Case { const char* what; std::vector<uint8_t> reply; uint32_t code; uint32_t cap; bool ok; };
    const Case cases[] = {
        {"good", Reply(kReplyMagic, 7, 0, 4, 4), kBuffered, 4, true},
        {"good error", Reply(kReplyMagic, 7, 23, 0, 0), kBuffered, 4, true},
        {"short header", std::vector<uint8_t>(15, 0), kBuffered, 4, false},
        {"wrong magic", Reply(kRequestMagic, 7, 0, 4, 4), kBuffered, 4, false},
        {"stale sequence", Reply(kReplyMagic, 6, 0, 4, 4), kBuffered, 4, false},
        {"length above header", Reply(kReplyMagic, 7, 0, 4, 3), kBuffered, 4, false},
        {"length below header", Reply(kReplyMagic, 7, 0, 4, 5), kBuffered, 4, false},
        {"longer than capacity", Reply(kReplyMagic, 7, 0, 5, 5), kBuffered, 4, false},
        {"bytes for an in-direct call", Reply(kReplyMagic, 7, 0, 1, 1), kInDirect, 0, false},
        {"bytes with an error", Reply(kReplyMagic, 7, 31, 2, 2), kBuffered, 4, false},
    };
    for (const Case& c : cases) {
        uint32_t error = 0;
        std::span<const uint8_t> payload;
        EXPECT_EQ(DecodeReply(c.reply, 7, c.code, c.cap, error, payload), c.ok) << c.what;
    }
}

class CountingHandler : public DeviceHandler {
public:
    uint32_t OnIoControl(uint32_t, std::span<const uint8_t>, std::span<const uint8_t>, uint32_t,
                         std::vector<uint8_t>&) override {
        ++calls;
        return deverr::kSuccess;
    }
    int calls = 0;
};

TEST(DevioWire, ServerDropsMalformedRequestsWithoutCallingTheHandler) {
    const uint8_t in[4] = {1, 2, 3, 4};
    auto good = EncodeRequest(1, 0x222088, in, {}, 1);
    auto patch = [&](std::size_t offset, uint32_t value) {
        auto r = good;
        std::memcpy(r.data() + offset, &value, 4);
        return r;
    };
    struct Case { const char* what; std::vector<uint8_t> request; };
    const Case cases[] = {
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"bad magic", patch(0, 0x12345678)},
        {"input longer than the frame", patch(16, 5)},
        {"input shorter than the frame", patch(16, 3)},
        {"huge input", patch(16, 0xFFFFFFF0u)},
        {"data on a buffered call", EncodeRequest(1, 0x222088, in, in, 1)},
        {"capacity on an in-direct call", EncodeRequest(1, 0x222091, in, in, 4)},
        {"capacity above the limit", EncodeRequest(1, 0x222088, in, {}, kMaxIoControlBytes + 1)},
    };
    CountingHandler handler;
    std::vector<uint8_t> reply;
    for (const Case& c : cases) EXPECT_FALSE(ServeRequest(handler, c.request, reply)) << c.what;
    EXPECT_EQ(handler.calls, 0);
    EXPECT_TRUE(ServeRequest(handler, good, reply));
    EXPECT_EQ(handler.calls, 1);
}

}  // namespace
