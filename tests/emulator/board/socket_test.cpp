// The board as hardware, seen by the stack's USB transport through the
// socket endpoint: unplugging, the faults of the stream and of the chip,
// the frames of one touch.
#include <mutex>
#include <set>
#include <thread>

#include "device/link/frame_unpack.h"
#include "socket_board.h"

using namespace boardtest;

namespace {

constexpr uint32_t kSeed = 0x2468ACE1;
const qvlink::QVFrameLayout kLayout{96, 96, 16, 3, false};

// One seeded frame of the finger on `b`, as the stack triggers and reads it.
std::vector<uint8_t> SeededFrame(CQVQuorvanelDriverCommIO& io, uint16_t wanted = kImageBlock) {
    EXPECT_EQ(SocketBoardTest::Send(io, SeedPairs(kSeed)), QV_OK);
    EXPECT_EQ(SocketBoardTest::Send(io, TriggerOneShot()), QV_OK);
    return SocketBoardTest::Receive(io, wanted);
}

qvlink::QVUnpackResult Unpack(const std::vector<uint8_t>& frame, emu::PublishedBoard& b,
                              std::vector<uint8_t>* pixels = nullptr) {
    std::vector<uint8_t> grey(96 * 96);
    qvlink::CQVFrameAuthentication host;
    const uint8_t shadow[64] = {};
    host.SeedFrameAuthentication(kSeed, b.board().chipRev(), shadow);
    const auto result = qvlink::QVUnpackImageRows(frame, kLayout, grey, host, 1, false);
    if (pixels) *pixels = grey;
    return result;
}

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

// Each fault spoils the next block it fits, once; the block after it is whole.
TEST_F(SocketBoardTest, StreamFaultsSpoilTheNextBlockOnly) {
    auto& b = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);
    emulator.Execute("finger on");
    ASSERT_EQ(Unpack(SeededFrame(io), b), qvlink::QVUnpackResult::Authenticated);

    emulator.Execute("fault trailer");
    auto frame = SeededFrame(io);
    ASSERT_EQ(frame.size(), kImageBlock);
    EXPECT_EQ(frame[kTrailerAt], 0xDF);
    EXPECT_EQ(Unpack(frame, b), qvlink::QVUnpackResult::NotAuthentic);
    EXPECT_EQ(Unpack(SeededFrame(io), b), qvlink::QVUnpackResult::Authenticated);

    emulator.Execute("fault marker");
    frame = SeededFrame(io);
    ASSERT_EQ(frame.size(), kImageBlock);
    EXPECT_EQ(frame[0], 0xE0);
    EXPECT_NE(frame[5 * kLayout.packetBytes()], 0xE5);
    EXPECT_EQ(SeededFrame(io)[5 * kLayout.packetBytes()], 0xE5);

    emulator.Execute("fault truncate 1000");
    EXPECT_EQ(SeededFrame(io).size(), 1000u);  // the read ends short, nothing more comes
    ASSERT_EQ(Send(io, RequestRegisterSet()), QV_OK);
    EXPECT_TRUE(IsRegisterSet37(Receive(io, kRegisterBlock)));

    emulator.Execute("fault garbage 300");
    const auto junk = Receive(io, 300);
    EXPECT_EQ(junk.size(), 300u);
    EXPECT_FALSE(IsRegisterSet37(std::vector<uint8_t>(junk.begin(), junk.begin() + kRegisterBlock)));
    ASSERT_EQ(Send(io, RequestRegisterSet()), QV_OK);
    EXPECT_TRUE(IsRegisterSet37(Receive(io, kRegisterBlock)));
}

// A stall holds the next block back: a read within the stall gets nothing
// (the stack's time-out), one after it the whole block.
TEST_F(SocketBoardTest, StalledBlockArrivesLate) {
    auto& b = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);
    emulator.Execute("fault stall 500");
    ASSERT_EQ(Send(io, RequestRegisterSet()), QV_OK);
    EXPECT_TRUE(Receive(io, kRegisterBlock).empty());
    clock.advance(500);
    EXPECT_TRUE(IsRegisterSet37(Receive(io, kRegisterBlock)));
}

