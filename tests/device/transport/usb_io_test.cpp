// Reading and writing through the USB driver transport: time-outs, the read
// deadline, states, the fault bit and the device errors that close it.
#include <gtest/gtest.h>

#include <memory>

#include "usb_fixture.h"

using namespace transporttest;
using namespace emu::usbcode;

namespace {

TEST_F(UsbTransportTest, ReadTimeoutScalesWithTheByteCount) {
    struct Case {
        const char* setup;
        uint32_t bytes;
        uint32_t ms;
    };
    const Case cases[] = {
        {"usb:QLUSB-0:plessor", 0, 0},         {"usb:QLUSB-0:plessor", 416, 15},
        {"usb:QLUSB-0:plessor", 1000, 36},     {"usb:QLUSB-0:plessor", 4697, 169},
        {"usb:QLUSB-0:plessor", 8273, 297},    {"usb:QLUSB-0:plessor:pid=0xafd1", 100, 35},
        {"usb:QLUSB-0:plessor:pid=0xafd1", 0, 0}, {"usb:QLUSB-0:plessor:pid=0xafd1,vid=0x0BDA", 100, 15},
    };
    for (const Case& c : cases) {
        emu::Emulator one{emu::Publishing::InProcess};
        std::string why;
        ASSERT_TRUE(one.AddBoard(c.setup, &why)) << why;
        CQVQuorvanelDriverCommIO io;
        ASSERT_EQ(Open(io, one.board(0)), QV_OK);
        EXPECT_EQ(io.GetReadTimeout(c.bytes), c.ms) << c.setup << " " << c.bytes;
    }
}

// A board whose stream bytes become readable at set times after `start`.
class ScheduledBoard final : public plat::DeviceHandler {
public:
    struct Delivery {
        uint32_t atMs;
        uint16_t bytes;
    };
    std::vector<Delivery> schedule;
    uint32_t start = 0;

    uint32_t OnIoControl(uint32_t code, std::span<const uint8_t>, std::span<const uint8_t>, uint32_t capacity,
                         std::vector<uint8_t>& output) override {
        switch (code) {
        case kGetBoardId: output = {0x2A, 0x1F, 0xE4, 0xAF}; return 0;
        case kGetBoardTiming: output = {8, 0, 35, 0, 0, 0, 0, 0}; return 0;
        case kGetStatus: output = {0}; return 0;
        case kWrite: return 0;
        case kRead: {
            while (next_ < schedule.size() && plat::tickCount() - start >= schedule[next_].atMs)
                ready_ += schedule[next_++].bytes;
            const uint32_t n = std::min<uint32_t>(capacity, ready_);
            output.assign(n, 0x5A);
            ready_ -= n;
            return 0;
        }
        default: return plat::deverr::kInvalidFunction;
        }
    }

private:
    std::size_t next_ = 0;
    uint32_t ready_ = 0;
};

TEST_F(UsbTransportTest, ReadDeadlineRestartsOnceAtTheFirstBytes) {
    struct Case {
        const char* name;
        uint16_t wanted, timeoutMs, frameTimeMs;
        std::vector<ScheduledBoard::Delivery> schedule;
        uint16_t received;
        uint32_t elapsedMs;
    };
    const Case cases[] = {
        // No time-out given: twice the frame time, 80 ms, passes with nothing read.
        {"silent board", 8273, 0, 40, {}, 0, 81},
        // First bytes just before the deadline get a fresh 80 ms from then.
        {"late first bytes", 8273, 0, 40, {{79, 100}}, 100, 79 + 81},
        // The deadline restarts once only: bytes at 85 come in the first
        // fresh allowance (10 + 80) and do not move it again.
        {"second bytes", 8273, 0, 40, {{10, 100}, {85, 100}}, 200, 10 + 81},
        {"explicit time-out", 8273, 30, 40, {{29, 8}}, 8, 29 + 31},
        {"whole block", 8273, 0, 40, {{5, 8000}, {7, 273}}, 8273, 7},
        // No time-out and no frame time: one look, taking what is there.
        {"no allowance", 100, 0, 0, {{0, 40}}, 40, 1},
    };
    for (const Case& c : cases) {
        auto board = std::make_shared<ScheduledBoard>();
        board->schedule = c.schedule;
        plat::InProcessDevice device(u"\\\\.\\QLSCHED-0", board);
        ASSERT_TRUE(device.Plug());
        CQVQuorvanelDriverCommIO io;
        ASSERT_EQ(io.QVOpenCommIOByDriverName(RequestFor(u"\\\\.\\QLSCHED-0"), false, nullptr), QV_OK);

        std::vector<uint8_t> buffer(8704);
        QVReadRequest request{uint16_t(buffer.size()), 0, c.wanted, c.timeoutMs, c.frameTimeMs, 0, buffer.data()};
        board->start = plat::tickCount();
        EXPECT_EQ(io.QVReadInputData(request), QV_OK) << c.name;
        EXPECT_EQ(request.received, c.received) << c.name;
        EXPECT_EQ(plat::tickCount() - board->start, c.elapsedMs) << c.name;
        EXPECT_EQ(io.commState(), QV_COMM_RUNNING);
    }
}

TEST_F(UsbTransportTest, BadReadRequestsAreRefused) {
    auto& board = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, board), QV_OK);
    uint8_t buffer[16];
    QVReadRequest tooMuch{16, 0, 17, 5, 0, 0, buffer};
    EXPECT_EQ(io.QVReadInputData(tooMuch), QV_INVALID_PARAMETER);
    QVReadRequest pastWanted{16, 9, 8, 5, 0, 0, buffer};
    EXPECT_EQ(io.QVReadInputData(pastWanted), QV_INVALID_PARAMETER);
    QVReadRequest noBuffer{16, 0, 8, 5, 0, 0, nullptr};
    EXPECT_EQ(io.QVReadInputData(noBuffer), QV_INVALID_PARAMETER);
    EXPECT_EQ(io.commState(), QV_COMM_RUNNING);
}

