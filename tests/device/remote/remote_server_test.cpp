// The remote sensor server against a client of the test's own on loopback,
// on the manual clock: every wait for an answer is measured, not waited for.
#include <gtest/gtest.h>

#include <algorithm>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/registry/registry_key.h"
#include "plat/clock.h"
#include "plat/registry.h"
#include "plat/tcp.h"
#include "remote_fixture.h"

namespace {

using namespace remotetest;

constexpr const char16_t* kSensorsKey = u"Software\\Quorvanel\\Norvik\\Sensors";

class AnyChip final : public CQVTransportChip {
public:
    explicit AnyChip(uint32_t type = 0xAC010A01) : type_(type) {}
    uint32_t QVGetChipType() const override { return type_; }
    QVStatus QVSetValue(uint8_t, uint8_t) override { return QV_OK; }
    std::span<const uint8_t, 64> QVGetRegisterImage() const override { return image_; }

private:
    uint32_t type_;
    std::array<uint8_t, 64> image_{};
};

class RemoteServerTest : public ::testing::Test {
protected:
    void TearDown() override {
        CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
        for (const char16_t* name : {u"RemoteSensor Address", u"RemoteSensor Port", u"RemoteSensor Peers"})
            sensors.QVDeleteValue(name);
        server.QVDeleteSensorParams();
    }

    // A client connected and its sensor open.
    std::unique_ptr<ScriptedClient> Connect() {
        auto client = std::make_unique<ScriptedClient>(server.listeningPort());
        client->Send(Answer(QV_REMOTE_OPEN));
        EXPECT_EQ(server.QVOpenCommIOByDriverName(RemoteRequest(), false, nullptr), QV_OK);
        EXPECT_EQ(server.commState(), QV_COMM_RUNNING);
        EXPECT_EQ(client->RequestTypes(), std::vector<uint32_t>{QV_REMOTE_OPEN});
        return client;
    }

    // Into the front of `buffer`, whose last 8 bytes lie beyond the capacity given.
    QVStatus Read(uint16_t wanted, std::vector<uint8_t>& buffer, uint16_t& received) {
        QVReadRequest request{uint16_t(buffer.size() - 8), 0, wanted, 0, 40, 3, buffer.data()};
        const QVStatus status = server.QVReadInputData(request);
        received = request.received;
        return status;
    }

