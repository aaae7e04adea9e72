// A recorded serial sensor found by name, opened, streamed from and closed;
// the read deadlines on the clock; an unplugged port and its return.
#include <chrono>
#include <functional>
#include <thread>

#include "device/link/frame_layout.h"
#include "serial_fixture.h"

namespace transporttest {
namespace {

// The link speed does not depend on the chip on a serial line.
class AnyChip final : public CQVTransportChip {
public:
    uint32_t QVGetChipType() const override { return 0; }
    QVStatus QVSetValue(uint8_t, uint8_t) override { return QV_OK; }
    std::span<const uint8_t, 64> QVGetRegisterImage() const override { return registers; }
    std::array<uint8_t, 64> registers{};
};

const std::vector<uint8_t> kRegisterBlockEdge = {0x81, 0x00, 0x81, 0x02};
const std::vector<uint8_t> kOneShotEdge = {0x81, 0x00, 0x81, 0x04};

// Bytes cross the pseudo-terminal in real time, so streaming reads run on
// the system clock with an allowance that only a failure uses up.
QVStatus ReadBlock(CQVOSDriverCommIO& io, std::size_t size, std::vector<uint8_t>& block) {
    block.assign(size, 0);
    QVReadRequest request{uint16_t(size), 0, uint16_t(size), 3000, 0, 0, block.data()};
    const QVStatus status = io.QVReadInputData(request);
    block.resize(request.received);
    return status;
}

TEST_F(SerialTransportTest, ARecordedPortIsFoundByNameAndStreamsFrames) {
    emu::SerialBoard& board = Plug(u"COM3");
    Record(u"COM3", board.board().chipRev(), u"Bench Sensor");
    Record(u"COM7", 0xAC010A01);

    CQVOSDriverCommIO io;
    QVSensorNameList names, ports;
    ASSERT_EQ(io.QVEnumSensorsByFriendlyName(names, &ports), QV_OK);
    EXPECT_EQ(names, (QVSensorNameList{u"Bench Sensor", u""}));
    EXPECT_EQ(ports, (QVSensorNameList{u"COM3", u"COM7"}));

    QVSensorParams params{};
    SetFriendlyName(params, u"Bench Sensor");
    ASSERT_EQ(io.QVOpenCommIOByFriendlyName(params, false), QV_OK);
    EXPECT_EQ(io.deviceName(), u"COM3");
    EXPECT_EQ(params.chipType, board.board().chipRev());
    EXPECT_EQ(params.controlRecordLength, QV_CONTROL_RECORD_BYTES);

    const plat::SerialLineSettings line = board.lineSettings();
    EXPECT_EQ(line.baudRate, 115200u);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_FALSE(line.parity);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_TRUE(line.raw);
    EXPECT_FALSE(line.flowControl);
    EXPECT_EQ(io.GetLinkSpeed(AnyChip{}), 115200u);
    EXPECT_EQ(StoredDword(u"COM3", u"Baud Rate"), 115200u);

    // The supply came with DTR.
    const auto& family = board.board().family();
    std::vector<uint8_t> block;
    ASSERT_EQ(io.QVWriteSensor(kRegisterBlockEdge.data(), uint16_t(kRegisterBlockEdge.size())), QV_OK);
    ASSERT_EQ(ReadBlock(io, 2 * family.blockPairs, block), QV_OK);
    ASSERT_EQ(block.size(), 2u * family.blockPairs);
    for (uint8_t i = 0; i < family.blockPairs; ++i) EXPECT_EQ(block[2 * i], 0x80 | i);
    EXPECT_TRUE(board.dtr());

    board.board().PlaceFinger();
    const auto& l = family.layout;
    const std::size_t frameBytes = l.packetsEnd() + 1 + qvlink::kTrailerBytes + 2 * family.blockPairs;
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(io.QVWriteSensor(kOneShotEdge.data(), uint16_t(kOneShotEdge.size())), QV_OK);
        ASSERT_EQ(ReadBlock(io, frameBytes, block), QV_OK);
        ASSERT_EQ(block.size(), frameBytes) << "frame " << frame;
        EXPECT_EQ(block[frameBytes - 2 * family.blockPairs], 0x80);
    }
    EXPECT_EQ(board.board().stats().imageFrames, 3u);