// A silent chip answers nothing, before and after a power cycle, until it
// is made to answer again.
TEST_F(SocketBoardTest, ASilentChipStaysSilentThroughPowerCycles) {
    auto& b = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);
    EXPECT_EQ(emulator.Execute("fault silent on"), "QLUSB-0: the chip answers nothing, through power cycles\n");
    ASSERT_EQ(Send(io, RequestRegisterSet()), QV_OK);
    EXPECT_TRUE(Receive(io, kRegisterBlock).empty());
    b.board().SetPower(false);
    b.board().SetPower(true);
    clock.advance(5000);
    ASSERT_EQ(Send(io, RequestRegisterSet()), QV_OK);
    EXPECT_TRUE(Receive(io, kRegisterBlock).empty());
    emulator.Execute("fault silent off");
    ASSERT_EQ(Send(io, RequestRegisterSet()), QV_OK);
    EXPECT_TRUE(IsRegisterSet37(Receive(io, kRegisterBlock)));
}

TEST_F(SocketBoardTest, ChipResetAndChipSwapShowInTheRegisterSet) {
    auto& b = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);
    auto registerSet = [&] {
        EXPECT_EQ(Send(io, RequestRegisterSet()), QV_OK);
        return Receive(io, kRegisterBlock);
    };
    ASSERT_EQ(Send(io, Pairs({{kThreshold, 40}})), QV_OK);
    EXPECT_EQ(registerSet()[2 * kThreshold + 1], 40);
    emulator.Execute("fault reset");
    EXPECT_EQ(registerSet()[2 * kThreshold + 1], 0x7F);  // a reset chip reads as not configured

    emulator.Execute("fault swap 0x45 0x02");
    auto set = registerSet();
    EXPECT_EQ(set[2 * 29 + 1], 0x45);
    EXPECT_EQ(set[2 * 30 + 1], 0x02);
    emulator.Execute("fault clear");
    EXPECT_EQ(registerSet()[2 * 29 + 1], 0x31);
}

// Frames of one touch differ by the sensor's noise, a little; a board set
// without noise sends the same frame every time.
TEST_F(SocketBoardTest, FramesOfOneTouchCarryTheirOwnNoise) {
    auto& b = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);
    emulator.Execute("finger on");
    std::vector<uint8_t> first, second;
    ASSERT_EQ(Unpack(SeededFrame(io), b, &first), qvlink::QVUnpackResult::Authenticated);
    ASSERT_EQ(Unpack(SeededFrame(io), b, &second), qvlink::QVUnpackResult::Authenticated);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
    EXPECT_GT(differ, 20u);
    EXPECT_LT(differ, first.size() / 10);

    emulator.Execute("noise 0");
    ASSERT_EQ(Unpack(SeededFrame(io), b, &first), qvlink::QVUnpackResult::Authenticated);
    ASSERT_EQ(Unpack(SeededFrame(io), b, &second), qvlink::QVUnpackResult::Authenticated);
    EXPECT_EQ(first, second);
}

// Records the threads that render, around the generator's finger.
class WatchedSource final : public emu::ImageSource {
public:
    explicit WatchedSource(uint32_t finger) : finger_(emu::MakeSyntheticFingerSource(finger, 250)) {}
    void Render(uint32_t impression, uint16_t rows, uint16_t columns, std::span<uint8_t> grey) override {
        std::lock_guard guard(lock_);
        threads_.insert(std::this_thread::get_id());
        finger_->Render(impression, rows, columns, grey);
    }
    std::set<std::thread::id> threads() {
        std::lock_guard guard(lock_);
        return threads_;
    }

private:
    std::shared_ptr<emu::ImageSource> finger_;
    std::mutex lock_;
    std::set<std::thread::id> threads_;
};

// A new finger is grown and rendered when it is chosen or placed, by the
// controlling thread: the host's calls, served on the board server's
// threads, never wait for it.
TEST_F(SocketBoardTest, FingersAreRenderedWhenPlacedNotWhenAFrameIsDue) {
    auto& b = Publish("usb:QLUSB-0:plessor");
    CQVQuorvanelDriverCommIO io;
    ASSERT_EQ(Open(io, b), QV_OK);
    for (uint32_t finger : {31u, 32u}) {
        auto source = std::make_shared<WatchedSource>(finger);
        emulator.Execute("finger off");
        b.board().SetImageSource(source);
        emulator.Execute("finger on");
        EXPECT_EQ(SeededFrame(io).size(), kImageBlock);
        // A finger chosen while one is on the sensor.
        auto next = std::make_shared<WatchedSource>(finger + 10);
        b.board().SetImageSource(next);
        EXPECT_EQ(SeededFrame(io).size(), kImageBlock);
        const std::set<std::thread::id> here = {std::this_thread::get_id()};
        EXPECT_EQ(source->threads(), here);
        EXPECT_EQ(next->threads(), here);
    }
}

}  // namespace