// The register block the board sends on a rising edge of register 129 bit 1.
const std::vector<uint8_t> kRegisterBlockEdge = {0x81, 0x00, 0x81, 0x02};

QVStatus ReadRegisterBlock(CQVQuorvanelDriverCommIO& io, std::vector<uint8_t>& block) {
    block.assign(74, 0);
    QVReadRequest request{74, 0, 74, 20, 0, 0, block.data()};
    const QVStatus status = io.QVReadInputData(request);
    block.resize(request.received);
    return status;
}

TEST_F(UsbTransportTest, ReadsAndWritesByState) {
    struct Case {
        QVCommState state;
        QVStatus read, write;
    };
    const Case cases[] = {
        {QV_COMM_CLOSED, QV_COMM_ERROR, QV_COMM_ERROR},
        {QV_COMM_RUNNING, QV_OK, QV_OK},
        {QV_COMM_FAILED, QV_COMM_ERROR, QV_COMM_ERROR},
        {QV_COMM_POWER_DISABLED, QV_OK, QV_COMM_ERROR},
    };
    for (const Case& c : cases) {
        emu::Emulator one{emu::Publishing::InProcess};
        std::string why;
        ASSERT_TRUE(one.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        CQVQuorvanelDriverCommIO io;
        if (c.state != QV_COMM_CLOSED) {
            ASSERT_EQ(Open(io, one.board(0)), QV_OK);
        }
        if (c.state == QV_COMM_FAILED) io.MarkCommFailed();
        if (c.state == QV_COMM_POWER_DISABLED) {
            ASSERT_EQ(io.QVChangeHWSensorPowerState(true), QV_OK);
        }
        ASSERT_EQ(io.commState(), c.state);
        uint8_t buffer[4];
        QVReadRequest request{4, 0, 4, 5, 0, 0, buffer};
        EXPECT_EQ(io.QVReadInputData(request), c.read) << int(c.state);
        EXPECT_EQ(io.QVWriteSensor(kRegisterBlockEdge.data(), uint16_t(kRegisterBlockEdge.size())), c.write)
            << int(c.state);
        EXPECT_EQ(io.commState(), c.state);
    }
}

TEST_F(UsbTransportTest, RegisterWritesComeBackAsARegisterBlock) {
    auto& board = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, board), QV_OK);
    ASSERT_EQ(io.QVWriteSensor(kRegisterBlockEdge.data(), uint16_t(kRegisterBlockEdge.size())), QV_OK);
    std::vector<uint8_t> block;
    ASSERT_EQ(ReadRegisterBlock(io, block), QV_OK);
    ASSERT_EQ(block.size(), 74u);
    for (uint8_t i = 0; i < 37; ++i) EXPECT_EQ(block[2 * i], 0x80 | i);
    EXPECT_EQ(block[2 * 1 + 1], 0x02);  // register 129 as written
}