    uint64_t Elapsed() const { return clock.elapsedMs(); }

    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    CQVRemoteCommIOServer server{FreePort(), nullptr};
};

TEST_F(RemoteServerTest, ListensOnLoopbackAndListsItsOneDevice) {
    EXPECT_EQ(server.connectionState(), QV_REMOTE_LISTENING);
    EXPECT_EQ(server.listeningAddress(), "127.0.0.1");
    ASSERT_NE(server.listeningPort(), 0);
    const QVRemoteSensorTexts texts = server.window().texts();
    EXPECT_EQ(texts.address, "127.0.0.1");
    EXPECT_EQ(texts.port, std::to_string(server.listeningPort()));
    EXPECT_EQ(texts.status, "Waiting for client connect...");
    EXPECT_EQ(server.window().threadState(), 2u);

    QVSensorNameList names, devices;
    ASSERT_EQ(server.QVEnumSensorsByFriendlyName(names, &devices), QV_OK);
    EXPECT_EQ(names, QVSensorNameList{u""});
    EXPECT_EQ(devices, QVSensorNameList{u"\\\\.\\Remote"});
    QVSensorNameList only;
    EXPECT_EQ(server.QVEnumSensorsByFriendlyName(only, nullptr), QV_FUNCTION_FAILED);
    QVSensorParams params{};
    EXPECT_EQ(server.QVOpenCommIOByFriendlyName(params, false), QV_FUNCTION_FAILED);
    EXPECT_EQ(server.GetBoardInfo(), 1u);
}

TEST_F(RemoteServerTest, SettingsComeFromTheRegistryAndUnsoundOnesAreIgnored) {
    QVRemoteServerSettings defaults = QVRemoteServerSettings::FromRegistry();
    EXPECT_EQ(defaults.address, "127.0.0.1");
    EXPECT_EQ(defaults.port, 5045);
    EXPECT_TRUE(defaults.peers.empty());

    CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
    const char16_t* none = nullptr;
    ASSERT_EQ(sensors.QVSetString(none, u"RemoteSensor Address", u"0.0.0.0"), QV_OK);
    ASSERT_EQ(sensors.QVSetDWORD(none, u"RemoteSensor Port", 6001), QV_OK);
    ASSERT_EQ(sensors.QVSetString(none, u"RemoteSensor Peers", u"10.0.0.7, bench-host,192.168.1.300 ,10.0.0.8"), QV_OK);
    QVRemoteServerSettings set = QVRemoteServerSettings::FromRegistry();
    EXPECT_EQ(set.address, "0.0.0.0");
    EXPECT_EQ(set.port, 6001);
    EXPECT_EQ(set.peers, (std::vector<std::string>{"10.0.0.7", "10.0.0.8"}));

    ASSERT_EQ(sensors.QVSetString(none, u"RemoteSensor Address", u"localhost"), QV_OK);
    ASSERT_EQ(sensors.QVSetDWORD(none, u"RemoteSensor Port", 70000), QV_OK);
    set = QVRemoteServerSettings::FromRegistry();
    EXPECT_EQ(set.address, "127.0.0.1");
    EXPECT_EQ(set.port, 5045);
}

TEST(RemoteServerSettings, OnlyPeersOnTheAllowListAreTaken) {
    QVRemoteServerSettings loopback;
    QVRemoteServerSettings listed;
    listed.peers = {"10.0.0.7"};
    struct Case {
        const char* peer;
        bool byDefault, byList;
    };
    for (const Case& c : {Case{"127.0.0.1", true, false}, Case{"127.3.2.1", true, false},
                          Case{"10.0.0.7", false, true}, Case{"10.0.0.70", false, false}, Case{"", false, false}}) {
        EXPECT_EQ(loopback.Allows(c.peer), c.byDefault) << c.peer;
        EXPECT_EQ(listed.Allows(c.peer), c.byList) << c.peer;
    }
}

TEST_F(RemoteServerTest, APortInUseLeavesTheServerNotListeningAndItsOpensFail) {
    QVRemoteServerSettings taken = FreePort();
    taken.port = server.listeningPort();
    CQVRemoteCommIOServer second(taken, nullptr);
    EXPECT_EQ(second.connectionState(), QV_REMOTE_NOT_LISTENING);
    EXPECT_EQ(second.listeningPort(), 0);
    EXPECT_EQ(second.window().threadState(), 0u);
    EXPECT_EQ(second.QVOpenListeningSocket(), 0);
    EXPECT_EQ(second.QVOpenCommIOByDriverName(RemoteRequest(), false, nullptr), QV_OK);  // the first open
    EXPECT_EQ(second.ReopenCommIO(), QV_COMM_ERROR);
    EXPECT_EQ(second.commState(), QV_COMM_CLOSED);

    QVRemoteServerSettings unsound = FreePort();
    unsound.address = "localhost";  // names are not resolved
    EXPECT_EQ(CQVRemoteCommIOServer(unsound, nullptr).connectionState(), QV_REMOTE_NOT_LISTENING);
}

TEST_F(RemoteServerTest, FirstOpenWaitsAMomentForAClientAndReopensTakeTheFirstThatConnects) {
    EXPECT_EQ(server.ReopenCommIO(), QV_FUNCTION_FAILED);  // nothing remembered yet
    ASSERT_EQ(server.QVOpenCommIOByDriverName(RemoteRequest(), false, nullptr), QV_OK);
    EXPECT_EQ(server.commState(), QV_COMM_CLOSED);
    EXPECT_EQ(server.deviceName(), u"\\\\.\\Remote");
    const uint64_t waited = Elapsed();
    EXPECT_GE(waited, CQVRemoteCommIOServer::kFirstClientWaitMs);
    EXPECT_LE(waited, CQVRemoteCommIOServer::kFirstClientWaitMs + CQVRemoteCommIOServer::kRetryMs);
    // Both tries of a client's open end within its 1.5 s wait for the answer.
    EXPECT_LT(2 * waited, 1500u);
    // The sensor thread's reopens do not wait.
    for (int cycle = 0; cycle < 3; ++cycle) EXPECT_EQ(server.ReopenCommIO(), QV_COMM_ERROR);
    EXPECT_EQ(server.connectionState(), QV_REMOTE_LISTENING);
    EXPECT_EQ(Elapsed(), waited);

    ScriptedClient client(server.listeningPort());
    client.Send(Answer(QV_REMOTE_OPEN));
    ASSERT_EQ(server.ReopenCommIO(), QV_OK);
    EXPECT_EQ(server.commState(), QV_COMM_RUNNING);
    EXPECT_EQ(server.connectionState(), QV_REMOTE_CLIENT_CONNECTED);
    EXPECT_EQ(client.RequestTypes(), std::vector<uint32_t>{QV_REMOTE_OPEN});
    const QVRemoteSensorTexts texts = server.window().texts();
    EXPECT_EQ(texts.status, "Connected to client.");
    EXPECT_EQ(texts.sent, "20");
    EXPECT_EQ(texts.received, "20");
    EXPECT_EQ(server.QVOpenCommIOByDriverName(RemoteRequest(), false, nullptr), QV_COMM_ERROR);  // running
}

TEST_F(RemoteServerTest, CarriesWritesReadsPowerAndCloseAsRequests) {
    auto client = Connect();
    const std::vector<uint8_t> block = [] {
        std::vector<uint8_t> b(91);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7);
        return b;
    }();
    client->Send(Answer(QV_REMOTE_WRITE));
    client->Send(Answer(QV_REMOTE_READ, block));

