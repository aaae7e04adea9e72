#include "plat/ftp.h"

#include <cstring>

#include "ftp_server.h"

namespace ftptest {
namespace {

plat::FtpLogin loginTo(const FtpServer& server, const char* password = FtpServer::kPassword) {
    return {server.address(), FtpServer::kUser, password, "", ""};
}

// Reads from `data` in whatever pieces the session asks for.
struct Source {
    const std::vector<uint8_t>& data;
    std::size_t at = 0;
    long operator()(uint8_t* buffer, std::size_t room) {
        const std::size_t n = std::min(room, data.size() - at);
        std::memcpy(buffer, data.data() + at, n);
        at += n;
        return static_cast<long>(n);
    }
};

TEST(FtpSession, SendsAFileIntactIntoADirectory) {
    FtpServer server("send");
    std::filesystem::create_directories(server.home + "/in");
    plat::FtpSession session(5);
    ASSERT_EQ(session.connect(loginTo(server)), plat::FtpResult::Ok);
    EXPECT_EQ(session.loginDirectory(), "/");
    const auto data = pattern(70000);
    Source source{data};
    EXPECT_EQ(session.upload("/in/", "a b.qvb", std::ref(source), [] { return false; }), plat::FtpResult::Ok);
    EXPECT_EQ(server.file("in/a b.qvb"), data);
}

TEST(FtpSession, RefusalsHaveTheirResults) {
    FtpServer server("refusals");
    plat::FtpSession session(5);
    EXPECT_EQ(session.connect(loginTo(server, "wrong")), plat::FtpResult::Connect);
    EXPECT_FALSE(session.connected());
    ASSERT_EQ(session.connect(loginTo(server)), plat::FtpResult::Ok);
    const auto data = pattern(10);
    Source source{data};
    EXPECT_EQ(session.upload("/missing/", "x", std::ref(source), [] { return false; }), plat::FtpResult::Directory);
    Source failing{data};
    EXPECT_EQ(session.upload("/", "x", [](uint8_t*, std::size_t) { return -1L; }, [] { return false; }),
              plat::FtpResult::Read);
    EXPECT_EQ(session.upload("/", "y", std::ref(failing), [] { return true; }), plat::FtpResult::Cancelled);

    const std::string address = server.address();
    server.kill();
    plat::FtpSession refused(1);
    EXPECT_EQ(refused.connect({address, "u", "p", "", ""}), plat::FtpResult::Connect);
}

}  // namespace
}  // namespace ftptest
