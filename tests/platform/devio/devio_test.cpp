#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "plat/devio.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEcho = 0x222000;        // buffered: returns the input
constexpr uint32_t kWrite = 0x222001;       // in-direct: stores the data
constexpr uint32_t kRead = 0x222002;        // out-direct: returns what was stored
constexpr uint32_t kTooLong = 0x222004;     // returns one byte more than asked
constexpr uint32_t kFails = 0x222008;       // fails with kCrc
constexpr uint32_t kNeither = 0x222003;

class TestBoard : public DeviceHandler {
public:
    uint32_t OnIoControl(uint32_t code, std::span<const uint8_t> input, std::span<const uint8_t> data,
                         uint32_t capacity, std::vector<uint8_t>& output) override {
        std::lock_guard guard(lock_);
        ++calls;
        switch (code) {
        case kEcho: output.assign(input.begin(), input.end()); return deverr::kSuccess;
        case kWrite: stored.assign(data.begin(), data.end()); return deverr::kSuccess;
        case kRead: output = stored; return deverr::kSuccess;
        case kTooLong: output.assign(capacity + 1, 0x55); return deverr::kSuccess;
        case kFails: return deverr::kCrc;
        default: return deverr::kInvalidFunction;
        }
    }
    std::atomic<int> calls{0};
    std::vector<uint8_t> stored;

private:
    std::mutex lock_;
};

// The same behaviour is required of both back-ends.
enum class Backend { InProcess, Socket };

class DevioTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override { Plug(); }
    void Plug() {
        if (GetParam() == Backend::InProcess) {
            inproc = std::make_unique<InProcessDevice>(kName, board);
            ASSERT_TRUE(inproc->plugged());
        } else {
            server = std::make_unique<DeviceServer>(kName, board);
            std::string why;
            ASSERT_TRUE(server->Start(&why)) << why;
        }
    }
    void Unplug() {
        inproc.reset();
        if (server) server->Stop();
        server.reset();
    }
    std::unique_ptr<DeviceHandle> Open() {
        uint32_t err = 0;
        auto h = DeviceHandle::Open(kName, &err);
        EXPECT_TRUE(h) << "error " << err;
        return h;
    }

    static constexpr std::u16string_view kName = u"\\\\.\\QLUSB-0";
    std::shared_ptr<TestBoard> board = std::make_shared<TestBoard>();
    std::unique_ptr<InProcessDevice> inproc;
    std::unique_ptr<DeviceServer> server;
};

TEST_P(DevioTest, EveryMethodRoundTrips) {
    auto h = Open();
    ASSERT_TRUE(h);
    const uint8_t in[] = {1, 2, 3};
    uint8_t out[8] = {};
    uint32_t got = 99;
    ASSERT_TRUE(h->IoControl(kEcho, in, 3, out, sizeof out, &got));
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(out[2], 3);

    uint8_t data[5] = {9, 8, 7, 6, 5};
    uint32_t command = 2;
    ASSERT_TRUE(h->IoControl(kWrite, &command, 4, data, sizeof data, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(board->stored, std::vector<uint8_t>(data, data + 5));
    ASSERT_TRUE(h->IoControl(kRead, nullptr, 0, out, sizeof out, &got));
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(out[4], 5);
}

TEST_P(DevioTest, FailuresCarryTheirErrorAndKeepTheHandle) {
    auto h = Open();
    ASSERT_TRUE(h);
    uint8_t out[4];
    uint32_t got = 7;
    struct Case { uint32_t code; uint32_t outBytes; uint32_t error; };
    const Case cases[] = {
        {kTooLong, 4, deverr::kInsufficientBuffer},  // more than the caller's buffer holds
        {kRead, 2, deverr::kInsufficientBuffer},
        {kFails, 4, deverr::kCrc},
        {0x222010, 4, deverr::kInvalidFunction},
        {kNeither, 4, deverr::kInvalidParameter},
    };
    board->stored = {1, 2, 3};
    for (const Case& c : cases) {
        EXPECT_FALSE(h->IoControl(c.code, nullptr, 0, out, c.outBytes, &got)) << std::hex << c.code;
        EXPECT_EQ(h->LastError(), c.error) << std::hex << c.code;
        EXPECT_EQ(got, 0u);
    }
    EXPECT_TRUE(h->IoControl(kRead, nullptr, 0, out, 4, &got));
    EXPECT_FALSE(h->IoControl(kEcho, nullptr, kMaxIoControlBytes + 1, out, 4, &got));
    EXPECT_EQ(h->LastError(), deverr::kInvalidParameter);
}

TEST_P(DevioTest, HandlesShareTheBoardAndLoseItOnUnplug) {
    auto a = Open();
    auto b = Open();
    ASSERT_TRUE(a && b);
    uint8_t data[2] = {4, 2};
    uint32_t got = 0;
    ASSERT_TRUE(a->IoControl(kWrite, nullptr, 0, data, 2, &got));
    uint8_t out[2] = {};
    ASSERT_TRUE(b->IoControl(kRead, nullptr, 0, out, 2, &got));
    EXPECT_EQ(out[1], 2);

    Unplug();
    EXPECT_FALSE(a->IoControl(kRead, nullptr, 0, out, 2, &got));
    EXPECT_EQ(a->LastError(), deverr::kDeviceNotConnected);
    EXPECT_FALSE(a->IoControl(kRead, nullptr, 0, out, 2, &got));
    EXPECT_EQ(a->LastError(), deverr::kDeviceNotConnected);
    uint32_t err = 0;
    EXPECT_FALSE(DeviceHandle::Open(kName, &err));
    EXPECT_EQ(err, deverr::kFileNotFound);

    Plug();
    auto c = Open();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->IoControl(kRead, nullptr, 0, out, 2, &got));
    EXPECT_FALSE(b->IoControl(kRead, nullptr, 0, out, 2, &got));  // an old handle stays dead
}

void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::InProcess ? "in-process" : "socket"); }