    const uint8_t pairs[] = {0x80 | 5, 0x01, 0x80 | 6, 0x40};
    ASSERT_EQ(server.QVWriteSensor(pairs, sizeof pairs), QV_OK);
    std::vector<uint8_t> buffer(208, 0xEE);
    uint16_t received = 0;
    ASSERT_EQ(Read(150, buffer, received), QV_OK);
    EXPECT_EQ(received, 91);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), buffer.begin()));
    EXPECT_EQ(buffer[91], 0xEE);

    std::vector<Request> requests = client->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].type, uint32_t(QV_REMOTE_WRITE));
    EXPECT_EQ(requests[0].data, std::vector<uint8_t>(pairs, pairs + 4));
    EXPECT_EQ(requests[1].type, uint32_t(QV_REMOTE_READ));
    // capacity 200, received 0, wanted 150, time-out 15 (chosen by the
    // server), frame time 40, block type 3, buffer position 0
    EXPECT_EQ(requests[1].data,
              (std::vector<uint8_t>{200, 0, 0, 0, 150, 0, 15, 0, 40, 0, 3, 0, 0, 0, 0, 0}));

    // Power requests get no answer and are not waited for.
    ASSERT_EQ(server.QVEnableBoardPower(false), QV_OK);
    ASSERT_EQ(server.QVEnableBoardPower(true), QV_OK);
    EXPECT_EQ(Elapsed(), 0u);
    requests = client->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].type, uint32_t(QV_REMOTE_POWER_OFF));
    EXPECT_EQ(requests[1].type, uint32_t(QV_REMOTE_POWER_ON));
    EXPECT_TRUE(requests[0].data.empty());

    client->Send(Answer(QV_REMOTE_CLOSE));
    ASSERT_EQ(server.QVCloseCommIO(true), QV_OK);
    EXPECT_EQ(server.commState(), QV_COMM_CLOSED);
    EXPECT_EQ(client->RequestTypes(), std::vector<uint32_t>{QV_REMOTE_CLOSE});
    // The client stays; the next open goes to it.
    EXPECT_EQ(server.connectionState(), QV_REMOTE_CLIENT_CONNECTED);
    EXPECT_EQ(server.QVCloseCommIO(true), QV_OK);  // already closed: nothing sent
    EXPECT_EQ(server.QVEnableBoardPower(true), QV_COMM_ERROR);
    EXPECT_EQ(server.QVWriteSensor(pairs, sizeof pairs), QV_COMM_ERROR);
    client->Send(Answer(QV_REMOTE_OPEN));
    EXPECT_EQ(server.ReopenCommIO(), QV_OK);
    EXPECT_EQ(server.bytesSent(), 6u * 20 + 4 + 16 + 20);
    EXPECT_EQ(server.bytesReceived(), 5u * 20 + 91);
}

