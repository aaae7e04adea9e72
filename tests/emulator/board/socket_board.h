#pragma once
// Boards of this process served on their socket endpoints and driven by the
// stack's own USB driver transport, as a sensor context drives a board of
// another process. Reads and writes go through the transport's calls; the
// manual clock measures its pauses instead of waiting them out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/transport/usb_commio.h"
#include "emu/board_host.h"
#include "host_side.h"
#include "plat/clock.h"

namespace boardtest {

class SocketBoardTest : public ::testing::Test {
public:
    emu::PublishedBoard& Publish(const std::string& setup) {
        std::string why;
        EXPECT_TRUE(emulator.AddBoard(setup, &why)) << why;
        return emulator.board(emulator.boardCount() - 1);
    }

    static QVStatus Open(CQVQuorvanelDriverCommIO& io, emu::PublishedBoard& board) {
        QVOpenSensorRequest request{};
        const std::u16string name = board.deviceName();
        std::copy(name.begin(), name.end(), request.deviceName);
        return io.QVOpenCommIOByDriverName(request, false, nullptr);
    }

    static QVStatus Send(CQVQuorvanelDriverCommIO& io, const std::vector<uint8_t>& pairs) {
        return io.QVWriteSensor(pairs.data(), uint16_t(pairs.size()));
    }

    // Up to `wanted` bytes, as the input stream reads one block.
    static std::vector<uint8_t> Receive(CQVQuorvanelDriverCommIO& io, uint16_t wanted, QVStatus* status = nullptr) {
        std::vector<uint8_t> buffer(wanted);
        QVReadRequest request{};
        request.capacity = wanted;
        request.wanted = wanted;
        request.timeoutMs = 30;
        request.buffer = buffer.data();
        const QVStatus st = io.QVReadInputData(request);
        if (status) *status = st;
        buffer.resize(request.received);
        return buffer;
    }

protected:
    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    emu::Emulator emulator{emu::Publishing::Socket};
};

inline constexpr uint16_t kImageBlock = 4697, kRegisterBlock = 74, kTrailerAt = 4614;

}  // namespace boardtest
