#pragma once
// The remote sensor server on a free loopback port, and a client of the
// test's own that speaks the wire format byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/transport/remote_commio.h"
#include "device/transport/remote_sensor_wnd.h"
#include "plat/tcp.h"

namespace remotetest {

inline std::vector<uint8_t> Message(std::array<uint32_t, 5> words, std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A well-formed answer.
inline std::vector<uint8_t> Answer(uint32_t type, std::vector<uint8_t> data = {}, uint32_t status = 0) {
    const auto n = uint32_t(data.size());
    return Message({type, type, status, n, n}, std::move(data));
}

inline uint32_t Le32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

struct Request {
    uint32_t type = 0, status = 0;
    std::vector<uint8_t> data;
};

// The other end, driven by the test. Answers are sent before the server
// asks, so that they wait in the socket and no thread is needed.
class ScriptedClient {
public:
    explicit ScriptedClient(uint16_t port, const std::string& address = plat::kLoopbackAddress) {
        socket_ = plat::TcpSocket::Connect(address, port, 1000, nullptr);
        EXPECT_NE(socket_, nullptr);
    }

    void Send(const std::vector<uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            std::size_t sent = 0;
            ASSERT_TRUE(socket_->Send({bytes.data() + done, bytes.size() - done}, &sent));
            done += sent;
        }
    }

    // What the server has sent, as whole messages (at least one is expected).
    std::vector<Request> Requests() {
        Drain();
        std::vector<Request> out;
        std::size_t at = 0;
        while (in_.size() - at >= 20) {
            const uint32_t n = Le32(&in_[at + 12]);
            if (in_.size() - at < 20 + n) break;
            out.push_back({Le32(&in_[at]), Le32(&in_[at + 8]),
                           std::vector<uint8_t>(in_.begin() + std::ptrdiff_t(at + 20),
                                                in_.begin() + std::ptrdiff_t(at + 20 + n))});
            EXPECT_EQ(Le32(&in_[at + 4]), out.back().type);
            EXPECT_EQ(Le32(&in_[at + 16]), n);
            at += 20 + n;
        }
        in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(at));
        return out;
    }

    std::vector<uint32_t> RequestTypes() {
        std::vector<uint32_t> types;
        for (const Request& r : Requests()) types.push_back(r.type);
        return types;
    }

    // The server has closed its end.
    bool Closed() {
        Drain();
        return closed_;
    }

private:
    // Loopback delivers what the server sent before its call returned; the
    // wait for the first byte only covers the scheduler and ends with it.
    void Drain() {
        if (closed_) return;
        socket_->WaitReadable(1000);
        uint8_t buffer[4096];
        for (;;) {
            std::size_t got = 0;
            if (!socket_->Receive(buffer, &got)) {
                closed_ = socket_->LastError() != plat::sockerr::kWouldBlock;
                return;
            }
            in_.insert(in_.end(), buffer, buffer + got);
        }
    }

    std::unique_ptr<plat::TcpSocket> socket_;
    std::vector<uint8_t> in_;
    bool closed_ = false;
};

inline QVRemoteServerSettings FreePort() {
    QVRemoteServerSettings settings;
    settings.port = 0;
    return settings;
}

inline QVOpenSensorRequest RemoteRequest() {
    QVOpenSensorRequest request{};
    const std::u16string name = kQVRemoteDeviceName;
    std::copy(name.begin(), name.end(), request.deviceName);
    return request;
}

}  // namespace remotetest