TEST_F(RemoteServerTest, HostileAnswersDropTheClientWithoutOverrunningTheBuffer) {
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;
    };
    const Case cases[] = {
        {"second type differs", Message({6, 5, 0, 4, 4}, {1, 2, 3, 4})},
        {"second length differs", Message({6, 6, 0, 4, 40}, std::vector<uint8_t>(40, 9))},
        {"length over the limit", Message({6, 6, 0, 16385, 16385}, std::vector<uint8_t>(16385, 9))},
        {"length of 4 GiB", Message({6, 6, 0, 0xFFFFFFF0, 0xFFFFFFF0}, std::vector<uint8_t>(20000, 9))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = Connect();
        client->Send(c.answer);
        std::vector<uint8_t> buffer(208, 0xEE);
        uint16_t received = 0;
        const uint64_t before = Elapsed();
        EXPECT_EQ(Read(150, buffer, received), QV_COMM_ERROR);
        EXPECT_EQ(received, 0);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));
        EXPECT_EQ(server.commState(), QV_COMM_CLOSED);
        EXPECT_EQ(server.connectionState(), QV_REMOTE_LISTENING);
        EXPECT_EQ(server.window().texts().status, "Waiting for client connect...");
        EXPECT_TRUE(client->Closed());
        EXPECT_EQ(Elapsed(), before);  // dropped at once, not left to time out
    }
}

TEST_F(RemoteServerTest, FailedOrOversizeAnswersFailTheOperationAndCloseTheTransport) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> answer;
    };
    const Case cases[] = {
        {"write refused", QV_REMOTE_WRITE, Answer(QV_REMOTE_WRITE, {}, 1)},
        {"read refused", QV_REMOTE_READ, Answer(QV_REMOTE_READ, {1, 2}, 0x80000000)},
        {"more bytes than asked for", QV_REMOTE_READ, Answer(QV_REMOTE_READ, std::vector<uint8_t>(151, 3))},
        {"answer of another type", QV_REMOTE_READ, Answer(QV_REMOTE_WRITE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQVRemoteCommIOServer own(FreePort(), nullptr);
        ScriptedClient client(own.listeningPort());
        client.Send(Answer(QV_REMOTE_OPEN));
        ASSERT_EQ(own.QVOpenCommIOByDriverName(RemoteRequest(), false, nullptr), QV_OK);
        client.Send(c.answer);
        client.Send(Answer(QV_REMOTE_CLOSE));
        std::vector<uint8_t> buffer(208, 0xEE);
        QVReadRequest request{200, 0, 150, 0, 40, 3, buffer.data()};
        const uint8_t pair[] = {0x80, 0};
        const QVStatus status = c.type == QV_REMOTE_WRITE ? own.QVWriteSensor(pair, 2) : own.QVReadInputData(request);
        EXPECT_EQ(status, QV_COMM_ERROR);
        EXPECT_EQ(request.received, 0);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));
        EXPECT_EQ(own.commState(), QV_COMM_CLOSED);
        // Every answer was taken whole: the stream is in step and the client stays.
        EXPECT_EQ(client.RequestTypes(), (std::vector<uint32_t>{QV_REMOTE_OPEN, c.type, QV_REMOTE_CLOSE}));
        EXPECT_EQ(own.connectionState(), QV_REMOTE_CLIENT_CONNECTED);
        EXPECT_EQ(Elapsed(), 0u);
        client.Send(Answer(QV_REMOTE_OPEN));
        EXPECT_EQ(own.ReopenCommIO(), QV_OK);
    }
}

