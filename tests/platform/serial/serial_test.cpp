// Serial ports on pseudo-terminals in a directory of this test's own, on
// the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/devio.h"
#include "plat/serial.h"

namespace {

using namespace plat;

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("serial-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("NORVIK_SERIAL_DIR", dir.c_str(), 1);
        peer = SerialPortPeer::Create(u"COM3", nullptr);
        ASSERT_TRUE(peer);
    }
    void TearDown() override {
        peer.reset();
        unsetenv("NORVIK_SERIAL_DIR");
        std::filesystem::remove_all(dir);
    }

    // Bytes cross a pseudo-terminal on the kernel's time, not the clock's.
    std::vector<uint8_t> PeerReads(std::size_t count) {
        std::vector<uint8_t> got;
        for (int i = 0; i < 500 && got.size() < count; ++i) {
            uint8_t buffer[256];
            const std::size_t n = peer->Read(buffer);
            got.insert(got.end(), buffer, buffer + n);
            if (got.size() < count) peer->Wait(5);
        }
        return got;
    }

    std::optional<std::string> LineMessage() {
        for (int i = 0; i < 100; ++i) {
            if (auto m = peer->NextLineMessage()) return m;
            peer->Wait(5);
        }
        return std::nullopt;
    }

    std::filesystem::path dir;
    std::unique_ptr<SerialPortPeer> peer;
    ManualClock clock;
    ScopedClock useClock{clock};
};

TEST(SerialPortName, LinkedPortsAndSystemPorts) {
    setenv("NORVIK_SERIAL_DIR", "/nonexistent-serial-dir", 1);
    EXPECT_EQ(SerialPortPath(u"COM1"), "/dev/ttyS0");
    EXPECT_EQ(SerialPortPath(u"COM36"), "/dev/ttyS35");
    for (const char16_t* bad : {u"COM", u"COM0", u"COM03", u"COM256", u"COMx", u"LPT1", u"com1", u"COM1/.."})
        EXPECT_EQ(SerialPortPath(bad), "") << std::filesystem::path(std::u16string(bad)).string();
    unsetenv("NORVIK_SERIAL_DIR");
}

TEST_F(SerialPortTest, OpenSetsTheLineUpAndRaisesDtr) {
    EXPECT_EQ(SerialPortPath(u"COM3"), (dir / "COM3").string());
    uint32_t error = 1;
    auto port = SerialPort::Open(u"COM3", &error);
    ASSERT_TRUE(port);
    EXPECT_EQ(error, deverr::kSuccess);
    ASSERT_TRUE(port->Configure(115200));
    const SerialLineSettings s = peer->LineSettings();
    EXPECT_EQ(s.baudRate, 115200u);
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_FALSE(s.parity);
    EXPECT_EQ(s.stopBits, 1);
    EXPECT_TRUE(s.raw);
    EXPECT_FALSE(s.flowControl);
    EXPECT_EQ(LineMessage(), "DTR=1");

    EXPECT_FALSE(port->Configure(100000));
    EXPECT_EQ(port->LastError(), deverr::kInvalidParameter);
    EXPECT_EQ(peer->LineSettings().baudRate, 115200u);

    ASSERT_TRUE(port->Configure(921600));
    EXPECT_EQ(peer->LineSettings().baudRate, 921600u);
    ASSERT_TRUE(port->SetDtr(false));
    EXPECT_EQ(LineMessage(), "DTR=1");
    EXPECT_EQ(LineMessage(), "DTR=0");
}

TEST_F(SerialPortTest, OpenIsExclusiveAndMissingPortsAreNotFound) {
    auto first = SerialPort::Open(u"COM3", nullptr);
    ASSERT_TRUE(first);
    uint32_t error = 0;
    EXPECT_FALSE(SerialPort::Open(u"COM3", &error));
    EXPECT_EQ(error, deverr::kAccessDenied);
    first.reset();
    EXPECT_TRUE(SerialPort::Open(u"COM3", &error));

    EXPECT_FALSE(SerialPort::Open(u"COM4", &error));
    EXPECT_EQ(error, deverr::kFileNotFound);
    EXPECT_FALSE(SerialPort::Open(u"COM0", &error));
    EXPECT_EQ(error, deverr::kFileNotFound);
}