INSTANTIATE_TEST_SUITE_P(Backends, DevioTest, ::testing::Values(Backend::InProcess, Backend::Socket),
                         [](const auto& i) { return i.param == Backend::InProcess ? "InProcess" : "Socket"; });

TEST(DeviceNames, OnlyDeviceNamesMapToEndpoints) {
    struct Case { std::u16string_view name; const char* endpoint; };
    const Case cases[] = {
        {u"\\\\.\\QLUSB-0", "QLUSB-0"},
        {u"\\\\.\\USB#Vid_1f2a&Pid_afe4#{2f6c}", "USB#Vid_1f2a&Pid_afe4#{2f6c}"},
        {u"QLUSB-0", ""},
        {u"\\\\.\\", ""},
        {u"\\\\.\\..", ""},
        {u"\\\\.\\a/b", ""},
        {u"\\\\.\\a\\b", ""},
        {u"\\\\.\\a b", ""},
        {u"\\\\.\\caf\u00e9", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceEndpointName(c.name), c.endpoint);
    uint32_t err = 0;
    EXPECT_FALSE(DeviceHandle::Open(u"\\\\.\\..", &err));
    EXPECT_EQ(err, deverr::kFileNotFound);
}

TEST(DeviceServer, PrivateDirectoryStaleEndpointAndOneServerPerName) {
    const fs::path dir = fs::path(DeviceDirectory()) / "private";
    setenv("NORVIK_DEVICE_DIR", dir.c_str(), 1);
    auto board = std::make_shared<TestBoard>();
    {
        DeviceServer first(u"\\\\.\\QLUSB-1", board);
        ASSERT_TRUE(first.Start(nullptr));
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
        DeviceServer second(u"\\\\.\\QLUSB-1", board);
        std::string why;
        EXPECT_FALSE(second.Start(&why));
        EXPECT_NE(why.find("another process"), std::string::npos) << why;
    }
    EXPECT_FALSE(fs::exists(dir / "QLUSB-1"));

    // A plain file in the endpoint's place is neither served nor removed.
    std::ofstream(dir / "QLUSB-2") << "x";
    DeviceServer blocked(u"\\\\.\\QLUSB-2", board);
    EXPECT_FALSE(blocked.Start(nullptr));
    EXPECT_TRUE(fs::exists(dir / "QLUSB-2"));
    uint32_t err = 0;
    EXPECT_FALSE(DeviceHandle::Open(u"\\\\.\\QLUSB-2", &err));
    EXPECT_EQ(err, deverr::kFileNotFound);
}

}  // namespace