TEST_F(RemoteServerTest, SilentClientTimesOutOnTheClockAndIsDropped) {
    struct Case {
        const char* name;
        std::vector<uint8_t> partial;
    };
    for (const Case& c : {Case{"no answer at all", {}}, Case{"half a header", {5, 0, 0, 0, 5, 0, 0}},
                          Case{"header without its data", Message({5, 5, 0, 8, 8}, {1, 2})}}) {
        SCOPED_TRACE(c.name);
        auto client = Connect();
        if (!c.partial.empty()) client->Send(c.partial);
        const uint64_t before = Elapsed();
        const uint8_t pair[] = {0x80, 0};
        EXPECT_EQ(server.QVWriteSensor(pair, 2), QV_COMM_ERROR);
        const uint64_t waited = Elapsed() - before;
        EXPECT_GE(waited, CQVRemoteCommIOServer::kAnswerTimeoutMs);
        EXPECT_LE(waited, CQVRemoteCommIOServer::kAnswerTimeoutMs + CQVRemoteCommIOServer::kRetryMs);
        EXPECT_EQ(server.commState(), QV_COMM_CLOSED);
        EXPECT_EQ(server.connectionState(), QV_REMOTE_LISTENING);
        EXPECT_TRUE(client->Closed());
    }
}

TEST_F(RemoteServerTest, ClientDropReturnsToListeningAndTheNextClientIsTakenAtReopen) {
    auto client = Connect();
    client.reset();  // the client's connection ends
    const uint8_t pair[] = {0x80, 0};
    EXPECT_EQ(server.QVWriteSensor(pair, 2), QV_COMM_ERROR);
    EXPECT_EQ(server.connectionState(), QV_REMOTE_LISTENING);
    EXPECT_EQ(server.commState(), QV_COMM_CLOSED);
    EXPECT_EQ(server.window().texts().status, "Waiting for client connect...");
    EXPECT_LT(Elapsed(), CQVRemoteCommIOServer::kAnswerTimeoutMs);
    EXPECT_EQ(server.ReopenCommIO(), QV_COMM_ERROR);

    ScriptedClient next(server.listeningPort());
    next.Send(Answer(QV_REMOTE_OPEN));
    next.Send(Answer(QV_REMOTE_WRITE));
    ASSERT_EQ(server.ReopenCommIO(), QV_OK);
    EXPECT_EQ(server.QVWriteSensor(pair, 2), QV_OK);
    EXPECT_EQ(next.RequestTypes(), (std::vector<uint32_t>{QV_REMOTE_OPEN, QV_REMOTE_WRITE}));
}

TEST_F(RemoteServerTest, PeersOffTheAllowListAreClosedAtOnce) {
    QVRemoteServerSettings settings = FreePort();
    settings.peers = {"10.0.0.7"};
    CQVRemoteCommIOServer guarded(settings, nullptr);
    ASSERT_EQ(guarded.QVOpenCommIOByDriverName(RemoteRequest(), false, nullptr), QV_OK);
    ScriptedClient client(guarded.listeningPort());
    client.Send(Answer(QV_REMOTE_OPEN));
    EXPECT_EQ(guarded.ReopenCommIO(), QV_COMM_ERROR);
    EXPECT_EQ(guarded.connectionState(), QV_REMOTE_LISTENING);
    EXPECT_TRUE(client.Closed());
    EXPECT_EQ(guarded.bytesSent(), 0u);
}