TEST_F(SerialPortTest, ReadWaitsOnTheClockAndTakesWhatIsThere) {
    auto port = SerialPort::Open(u"COM3", nullptr);
    ASSERT_TRUE(port && port->Configure(115200));
    uint8_t buffer[16];
    std::size_t got = 99;
    const uint64_t before = clock.elapsedMs();
    ASSERT_TRUE(port->Read(buffer, 250, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(clock.elapsedMs() - before, 250u);

    const uint8_t sent[] = {1, 2, 3, 0x0D, 0x0A, 0x11, 0x13, 0xFF};
    ASSERT_EQ(peer->Write(sent), sizeof sent);
    std::vector<uint8_t> all;
    for (int i = 0; i < 200 && all.size() < sizeof sent; ++i) {
        ASSERT_TRUE(port->Read(buffer, 1, &got));
        all.insert(all.end(), buffer, buffer + got);
        if (all.size() < sizeof sent) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(all, std::vector<uint8_t>(std::begin(sent), std::end(sent)));
}

TEST_F(SerialPortTest, AWriteLargerThanThePseudoTerminalIsFinished) {
    auto port = SerialPort::Open(u"COM3", nullptr);
    ASSERT_TRUE(port && port->Configure(115200));
    // Far more than the terminal buffers: the write must wait for the peer
    // to drain it rather than stop at what fitted.
    std::vector<uint8_t> bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    std::vector<uint8_t> received;  // the drain's own until it is joined
    std::atomic<std::size_t> receivedCount{0};
    std::atomic<bool> done{false};
    std::thread drain([&] {
        uint8_t buffer[4096];
        while (!done || received.size() < bytes.size()) {
            const std::size_t n = peer->Read(buffer);
            received.insert(received.end(), buffer, buffer + n);
            receivedCount = received.size();
            if (n == 0) {
                if (done) break;
                peer->Wait(2);
            }
        }
    });
    std::size_t written = 0;
    const bool ok = port->Write(bytes, 10 * uint32_t(bytes.size()), &written);
    EXPECT_TRUE(ok);
    EXPECT_EQ(written, bytes.size());
    // Let the drain see the tail the kernel still carries.
    for (int i = 0; i < 500 && receivedCount < bytes.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    done = true;
    drain.join();
    EXPECT_EQ(received, bytes);
}

TEST_F(SerialPortTest, AWriteNobodyTakesFailsAtItsTimeOut) {
    auto port = SerialPort::Open(u"COM3", nullptr);
    ASSERT_TRUE(port && port->Configure(115200));
    std::vector<uint8_t> bytes(200000, 0x55);
    std::size_t written = 0;
    const uint64_t before = clock.elapsedMs();
    EXPECT_FALSE(port->Write(bytes, 40, &written));
    EXPECT_EQ(port->LastError(), deverr::kSemTimeout);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, bytes.size());
    EXPECT_EQ(clock.elapsedMs() - before, 40u);
}

TEST_F(SerialPortTest, PurgeDropsWhatIsQueued) {
    auto port = SerialPort::Open(u"COM3", nullptr);
    ASSERT_TRUE(port && port->Configure(115200));
    const uint8_t stale[] = {9, 9, 9};
    ASSERT_EQ(peer->Write(stale), sizeof stale);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(port->Purge());
    uint8_t buffer[8];
    std::size_t got = 0;
    ASSERT_TRUE(port->Read(buffer, 10, &got));
    EXPECT_EQ(got, 0u);
}

TEST_F(SerialPortTest, AnUnpluggedPortFailsAndThePortOpensAgainWhenBack) {
    auto port = SerialPort::Open(u"COM3", nullptr);
    ASSERT_TRUE(port && port->Configure(115200));
    peer.reset();
    uint8_t buffer[8];
    std::size_t got = 0;
    EXPECT_FALSE(port->Read(buffer, 100, &got));
    EXPECT_EQ(port->LastError(), deverr::kDeviceNotConnected);
    port.reset();
    // Without its link the name falls back to a system port, which may exist.
    EXPECT_NE(SerialPortPath(u"COM3"), (dir / "COM3").string());

    peer = SerialPortPeer::Create(u"COM3", nullptr);
    ASSERT_TRUE(peer);
    port = SerialPort::Open(u"COM3", nullptr);
    ASSERT_TRUE(port && port->Configure(115200));
    EXPECT_EQ(peer->LineSettings().baudRate, 115200u);
}

}  // namespace