TEST_F(UsbTransportTest, FaultBitRefusesReadAndWriteButKeepsTheDeviceOpen) {
    auto& board = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, board), QV_OK);
    board.usb().SetFaultBit(true);
    std::vector<uint8_t> block;
    EXPECT_EQ(ReadRegisterBlock(io, block), QV_COMM_ERROR);
    EXPECT_EQ(io.QVWriteSensor(kRegisterBlockEdge.data(), 4), QV_COMM_ERROR);
    EXPECT_EQ(io.commState(), QV_COMM_RUNNING);
    EXPECT_TRUE(board.board().powered());

    board.usb().SetFaultBit(false);
    EXPECT_EQ(io.QVWriteSensor(kRegisterBlockEdge.data(), 4), QV_OK);
    EXPECT_EQ(ReadRegisterBlock(io, block), QV_OK);
    EXPECT_EQ(block.size(), 74u);
}

TEST_F(UsbTransportTest, DeviceErrorsCloseTheTransport) {
    struct Case {
        const char* name;
        uint32_t failCode;
        bool viaPower;  // else a read
        bool poweredAfter;
        std::vector<uint32_t> lastCodes;  // what the board saw from the failing step on
    };
    const Case cases[] = {
        // A failed read closes with the sensor powered off.
        {"read", kRead, false, false, {kGetStatus, kRead, kWrite}},
        // A status query that fails is no "no fault": the same device error.
        {"status", kGetStatus, false, false, {kGetStatus, kWrite}},
        // A failed power switch closes without trying the switch again.
        {"power", kWrite, true, true, {kWrite}},
    };
    for (const Case& c : cases) {
        emu::Emulator one{emu::Publishing::InProcess};
        std::string why;
        ASSERT_TRUE(one.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        auto& board = one.board(0);
        CQVQuorvanelDriverCommIO io;
        ASSERT_EQ(Open(io, board), QV_OK);
        const std::size_t before = board.usb().callLog().size();
        board.usb().FailCode(c.failCode, plat::deverr::kGenFailure);
        // Power-off commands still reach the board when only reads or the status fail.
        if (c.viaPower) {
            EXPECT_EQ(io.QVChangeHWSensorPowerState(true), QV_COMM_ERROR) << c.name;
        } else {
            std::vector<uint8_t> block;
            EXPECT_EQ(ReadRegisterBlock(io, block), QV_COMM_ERROR) << c.name;
        }
        EXPECT_EQ(io.commState(), QV_COMM_CLOSED) << c.name;
        EXPECT_EQ(board.board().powered(), c.poweredAfter) << c.name;
        const auto log = board.usb().callLog();
        EXPECT_EQ(std::vector<uint32_t>(log.begin() + long(before), log.end()), c.lastCodes) << c.name;
        // Closed means closed: nothing more goes to the board.
        EXPECT_EQ(io.QVWriteSensor(kRegisterBlockEdge.data(), 4), QV_COMM_ERROR);
        EXPECT_EQ(board.usb().callLog().size(), log.size());
    }
}

TEST_F(UsbTransportTest, FirmwareBoardHasNoStatusQueryAndNoPowerSwitch) {
    auto& board = Publish("usb:QLUSB-0:plessor:pid=0xafe3");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, board), QV_OK);
    const std::size_t before = board.usb().callLog().size();
    EXPECT_EQ(io.QVChangeHWSensorPowerState(true), QV_OK);
    EXPECT_EQ(io.QVChangeHWSensorPowerState(false), QV_OK);
    ASSERT_EQ(io.QVWriteSensor(kRegisterBlockEdge.data(), 4), QV_OK);
    std::vector<uint8_t> block;
    EXPECT_EQ(ReadRegisterBlock(io, block), QV_OK);
    EXPECT_EQ(block.size(), 74u);
    const auto log = board.usb().callLog();
    EXPECT_EQ(std::vector<uint32_t>(log.begin() + long(before), log.end()), (std::vector<uint32_t>{kWrite, kRead}));
}

}  // namespace
