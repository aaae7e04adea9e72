#include "core/upload/pdc_upload.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/etrace.h"
#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/thread/qvthreadmsg.h"
#include "ftp_server.h"
#include "plat/text.h"
#include "trace_viewer.h"

namespace ftptest {
namespace {

void setField(char16_t* field, const std::string& text) {
    plat::narrowToWide(field, kQVFTPFieldChars, text);
}

struct Upload {
    QVStatus status;
    uint32_t bytes;
};

class UploadTest : public ::testing::Test {
protected:
    std::unique_ptr<QVFTPRequest> request(const FtpServer& server, const std::string& local,
                                          const std::string& remoteDirectory = "",
                                          const char* password = FtpServer::kPassword) {
        auto r = std::make_unique<QVFTPRequest>();
        *r = {};
        r->uploadWanted = 1;
        setField(r->server, server.address());
        setField(r->localFile, local);
        setField(r->remoteFile, "QVPDC.qvb");
        setField(r->remoteDirectory, remoteDirectory);
        setField(r->userName, FtpServer::kUser);
        setField(r->password, password);
        return r;
    }
    std::string localFile(const std::vector<uint8_t>& data) {
        const std::string path = testsupport::sandboxDir() + "/local-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".qvb";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return path;
    }
    // The end notice of the upload thread (it is the thread's last act).
    Upload done() {
        for (int i = 0; i < 1000; ++i) {
            if (QVThreadMsg* msg = services.QVGetMsg()) {
                EXPECT_EQ(msg->number, SVC_SVC_FTP_XFER_DONE);
                const Upload result{msg->status, static_cast<uint32_t>(msg->parameter)};
                CQVMsgQueue::QVFreeMsg(msg);
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no end notice";
        return {0, 0};
    }

    CQVMsgQueue services{u"pdc-upload-test"};
};

TEST(FtpWorkingDirectory, RequestedDirectoriesGoBelowTheLoginDirectory) {
    struct Row {
        const char* login;
        const char* requested;
        const char* expected;
    };
    const Row rows[] = {{"/", "\\data", "/data/"}, {"/pub", "data/", "/pub/data/"}, {"", "", "/"},
                        {"/pub/", "/a\\", "/pub/a/"}, {"/pub", "a/b", "/pub/a/b/"}};
    for (const Row& row : rows) EXPECT_EQ(QVMakeFtpWorkingDirectory(row.login, row.requested), row.expected);
}

TEST_F(UploadTest, AFileArrivesIntactInPiecesOf1024) {
    FtpServer server("intact");
    std::filesystem::create_directories(server.home + "/data");
    const auto data = pattern(2500);
    const std::string local = localFile(data);
    CQVOSFTP upload(&services, 5);
    ASSERT_EQ(upload.QVBeginFTPXfer(request(server, local, "\\data").get()), QV_FTP_XFER_STARTED);
    EXPECT_EQ(upload.WorkingDirectory(), "/data/");
    const Upload end = done();
    EXPECT_EQ(end.status, QV_FTP_XFER_COMPLETE);
    EXPECT_EQ(end.bytes, 2500u);
    EXPECT_EQ(upload.Writes(), 3u);
    uint32_t sent = 0, size = 0;
    upload.QVGetFTPXferProgress(&sent, &size);
    upload.QVGetFTPXferProgress(nullptr, nullptr);
    EXPECT_EQ(sent, 2500u);
    EXPECT_EQ(size, 2500u);
    EXPECT_EQ(server.file("data/QVPDC.qvb"), data);
    // One object makes one upload.
    EXPECT_EQ(upload.QVBeginFTPXfer(request(server, local).get()), QV_FUNCTION_FAILED);
}

// Every failure leaves the local file as it was and counts nothing as sent.
TEST_F(UploadTest, FailuresGiveTheirStatusAndLoseNoLocalFile) {
    const auto data = pattern(200000);
    const std::string local = localFile(data);
    {
        SCOPED_TRACE("wrong password");
        FtpServer server("password");
        CQVOSFTP upload(&services, 5);
        EXPECT_EQ(upload.QVBeginFTPXfer(request(server, local, "", "not-it").get()), QV_FTP_CONNECT_FAILED);
        EXPECT_EQ(services.QVGetMsg(), nullptr);  // no thread, no notice
    }
    {
        SCOPED_TRACE("no such directory on the server");
        FtpServer server("directory");
        CQVOSFTP upload(&services, 5);
        ASSERT_EQ(upload.QVBeginFTPXfer(request(server, local, "missing").get()), QV_FTP_XFER_STARTED);
        const Upload end = done();
        EXPECT_EQ(end.status, QV_FTP_FAILED);
        EXPECT_EQ(end.bytes, 0u);
    }
    {
        SCOPED_TRACE("full disk on the server");
        FtpServer server("full", {.throttle = 0, .diskFullAfter = 50000});
        CQVOSFTP upload(&services, 5);
        ASSERT_EQ(upload.QVBeginFTPXfer(request(server, local).get()), QV_FTP_XFER_STARTED);
        const Upload end = done();
        EXPECT_EQ(end.status, QV_FTP_FAILED);
        EXPECT_EQ(end.bytes, 0u);
        EXPECT_LE(server.file("QVPDC.qvb").size(), 50000u);
    }
    {
        SCOPED_TRACE("server gone in the middle of the transfer");
        // Larger than what the loopback's socket buffers can take in.
        const auto big = pattern(8 << 20);
        const std::string bigFile = local + ".big";
        std::ofstream(bigFile, std::ios::binary).write(reinterpret_cast<const char*>(big.data()), big.size());
        FtpServer server("gone", {.throttle = 65536});
        CQVOSFTP upload(&services, 5);
        ASSERT_EQ(upload.QVBeginFTPXfer(request(server, bigFile).get()), QV_FTP_XFER_STARTED);
        uint32_t sent = 0;
        for (int i = 0; i < 500 && sent < 30000; ++i) {
            upload.QVGetFTPXferProgress(&sent, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_LT(sent, big.size());
        server.kill();
        const Upload end = done();
        EXPECT_EQ(end.status, QV_FTP_FAILED);
        EXPECT_EQ(end.bytes, 0u);
        EXPECT_EQ(std::filesystem::file_size(bigFile), big.size());
    }
    {
        SCOPED_TRACE("cancelled by the client");
        FtpServer server("cancel", {.throttle = 65536});
        CQVOSFTP upload(&services, 5);
        ASSERT_EQ(upload.QVBeginFTPXfer(request(server, local).get()), QV_FTP_XFER_STARTED);
        upload.QVCancelFTPXfer();
        const Upload end = done();
        EXPECT_EQ(end.status, QV_FTP_FAILED);
        EXPECT_EQ(end.bytes, 0u);
    }
    {
        SCOPED_TRACE("nobody listening");
        FtpServer server("refused");
        auto r = request(server, local);
        server.kill();
        CQVOSFTP upload(&services, 1);
        EXPECT_EQ(upload.QVBeginFTPXfer(r.get()), QV_FTP_CONNECT_FAILED);
    }
    std::ifstream in(local, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), data);
}

// Each failure is traced with the name of its internet error, and an error
// answer of the server with the answer itself.
TEST_F(UploadTest, FailuresAreTracedByTheirErrorsName) {
    norviktrace::Settings everything;
    everything.masks[QV_TRACE_SERVICES_MGR] = 0xFFFFFFFFu;
    norviktrace::TraceViewer viewer(everything, "A");
    ASSERT_EQ(viewer.attach(), 1);
    CQVETrace* channel = QVCreateETrace();
    ASSERT_NE(channel, nullptr);
    std::vector<std::string> lines;
    const auto collect = [&](const norviktrace::Event& e) {
        if (e.kind == norviktrace::Event::Kind::Line) lines.push_back(e.text);
    };
    viewer.poll(collect);
    channel->QVProcessControlMsgs();
    const auto traced = [&](const std::string& text) {
        viewer.poll(collect);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    };

    const std::string local = localFile(pattern(5000));
    {
        FtpServer server("password");
        CQVOSFTP upload(&services, 5);
        EXPECT_EQ(upload.QVBeginFTPXfer(request(server, local, "", "not-it").get()), QV_FTP_CONNECT_FAILED);
        EXPECT_TRUE(traced("CQVOSFTP::QVInternetErrorParsing() Error code is: 12014"));
        EXPECT_TRUE(traced("CQVOSFTP: ERROR_INTERNET_INCORRECT_PASSWORD"));
    }
    {
        FtpServer server("directory");
        CQVOSFTP upload(&services, 5);
        ASSERT_EQ(upload.QVBeginFTPXfer(request(server, local, "missing").get()), QV_FTP_XFER_STARTED);
        EXPECT_EQ(done().status, QV_FTP_FAILED);
        EXPECT_TRUE(traced("CQVOSFTP: ERROR_INTERNET_EXTENDED_ERROR - Calling InternetGetLastResponseInfo"));
        EXPECT_TRUE(traced("550 No such file or directory.")) << "the server's answer";
    }
    {
        FtpServer server("refused");
        auto r = request(server, local);
        server.kill();
        CQVOSFTP upload(&services, 1);
        EXPECT_EQ(upload.QVBeginFTPXfer(r.get()), QV_FTP_CONNECT_FAILED);
        EXPECT_TRUE(traced("CQVOSFTP: ERROR_INTERNET_CANNOT_CONNECT"));
    }
    {
        // Logged in, but the server keeps its directory to itself: the
        // upload fails (it is no failure to connect).
        FtpServer server("no-pwd", {.refusePwd = true});
        CQVOSFTP upload(&services, 5);
        EXPECT_EQ(upload.QVBeginFTPXfer(request(server, local).get()), QV_FTP_FAILED);
        EXPECT_TRUE(traced("CQVOSFTP::QVConnectFtpServer() FtpGetCurrentDirectory() failed."));
        EXPECT_EQ(services.QVGetMsg(), nullptr);
    }
    QVReleaseETrace();
}

}  // namespace
}  // namespace ftptest