// Every account of the machine reaches its loopback address: a local client
// of an account outside this stack's is closed like one off the allow-list.
TEST_F(RemoteServerTest, ALocalClientOfAnotherAccountIsClosedAtOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "only the administrator can run a client as another account here";
    CQVRemoteCommIOServer guarded(FreePort(), nullptr);
    ASSERT_EQ(guarded.QVOpenCommIOByDriverName(RemoteRequest(), false, nullptr), QV_OK);
    int connected[2], done[2];
    ASSERT_EQ(pipe(connected), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t stranger = fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
        constexpr uid_t kStranger = 54321;  // an account with no entry and none of our groups
        if (setgroups(0, nullptr) != 0 || setresgid(kStranger, kStranger, kStranger) != 0 ||
            setresuid(kStranger, kStranger, kStranger) != 0)
            _exit(2);
        auto socket = plat::TcpSocket::Connect(plat::kLoopbackAddress, guarded.listeningPort(), 2000, nullptr);
        const char answer = socket ? '1' : '0';
        char end;
        if (write(connected[1], &answer, 1) != 1 || read(done[0], &end, 1) < 0) _exit(3);
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(connected[0], &answer, 1), 1);
    ASSERT_EQ(answer, '1');
    EXPECT_EQ(guarded.ReopenCommIO(), QV_COMM_ERROR);
    EXPECT_EQ(guarded.connectionState(), QV_REMOTE_LISTENING);
    EXPECT_EQ(guarded.bytesSent(), 0u);
    // A client of this account is taken as before.
    ScriptedClient own(guarded.listeningPort());
    own.Send(Answer(QV_REMOTE_OPEN));
    EXPECT_EQ(guarded.ReopenCommIO(), QV_OK);
    EXPECT_EQ(guarded.connectionState(), QV_REMOTE_CLIENT_CONNECTED);
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    waitpid(stranger, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RemoteServerTest, DestructionClosesTheClientAndTheWindow) {
    std::unique_ptr<ScriptedClient> client;
    {
        CQVRemoteCommIOServer own(FreePort(), nullptr);
        client = std::make_unique<ScriptedClient>(own.listeningPort());
        client->Send(Answer(QV_REMOTE_OPEN));
        ASSERT_EQ(own.QVOpenCommIOByDriverName(RemoteRequest(), false, nullptr), QV_OK);
        EXPECT_EQ(own.commState(), QV_COMM_RUNNING);
        EXPECT_EQ(client->RequestTypes(), std::vector<uint32_t>{QV_REMOTE_OPEN});
    }
    EXPECT_TRUE(client->Closed());
}

TEST_F(RemoteServerTest, ReadTimeOutGrowsWithTheByteCount) {
    struct Case {
        uint32_t bytes, ms;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 15}, Case{416, 15}, Case{417, 15}, Case{1000, 36}, Case{8447, 304},
                          Case{16384, 589}})
        EXPECT_EQ(server.GetReadTimeout(c.bytes), c.ms) << c.bytes;
    EXPECT_EQ(server.GetLinkSpeed(AnyChip{}), 4194304u);
    EXPECT_EQ(server.GetLinkSpeed(AnyChip{0xAF010B02}), 750000u);
}

TEST_F(RemoteServerTest, RecordNeedsChipTypeRotationAndNameAndKeepsNoControlRecord) {
    auto client = Connect();
    QVSensorParams params{};
    EXPECT_EQ(server.QVGetSensorParams(params), QV_FUNCTION_FAILED);
    const std::u16string key = std::u16string(kSensorsKey) + u"\\SnsrRemote";
    CQVRegistryKey sensors(kSensorsKey, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(sensors.QVSetDWORD(u"SnsrRemote", u"Chip Rev", 0xAC010A01), QV_OK);
    ASSERT_EQ(sensors.QVSetDWORD(u"SnsrRemote", u"Rotation", 90), QV_OK);
    EXPECT_EQ(server.QVGetSensorParams(params), QV_FUNCTION_FAILED);  // no name yet

    QVSensorParams stored{};
    stored.chipType = 0xAC010A02;
    stored.rotation = 180;
    const std::u16string name = u"Bench Remote";
    std::copy(name.begin(), name.end(), stored.friendlyName);
    stored.controlRecordLength = QV_CONTROL_RECORD_BYTES;
    ASSERT_EQ(server.QVStoreSensorParams(&stored), QV_OK);
    params.controlRecordLength = QV_CONTROL_RECORD_BYTES;
    ASSERT_EQ(server.QVGetSensorParams(params), QV_OK);
    EXPECT_EQ(params.chipType, 0xAC010A02u);
    EXPECT_EQ(params.rotation, 180);
    EXPECT_EQ(std::u16string(params.friendlyName), name);
    EXPECT_EQ(params.controlRecordLength, 0u);
    plat::RegKey record;
    ASSERT_EQ(plat::RegKey::open(plat::Hive::LocalMachine, key, plat::RegAccess::Read, record), plat::RegResult::Ok);
    plat::RegValue value;
    EXPECT_NE(record.queryValue(u"Control Record", value), plat::RegResult::Ok);

    ASSERT_EQ(server.QVStoreSensorParams(nullptr), QV_OK);
    EXPECT_NE(plat::RegKey::open(plat::Hive::LocalMachine, key, plat::RegAccess::Read, record), plat::RegResult::Ok);
}

}  // namespace
