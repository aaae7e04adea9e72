// The socket server under peers that misbehave and under resource limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "devio_wire.h"
#include "plat/clock.h"
#include "plat/devio.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEchoCode = 0x222000;  // buffered: returns the input
constexpr uint32_t kFill = 0x222010;  // buffered: returns as many bytes as asked for
constexpr std::u16string_view kName = u"\\\\.\\QLUSB-0";

class EchoBoard : public DeviceHandler {
public:
    uint32_t OnIoControl(uint32_t code, std::span<const uint8_t> input, std::span<const uint8_t>,
                         uint32_t capacity, std::vector<uint8_t>& output) override {
        if (code == kFill)
            output.assign(capacity, 0x5A);
        else
            output.assign(input.begin(), input.end());
        return deverr::kSuccess;
    }
};

// Waits for a step of another thread or process (the bound only keeps a
// broken server from hanging the run; it is no time-out under test).
template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 5000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool echoes(DeviceHandle& h) {
    uint8_t in[4] = {1, 2, 3, 4}, out[4] = {};
    uint32_t got = 0;
    return h.IoControl(kEchoCode, in, 4, out, 4, &got) && got == 4 && out[3] == 4;
}

std::unique_ptr<DeviceHandle> open() {
    uint32_t err = 0;
    return DeviceHandle::Open(kName, &err);
}

// A raw client of the endpoint, for peers that break the handle's habits.
int connectRaw(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Asks for more 60 KB replies than a socket queues (at most 11 messages, and
// about 200 KB) and reads none: the server is left with a reply it cannot
// send. The small requests themselves always fit.
void floodWithoutReading(int fd) {
    const auto request = devio::EncodeRequest(1, kFill, {}, {}, 60000);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
}

bool closedByServer(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP));
}

class DeviceServerLimits : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(server->Start(&why)) << why;
    }
    std::shared_ptr<EchoBoard> board = std::make_shared<EchoBoard>();
    std::unique_ptr<DeviceServer> server = std::make_unique<DeviceServer>(kName, board);
};

TEST_F(DeviceServerLimits, EndpointIsPrivateWhateverTheUmask) {
    server->Stop();
    const mode_t old = umask(0);
    std::string why;
    const bool started = server->Start(&why);
    umask(old);
    ASSERT_TRUE(started) << why;
    struct stat st{};
    ASSERT_EQ(lstat(server->endpointPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DeviceServerLimits, PeersPastTheCapAreClosedUntilOneLeaves) {
    std::vector<std::unique_ptr<DeviceHandle>> handles;
    for (std::size_t i = 0; i < DeviceServer::kMaxConnections; ++i) {
        handles.push_back(open());
        ASSERT_TRUE(handles.back() && echoes(*handles.back())) << i;
    }
    auto extra = open();
    ASSERT_TRUE(extra);
    EXPECT_FALSE(echoes(*extra));
    EXPECT_EQ(extra->LastError(), deverr::kDeviceNotConnected);

    handles.front().reset();
    // The server sees the departure on its own thread; a new peer gets in once it has.
    EXPECT_TRUE(eventually([] {
        auto h = open();
        return h && echoes(*h);
    }));
    for (auto& h : handles) {
        if (h) {
            EXPECT_TRUE(echoes(*h));
        }
    }
}

TEST_F(DeviceServerLimits, APeerThatStopsReadingIsClosedAndHoldsNothingUp) {
    ManualClock clock;
    ScopedClock installed(clock);
    const int stalled = connectRaw(server->endpointPath());
    ASSERT_GE(stalled, 0);
    floodWithoutReading(stalled);

    auto other = open();
    ASSERT_TRUE(other);
    EXPECT_TRUE(echoes(*other));  // served while the stalled peer's replies pile up
    EXPECT_FALSE(closedByServer(stalled));
    EXPECT_TRUE(eventually([&] {
        clock.advance(DeviceServer::kSendTimeoutMs / 4);
        return closedByServer(stalled);
    }));
    EXPECT_TRUE(echoes(*other));
    close(stalled);

    // An unplug never waits for a peer that does not read, however patient the clock.
    const int second = connectRaw(server->endpointPath());
    ASSERT_GE(second, 0);
    floodWithoutReading(second);
    server->Stop();
    EXPECT_TRUE(closedByServer(second));
    close(second);
}

// Out of descriptors, the server closes the connections that ended to make
// room, and waits rather than spins while there is none.
TEST_F(DeviceServerLimits, OutOfDescriptorsFinishedConnectionsMakeRoom) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime opens descriptors of its own to check memory
    // while a thread starts; with none left it reports objects it could not read.
    GTEST_SKIP() << "needs every descriptor of the process";
#endif
    auto first = open();
    ASSERT_TRUE(first && echoes(*first));
    const int next = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(next, 0);
    first.reset();  // its server side ends, but keeps its descriptor until closed

    // Every descriptor number up to the highest one open is taken, and the
    // limit allows no higher one.
    int highest = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) highest = std::max(highest, std::stoi(e.path().filename()));
    std::vector<int> fillers;
    for (int fd; (fd = dup(0)) >= 0;) {
        if (fd > highest) {
            close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(highest + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, server->endpointPath().c_str(), sizeof addr.sun_path - 1);
    const bool connected = connect(next, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    const uint8_t input[3] = {7, 8, 9};
    const auto request = devio::EncodeRequest(5, kEchoCode, input, {}, 3);
    const bool sent = connected && send(next, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    pollfd p{next, POLLIN, 0};
    const bool answered = sent && eventually([&] { return poll(&p, 1, 0) == 1; });
    setrlimit(RLIMIT_NOFILE, &old);
    for (int fd : fillers) close(fd);

    EXPECT_TRUE(connected);
    EXPECT_TRUE(answered);
    std::vector<uint8_t> reply(64);
    if (answered) {
        const ssize_t n = recv(next, reply.data(), reply.size(), 0);
        reply.resize(n > 0 ? std::size_t(n) : 0);
        uint32_t error = 1;
        std::span<const uint8_t> payload;
        EXPECT_TRUE(devio::DecodeReply(reply, 5, kEchoCode, 3, error, payload));
        EXPECT_EQ(error, deverr::kSuccess);
    }
    close(next);
}

// Out of threads (a process limit), a new peer is refused and the server
// goes on. Played by user nobody in a child, since root has no process limit.
int serveUnderAProcessLimit(const char* dir) {
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 10;
    setenv("NORVIK_DEVICE_DIR", dir, 1);
    DeviceServer server(kName, std::make_shared<EchoBoard>());
    if (!server.Start(nullptr)) return 11;
    auto first = open();
    if (!first || !echoes(*first)) return 12;

    rlimit old{};
    getrlimit(RLIMIT_NPROC, &old);
    rlimit none = old;
    none.rlim_cur = 1;  // this account already runs more tasks than that
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return 13;
    auto refused = open();
    const bool servedAnyway = refused && echoes(*refused);
    setrlimit(RLIMIT_NPROC, &old);
    if (!refused || servedAnyway) return 14;
    if (refused->LastError() != deverr::kDeviceNotConnected) return 15;

    auto later = open();
    return later && echoes(*later) && echoes(*first) ? 0 : 16;
}

TEST(DeviceServerThreads, NoThreadForAPeerRefusesItAndTheServerGoesOn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play an account with a process limit";
    std::string dir = "/tmp/norvik-devio-nproc-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    const pid_t pid = fork();
    if (pid == 0) _exit(serveUnderAProcessLimit(dir.c_str()));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