    ASSERT_EQ(io.QVCloseCommIO(true), QV_OK);
    EXPECT_EQ(io.commState(), QV_COMM_CLOSED);
    for (int i = 0; i < 500 && board.dtr(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(board.dtr());
    EXPECT_FALSE(board.board().powered());
    EXPECT_EQ(board.lineLog(), (std::vector<std::string>{"DTR=1", "DTR=0"}));
}

TEST_F(SerialTransportTest, BaudRateFromTheRequestOrTheRecord) {
    emu::SerialBoard& board = Plug(u"COM5");
    struct Case {
        const char* name;
        uint32_t requested;
        std::optional<uint32_t> recorded;
        QVStatus status;
        uint32_t line;
        std::optional<uint32_t> afterwards;
    };
    const Case cases[] = {
        {"none anywhere: 115200, written back", 0, std::nullopt, QV_OK, 115200, 115200},
        {"recorded", 0, 460800, QV_OK, 460800, 460800},
        {"requested over recorded", 921600, 230400, QV_OK, 921600, 230400},
        {"recorded rate the port cannot take", 0, 12345, QV_COMM_ERROR, 0, 12345},
        {"requested rate the port cannot take", 100, std::nullopt, QV_COMM_ERROR, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        DeleteTree(plat::Hive::LocalMachine, kSensorsKey);
        if (c.recorded) SetDword(plat::Hive::LocalMachine, PortKey(u"COM5"), u"Baud Rate", *c.recorded);
        CQVOSDriverCommIO io;
        EXPECT_EQ(io.QVOpenCommIOByDriverName(PortRequest(u"COM5", c.requested), false, nullptr), c.status)
            << c.name;
        if (c.status == QV_OK) {
            EXPECT_EQ(board.lineSettings().baudRate, c.line) << c.name;
            EXPECT_EQ(io.baudRate(), c.line) << c.name;
        } else {
            EXPECT_EQ(io.commState(), QV_COMM_CLOSED) << c.name;
        }
        EXPECT_EQ(StoredDword(u"COM5", u"Baud Rate"), c.afterwards) << c.name;
        io.QVCloseCommIO(false);
    }

    // Another process has the line set up already: it is left as it is.
    CQVOSDriverCommIO first;
    ASSERT_EQ(first.QVOpenCommIOByDriverName(PortRequest(u"COM5", 230400), false, nullptr), QV_OK);
    first.QVCloseCommIO(false);
    CQVOSDriverCommIO second;
    ASSERT_EQ(second.QVOpenCommIOByDriverName(PortRequest(u"COM5", 921600), true, nullptr), QV_OK);
    EXPECT_EQ(board.lineSettings().baudRate, 230400u);
    EXPECT_EQ(second.GetReadTimeout(1000), 24u);
    second.QVCloseCommIO(false);

    // Not even a port set up by another process is taken at a rate it cannot have.
    SetDword(plat::Hive::LocalMachine, PortKey(u"COM5"), u"Baud Rate", 12345);
    CQVOSDriverCommIO third;
    EXPECT_EQ(third.QVOpenCommIOByDriverName(PortRequest(u"COM5"), true, nullptr), QV_COMM_ERROR);
    EXPECT_EQ(board.lineSettings().baudRate, 230400u);
}

TEST_F(SerialTransportTest, APortIsHeldByOneTransportAtATime) {
    Plug(u"COM2");
    CQVOSDriverCommIO first, second;
    ASSERT_EQ(first.QVOpenCommIOByDriverName(PortRequest(u"COM2"), false, nullptr), QV_OK);
    EXPECT_EQ(second.QVOpenCommIOByDriverName(PortRequest(u"COM2"), false, nullptr), QV_COMM_ERROR);
    EXPECT_EQ(first.QVOpenCommIOByDriverName(PortRequest(u"COM2"), false, nullptr), QV_COMM_ERROR);
    first.QVCloseCommIO(false);
    EXPECT_EQ(second.QVOpenCommIOByDriverName(PortRequest(u"COM2"), false, nullptr), QV_OK);
    EXPECT_EQ(second.QVOpenCommIOByDriverName(PortRequest(u"COM9"), false, nullptr), QV_COMM_ERROR);
}

TEST_F(SerialTransportTest, AnUnpluggedPortFailsWithoutClosingAndReopensWhenBack) {
    emu::SerialBoard& board = Plug(u"COM3");
    CQVOSDriverCommIO io;
    ASSERT_EQ(io.QVOpenCommIOByDriverName(PortRequest(u"COM3", 230400), false, nullptr), QV_OK);
    board.Unplug();

    std::vector<uint8_t> block;
    EXPECT_EQ(ReadBlock(io, 74, block), QV_COMM_ERROR);
    EXPECT_EQ(io.commState(), QV_COMM_RUNNING);
    io.QVCloseCommIO(false);
    EXPECT_EQ(io.ReopenCommIO(), QV_COMM_ERROR);
    EXPECT_EQ(io.commState(), QV_COMM_CLOSED);

    ASSERT_TRUE(board.Plug());
    ASSERT_EQ(io.ReopenCommIO(), QV_OK);
    EXPECT_EQ(board.lineSettings().baudRate, 230400u);
    ASSERT_EQ(io.QVWriteSensor(kRegisterBlockEdge.data(), uint16_t(kRegisterBlockEdge.size())), QV_OK);
    ASSERT_EQ(ReadBlock(io, 74, block), QV_OK);
    EXPECT_EQ(block.size(), 74u);
}

TEST_F(SerialTransportTest, WritesOnlyWhileRunningReadsWithPowerDisabled) {
    emu::SerialBoard& board = Plug(u"COM4");
    CQVOSDriverCommIO io;
    EXPECT_EQ(io.QVWriteSensor(kRegisterBlockEdge.data(), 4), QV_COMM_ERROR);
    ASSERT_EQ(io.QVOpenCommIOByDriverName(PortRequest(u"COM4"), false, nullptr), QV_OK);
    ASSERT_EQ(io.QVChangeHWSensorPowerState(true), QV_OK);
    EXPECT_EQ(io.commState(), QV_COMM_POWER_DISABLED);
    EXPECT_EQ(io.QVWriteSensor(kRegisterBlockEdge.data(), 4), QV_COMM_ERROR);
    uint8_t buffer[4];
    QVReadRequest request{4, 0, 4, 5, 0, 0, buffer};
    EXPECT_EQ(io.QVReadInputData(request), QV_OK);
    ASSERT_EQ(io.QVChangeHWSensorPowerState(false), QV_OK);
    for (int i = 0; i < 500 && !board.board().powered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(board.lineLog(), (std::vector<std::string>{"DTR=1", "DTR=0", "DTR=1"}));
}

// A manual clock that runs `action` once when it reaches `at` ms, then
// gives the kernel a moment to carry what the action sent.
class StagedClock final : public plat::Clock {
public:
    uint32_t at = 0;
    std::function<void()> action;
    uint32_t tickCount() override { return now; }
    uint64_t fileTime() override { return 0; }
    void sleep(uint32_t ms) override {
        now += ms;
        if (action && now >= at) {
            std::exchange(action, nullptr)();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    uint32_t now = 1000;
};

TEST_F(SerialTransportTest, ReadDeadlinesFollowTheRateAndRestartAtTheFirstBytes) {
    auto peer = plat::SerialPortPeer::Create(u"COM6", nullptr);
    ASSERT_TRUE(peer);
    struct Case {
        uint32_t baud;
        uint16_t wanted;
        uint16_t timeoutMs;
        uint32_t deadline;  // ms of the clock a read without bytes takes
    };
    const Case cases[] = {
        {115200, 1000, 0, 193}, {230400, 1000, 0, 95}, {460800, 1000, 0, 48}, {921600, 1000, 0, 24},
        {921600, 10, 0, 5},     {115200, 10, 0, 5},    {115200, 8273, 0, 1596}, {115200, 1000, 40, 40},
    };
    uint8_t buffer[8300];
    for (const Case& c : cases) {
        StagedClock clock;
        plat::ScopedClock use(clock);
        CQVOSDriverCommIO io;
        ASSERT_EQ(io.QVOpenCommIOByDriverName(PortRequest(u"COM6", c.baud), false, nullptr), QV_OK);
        EXPECT_EQ(io.GetReadTimeout(c.wanted), c.timeoutMs ? io.GetReadTimeout(c.wanted) : c.deadline);
        EXPECT_EQ(io.GetReadTimeout(0), 0u);
        QVReadRequest request{sizeof buffer, 0, c.wanted, c.timeoutMs, 40, 0, buffer};
        const uint32_t start = clock.now;
        EXPECT_EQ(io.QVReadInputData(request), QV_OK);
        EXPECT_EQ(request.received, 0);
        EXPECT_EQ(clock.now - start, c.deadline) << c.baud << " " << c.wanted;
        io.QVCloseCommIO(false);
    }

    // Ten bytes just before the deadline buy the rest a fresh 193 ms.
    StagedClock clock;
    plat::ScopedClock use(clock);
    CQVOSDriverCommIO io;
    ASSERT_EQ(io.QVOpenCommIOByDriverName(PortRequest(u"COM6", 115200), false, nullptr), QV_OK);
    const uint8_t early[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const uint32_t start = clock.now;
    clock.at = start + 190;
    clock.action = [&] { peer->Write(early); };
    QVReadRequest request{sizeof buffer, 0, 1000, 0, 0, 0, buffer};
    EXPECT_EQ(io.QVReadInputData(request), QV_OK);
    EXPECT_EQ(request.received, 10);
    EXPECT_EQ(clock.now - start, 190u + 193u);
}

TEST_F(SerialTransportTest, AWriteThatCannotFinishIsAFailure) {
    auto peer = plat::SerialPortPeer::Create(u"COM6", nullptr);  // takes nothing the host sends
    ASSERT_TRUE(peer);
    plat::ManualClock clock;
    plat::ScopedClock use(clock);
    CQVOSDriverCommIO io;
    ASSERT_EQ(io.QVOpenCommIOByDriverName(PortRequest(u"COM6"), false, nullptr), QV_OK);
    std::vector<uint8_t> pairs(65534);
    for (std::size_t i = 0; i < pairs.size(); i += 2) pairs[i] = 0x81;
    const uint64_t before = clock.elapsedMs();
    EXPECT_EQ(io.QVWriteSensor(pairs.data(), uint16_t(pairs.size())), QV_COMM_ERROR);
    EXPECT_EQ(clock.elapsedMs() - before, 10u * pairs.size());
    EXPECT_EQ(io.commState(), QV_COMM_RUNNING);
}

TEST_F(SerialTransportTest, TheRecordKeepsNamesThatAreNoPortNamesAndTheRate) {
    Plug(u"COM8");
    struct Case {
        const char16_t* name;
        bool stored;
    };
    const Case cases[] = {{u"COM3", false}, {u"COMx", false}, {u"", false}, {u"Cabinet", true}, {u"Com Desk", true}};
    for (const Case& c : cases) {
        DeleteTree(plat::Hive::LocalMachine, kSensorsKey);
        CQVOSDriverCommIO io;
        ASSERT_EQ(io.QVOpenCommIOByDriverName(PortRequest(u"COM8", 460800), false, nullptr), QV_OK);
        QVSensorParams params{};
        params.chipType = 0xAC010A01;
        params.rotation = 2;
        SetFriendlyName(params, c.name);
        ASSERT_EQ(io.QVStoreSensorParams(&params), QV_OK);
        QVSensorParams back{};
        ASSERT_EQ(io.QVGetSensorParams(u"COM8", back), QV_OK);
        EXPECT_EQ(back.chipType, 0xAC010A01u);
        EXPECT_EQ(back.rotation, 2);
        EXPECT_EQ(FriendlyName(back), c.stored ? std::u16string(c.name) : u"");
        EXPECT_EQ(StoredDword(u"COM8", u"Baud Rate"), 460800u);

        ASSERT_EQ(io.QVStoreSensorParams(nullptr), QV_OK);
        EXPECT_EQ(io.QVGetSensorParams(u"COM8", back), QV_FUNCTION_FAILED);
        EXPECT_EQ(StoredDword(u"COM8", u"Baud Rate"), std::nullopt);
        io.QVCloseCommIO(false);
        QVSensorParams params2{};
        EXPECT_EQ(io.QVStoreSensorParams(&params2), QV_FUNCTION_FAILED);
    }
}

TEST_F(SerialTransportTest, ListingShowsRecordedPortsOnly) {
    CQVOSDriverCommIO io;
    QVSensorNameList names, ports;
    io.QVEnumSensorsByFriendlyName(names, &ports);
    EXPECT_TRUE(names.empty());
    QVSensorParams params{};
    SetFriendlyName(params, u"Anything");
    EXPECT_EQ(io.QVOpenCommIOByFriendlyName(params, false), QV_COMM_ERROR);

    Record(u"COM36", 0xAC010A01, u"Default Sensor");
    Record(u"COM2", 0xAC010A01, u"Door");
    Record(u"COM37", 0xAC010A01, u"Beyond");
    io.QVEnumSensorsByFriendlyName(names, &ports);
    EXPECT_EQ(names, (QVSensorNameList{u"Door", u""}));
    EXPECT_EQ(ports, (QVSensorNameList{u"COM2", u"COM36"}));
    EXPECT_EQ(io.QVOpenCommIOByFriendlyName(params, false), QV_FUNCTION_FAILED);
    // Door is recorded but its port is not there.
    SetFriendlyName(params, u"Door");
    EXPECT_EQ(io.QVOpenCommIOByFriendlyName(params, false), QV_COMM_ERROR);
}

}  // namespace
}  // namespace transporttest
