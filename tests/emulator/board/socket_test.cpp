// The board as hardware, seen by the stack's USB transport through the
// socket endpoint: unplugging, the image of one touch.
#include "socket_board.h"

using namespace boardtest;

namespace {

TEST_F(SocketBoardTest, UnplugIsAPowerLoss) {
    auto& b = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);
    ASSERT_EQ(Send(io, Pairs({{kThreshold, 40}})), QV_OK);
    emulator.Execute("finger on");
    ASSERT_EQ(Send(io, TriggerOneShot()), QV_OK);
    ASSERT_EQ(Receive(io, 1000).size(), 1000u);  // unplugged mid-frame

    emulator.Execute("unplug");
    EXPECT_FALSE(b.board().powered());
    emulator.Execute("plug");
    CQVQuorvanelDriverCommIO again;
    ASSERT_EQ(Open(again, b), QV_OK);
    EXPECT_TRUE(Receive(again, 16).empty());  // the rest of the frame is gone
    ASSERT_EQ(Send(again, RequestRegisterSet()), QV_OK);
    const auto set = Receive(again, kRegisterBlock);
    ASSERT_TRUE(IsRegisterSet37(set));
    EXPECT_EQ(set[2 * kThreshold + 1], 0x7F);  // back at its reset value
    ASSERT_EQ(Send(again, TriggerOneShot()), QV_OK);
    const auto frame = Receive(again, kImageBlock);
    ASSERT_EQ(frame.size(), kImageBlock);
    EXPECT_EQ(frame[0], 0xE0);
    EXPECT_EQ(frame[kTrailerAt], 0xDF);
}

TEST_F(SocketBoardTest, UnpluggedFirmwareBoardNeedsItsFirmwareAgain) {
    auto& b = Publish("usb:QLUSB-1:plessor:pid=0xafe3");
    {
        CQVQuorvanelDriverCommIO io;
        ASSERT_EQ(Open(io, b), QV_OK);  // the transport downloads the firmware
    }
    EXPECT_TRUE(b.usb().firmwareLoaded());
    emulator.Execute("unplug");
    emulator.Execute("plug");
    EXPECT_FALSE(b.usb().firmwareLoaded());
    EXPECT_FALSE(b.board().powered());
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);
    ASSERT_EQ(Send(io, RequestRegisterSet()), QV_OK);
    EXPECT_TRUE(IsRegisterSet37(Receive(io, kRegisterBlock)));
}

}  // namespace
