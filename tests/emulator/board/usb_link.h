#pragma once
// Device-I/O calls a host makes to a USB board, through the real platform
// transport, used against the in-process board and the emulator process.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "emu/usb_board.h"
#include "plat/devio.h"

namespace boardtest {

struct UsbLink {
    std::unique_ptr<plat::DeviceHandle> h;

    // The call's error (0 on success); `out` holds the bytes returned.
    uint32_t Call(uint32_t code, std::vector<uint8_t> in, std::vector<uint8_t>& out, uint32_t capacity) {
        out.assign(capacity, 0);
        uint32_t got = 0;
        bool ok = h->IoControl(code, in.data(), uint32_t(in.size()), out.data(), capacity, &got);
        out.resize(got);
        return ok ? 0 : h->LastError();
    }
    uint32_t Write(uint32_t command, std::vector<uint8_t> data) {
        uint8_t word[4] = {uint8_t(command), uint8_t(command >> 8), uint8_t(command >> 16), uint8_t(command >> 24)};
        uint32_t got = 0;
        bool ok = h->IoControl(emu::usbcode::kWrite, word, 4, data.data(), uint32_t(data.size()), &got);
        return ok ? 0 : h->LastError();
    }
    std::vector<uint8_t> Read(uint32_t capacity, uint32_t* error = nullptr) {
        std::vector<uint8_t> out;
        uint32_t e = Call(emu::usbcode::kRead, {}, out, capacity);
        if (error) *error = e;
        return out;
    }
};

// Every control code answers as the driver does; a reply that would not fit
// the caller's buffer fails the call and leaves the stream as it was.
inline void ExpectEveryControlCodeRoundTrips(UsbLink& link, const emu::UsbIdentity& id) {
    using namespace emu::usbcode;
    std::vector<uint8_t> out;
    EXPECT_EQ(link.Call(kGetStatus, {}, out, 1), 0u);
    EXPECT_EQ(out, std::vector<uint8_t>{0});
    EXPECT_EQ(link.Call(kGetBoardId, {}, out, 4), 0u);
    EXPECT_EQ(out, (std::vector<uint8_t>{uint8_t(id.vendorId), uint8_t(id.vendorId >> 8), uint8_t(id.productId),
                                         uint8_t(id.productId >> 8)}));
    EXPECT_EQ(link.Call(kGetBoardTiming, {8, 0, 0, 0, 0, 0, 0, 0}, out, 8), 0u);
    EXPECT_EQ(out, (std::vector<uint8_t>{8, 0, uint8_t(id.powerUpDelayMs), uint8_t(id.powerUpDelayMs >> 8),
                                         uint8_t(id.boardWord), uint8_t(id.boardWord >> 8),
                                         uint8_t(id.boardWord >> 16), uint8_t(id.boardWord >> 24)}));
    EXPECT_EQ(link.Call(kAbortInit, {}, out, 0), 0u);
    EXPECT_EQ(link.Call(kInitOtherBoard, {}, out, 0), plat::deverr::kInvalidFunction);  // a maker's board
    EXPECT_EQ(link.Call(kDownloadFirmware, {1, 2, 3}, out, 0), plat::deverr::kInvalidFunction);
    EXPECT_EQ(link.Call(0x2220A8, {}, out, 4), plat::deverr::kInvalidFunction);

    EXPECT_EQ(link.Write(emu::kWritePower, {1}), 0u);
    EXPECT_EQ(link.Write(emu::kWritePower, {2}), plat::deverr::kInvalidParameter);
    EXPECT_EQ(link.Write(7, {1}), plat::deverr::kInvalidParameter);
    EXPECT_EQ(link.Write(emu::kWriteRegisters, {0x81, 0x00, 0x81, 0x02}), 0u);

    // Longer than the caller's buffer: refused, nothing lost.
    EXPECT_EQ(link.Call(kGetBoardId, {}, out, 2), plat::deverr::kInsufficientBuffer);
    EXPECT_EQ(link.Call(kGetBoardTiming, {}, out, 7), plat::deverr::kInsufficientBuffer);
    auto head = link.Read(10);
    ASSERT_EQ(head.size(), 10u);
    EXPECT_EQ(head[0], 0x80);
    auto rest = link.Read(1000);
    EXPECT_EQ(rest.size(), 64u);
    EXPECT_EQ(link.Read(1000).size(), 0u);
}

}  // namespace boardtest
